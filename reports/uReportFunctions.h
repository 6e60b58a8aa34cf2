#pragma once
// The functions that report scripts call on the window that runs them: the
// query to run, the user, the fleet's plates, addresses of points, the
// please-wait window and a few text helpers. The reports window answers them;
// the report card declares the same ones so that a design's script compiles
// in its designer, and answers none.

#include "platform/script/ScriptValue.h"

#include <QString>

#include <optional>

namespace qev::report {
class Report;
}

namespace qev::reports {

// What the functions ask of the window that runs the report.
class ReportFunctionsHost {
public:
    virtual ~ReportFunctionsHost() = default;
    // The query the next run sends; the window runs it once the script event
    // that asked for it has returned.
    virtual void SetSQLToLaunch(const QString& sql) = 0;
    // The launched definition's own query (not changed by SetSQLToLaunch).
    virtual QString SQLToLaunch() const = 0;
    virtual QString Plates() const = 0;
    // The address of a point; empty when nothing answers.
    virtual QString ReverseGeocode(double latitude, double longitude) = 0;
    virtual void ShowPleaseWaitWindow(const QString& message) = 0;
    virtual void HidePleaseWaitWindow() = 0;
};

// Declares the functions on the report.
void DeclareReportFunctions(report::Report& report);
// The answer to a call of one of them (name in upper case); nothing for any
// other name. Without a host, the window's own functions do nothing.
std::optional<script::Value> AnswerReportFunction(ReportFunctionsHost* host,
                                                  const QString& upperName,
                                                  const script::ValueList& args);

// The text of the "display_name" member of a geocoding answer, which may be
// written with single quotes.
QString TranslateReverseGeocoding(const QString& answer);
// The fleet's plates as a script sees them: each between double quotes,
// joined with "," (ready for an SQL IN list).
QString PlatesText(const QStringList& plates);

} // namespace qev::reports
