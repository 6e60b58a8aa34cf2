#pragma once
// Number and date texts of the script library, with Delphi's formatting rules.

#include "platform/script/ScriptValue.h"

#include <QStringList>

namespace qev::script {

// Separators and names used by the conversions; Spanish by default, as on the
// machines the program runs on. Scripts run on the GUI thread only.
struct FormatSettings {
    QChar decimalSeparator = QLatin1Char(',');
    QChar thousandSeparator = QLatin1Char('.');
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
    QStringList shortMonthNames = {"ene", "feb", "mar", "abr", "may", "jun",
                                   "jul", "ago", "sep", "oct", "nov", "dic"};
    QStringList longMonthNames = {"enero",      "febrero", "marzo",     "abril",
                                  "mayo",       "junio",   "julio",     "agosto",
                                  "septiembre", "octubre", "noviembre", "diciembre"};
    QStringList shortDayNames = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
    QStringList longDayNames = {"domingo", "lunes",   "martes", "miércoles",
                                "jueves",  "viernes", "sábado"};
};

FormatSettings& formatSettings();

QString floatToStr(double v);                             // FloatToStr: 15 significant digits
bool strToFloat(const QString& text, double& out);        // either separator accepted
bool strToInt(const QString& text, int64_t& out);         // decimal or $hex
QString formatFloat(const QString& pattern, double v);    // FormatFloat
QString formatDateTime(const QString& pattern, double v); // FormatDateTime
QString formatText(const QString& format, const ValueList& args); // Format; throws ScriptError

// Calendar helpers on date values (days from 30 December 1899).
bool encodeDate(int y, int m, int d, double& out);
void decodeDate(double v, int& y, int& m, int& d);
bool encodeTime(int h, int n, int s, int ms, double& out);
void decodeTime(double v, int& h, int& n, int& s, int& ms);
double incMonth(double v, int months);
int dayOfWeek(double v); // 1 = Sunday
bool strToDate(const QString& text, double& out);
bool strToDateTime(const QString& text, double& out);

} // namespace qev::script
