#pragma once

// The steps of a report benchmark that must succeed: loading its design,
// preparing it and exporting the pages to PDF. On a failure the bench says
// why and ends, since its figures would mean nothing.

#include "platform/report/Report.h"
#include "platform/report/ReportExport.h"

#include <cstdio>
#include <cstdlib>

namespace qev::report::bench {

inline void fail(const QString& why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(1);
}

inline void mustLoad(Report& report, const char* design) {
    QString error;
    if (!report.load(QString::fromUtf8(design), &error))
        fail(error);
}

inline void mustPrepare(Report& report) {
    if (!report.prepare())
        fail(report.error());
}

inline void mustExportPdf(const Report& report, const QString& path) {
    QString error;
    if (!exportPages(report.preparedPages(), u"pdf", path, &error))
        fail(error);
}

} // namespace qev::report::bench
