#pragma once
// Printing prepared pages on a printer: the widgets' side of the report layer,
// since Qt's printer support comes with its widgets. Exports to files, PDF
// included, are in ReportExport.h.

#include "platform/report/ReportExport.h"

#include <functional>

class QPrinter;

namespace qev::report {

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

} // namespace qev::report
