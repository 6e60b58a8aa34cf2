#pragma once
// Exports of prepared pages. Every export writes to a temporary name next to
// the target and renames it when complete, so a failed or cancelled export
// leaves no half file (and an older file of that name stays as it was).
//
// Tabular exports (XLSX, CSV, plain text) lay the text items on a grid: one
// row per distinct top of the items (pages one after another), one column per
// distinct left; each text item is one cell.

#include "ReportPages.h"

#include <QStringList>

#include <functional>

class QPrinter;

namespace qev::report {

enum class ExportFormat { Pdf, Xlsx, Csv, Html, Text, Png, Jpeg, Bmp, Tiff };

struct ExportOptions {
    double imageDpi = 96; // PNG, JPEG, BMP, TIFF
    // Called before each page with its number (from 1) and the count; false cancels.
    std::function<bool(int page, int pages)> progress;
};

// Writes the pages. Images: one file per page; with several pages the page
// number goes before the suffix ("informe_2.png"). False with a Spanish
// message in error when the file cannot be written or the export was cancelled.
bool exportPages(const std::vector<PreparedPage>& pages, ExportFormat format, const QString& path,
                 QString* error = nullptr, const ExportOptions& options = {});

// Prints pages `from` to `to` (from 1; 0 and 0 for all) on the printer, each
// page on a sheet of its own size. progress is called before each page with
// its position and the count; false cancels (the job is aborted). False with a
// Spanish message in error when printing failed or was cancelled.
bool printPages(QPrinter& printer, const std::vector<PreparedPage>& pages, int from, int to,
                const std::function<bool(int done, int count)>& progress = {},
                QString* error = nullptr);

// The same with the printer's page range when it has one, the options'
// progress called with each page's number from 1.
bool printPages(const std::vector<PreparedPage>& pages, QPrinter& printer, QString* error = nullptr,
                const ExportOptions& options = {});

// The files an image export of `pageCount` pages writes.
QStringList imageFileNames(const QString& path, int pageCount);

// The texts of the text exports, as they are written.
QString csvText(const std::vector<PreparedPage>& pages);   // ";" between cells, CR LF rows
QString plainText(const std::vector<PreparedPage>& pages); // pages separated by form feeds
QString htmlText(const std::vector<PreparedPage>& pages);

// For save dialogs: "Documento PDF (*.pdf)" and the like; the suffix alone.
QString exportFilter(ExportFormat format);
QString exportSuffix(ExportFormat format);

} // namespace qev::report
