#pragma once
// Exports of prepared pages. Every export writes to a temporary name next to
// the target and renames it when complete, so a failed or cancelled export
// leaves no half file (and an older file of that name stays as it was).
//
// Tabular exports (XLSX, CSV, plain text) lay the text items on a grid: one
// row per distinct top of the items (pages one after another), one column per
// distinct left; each text item is one cell.
//
// Every export is a row of one table (exporters()): the export menus are built
// from it, and a caller names an export by its id.

#include "ReportPages.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace qev::report {

// Hands a file to the user's mail program as the attachment of a new message.
class MailClient {
public:
    virtual ~MailClient() = default;
    // False with a Spanish message in error when no mail program took it.
    virtual bool compose(const QString& subject, const QString& attachment, QString* error) = 0;
};

// The desktop's mail program, through xdg-email (program: for tests).
std::unique_ptr<MailClient> desktopMailClient(const QString& program = QStringLiteral("xdg-email"));

struct ExportOptions {
    double imageDpi = 96; // the images
    // Called before each page with its number (from 1) and the count; false cancels.
    std::function<bool(int page, int pages)> progress;
    QString title;                    // the report's: the subject of an e-mail
    MailClient* mailClient = nullptr; // the e-mail export's; null: the desktop's
    // Spreadsheets (XLSX) have rows of data under one header; with this they
    // keep every page's header and footer rows, as the pages show them.
    bool spreadsheetPageRows = false;
};

// Writes the pages to path. False with a Spanish message in error when the
// file cannot be written or the export was cancelled.
using ExportWriter = bool (*)(const std::vector<PreparedPage>& pages, const QString& path,
                              QString* error, const ExportOptions& options);

struct Exporter {
    QString id;     // what callers name it by: "pdf", "xlsx", "csv", ...
    QString name;   // what a menu shows: "Documento PDF"
    QString suffix; // of the file written, without the dot
    QString filter; // for save dialogs: "Documento PDF (*.pdf)"; empty: asks for no file
    ExportWriter write;
};

// Every export, in the order the export menus list them.
const std::vector<Exporter>& exporters();
// The export of that id; null when there is none.
const Exporter* findExporter(QStringView id);

// Writes the pages with the export of that id. Images: one file per page; with
// several pages the page number goes before the suffix ("informe_2.png").
bool exportPages(const std::vector<PreparedPage>& pages, QStringView id, const QString& path,
                 QString* error = nullptr, const ExportOptions& options = {});

// Saves a file that its writer makes by name (a library that opens the file
// itself) as every export saves its file: make writes it under a temporary
// name, and once complete it replaces path. make answers false with its
// reason in why; false then, or when the file cannot be saved, with a Spanish
// message in error, and a file already at path stays as it was.
using MakeFileByName = std::function<bool(const QString& temporaryName, QString* why)>;
bool saveFileMadeByName(const QString& path, const MakeFileByName& make, QString* error);

// Saves bytes to path as every export saves its file (written aside, then put
// in place); false with a Spanish message naming the file in error.
bool saveFile(const QString& path, const QByteArray& bytes, QString* error);

// Why the spreadsheet library could not write a workbook, in Spanish, from its
// error code (an lxw_error); for a workbook that could not even be made, the
// code of a file that cannot be created.
QString spreadsheetWriterFault(int lxwError);

// The files an image export of `pageCount` pages writes.
QStringList imageFileNames(const QString& path, int pageCount);

// The texts of the text exports, as they are written.
QString csvText(const std::vector<PreparedPage>& pages);   // ";" between cells, CR LF rows
QString plainText(const std::vector<PreparedPage>& pages); // pages separated by form feeds
// Text for a matrix printer: each page on a grid of 10 characters per inch and
// 6 lines per inch, each text in its place and clipped to its box, a form feed
// between pages.
QString matrixText(const std::vector<PreparedPage>& pages);
QString htmlText(const std::vector<PreparedPage>& pages);

} // namespace qev::report
