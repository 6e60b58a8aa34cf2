#pragma once
// Helpers shared by the report engine's tests.

#include "platform/report/Report.h"

#include <QString>
#include <gtest/gtest.h>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// Loads the design into the report and prepares it over the report's
// datasets; a failure of either fails the test with its reason.
inline void loadAndPrepare(qev::report::Report& report, const QString& design) {
    QString error;
    EXPECT_TRUE(report.load(design, &error)) << error.toStdString();
    EXPECT_TRUE(report.prepare()) << report.error().toStdString();
}
