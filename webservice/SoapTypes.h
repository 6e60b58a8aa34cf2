#pragma once
// Value types and lexical forms of the fleet web service's XML: the date-time
// type and the XML Schema texts of numbers, booleans and dates. Nothing here
// depends on the locale: a Spanish desktop still writes "1.5" and reads "1.5".

#include <QDateTime>
#include <QtGlobal>

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace WebServiceGPS {

// A point in time as the service sends it (xs:dateTime), held exactly as UTC
// milliseconds since 1970-01-01T00:00:00Z.
//
// The rest of the program counts dates in days since 30 December 1899 with the
// time of day as the fraction (the OLE Automation date): 1.25 is 31 December 1899
// 06:00. Before day 0 the fraction still counts forward from midnight, so -1.25 is
// 29 December 1899 06:00. fromDayCount/toDayCount convert between the two; a day
// count is rounded to the nearest millisecond, and every millisecond value between
// the years 1 and 9999 survives toDayCount followed by fromDayCount unchanged.
//
// Sub-millisecond digits of a received date (.NET writes up to seven) are dropped.
class TXSDateTime {
public:
    constexpr TXSDateTime() = default; // 1970-01-01T00:00:00Z

    static constexpr TXSDateTime fromUtcMSecs(qint64 msecs) { return TXSDateTime(msecs); }
    constexpr qint64 utcMSecs() const { return msecs_; }

    static TXSDateTime fromDayCount(double days);
    double toDayCount() const;

    // A QDateTime in any time zone; the result of toQDateTime is in UTC.
    static TXSDateTime fromQDateTime(const QDateTime& value);
    QDateTime toQDateTime() const;

    // The xs:dateTime text: any form .NET writes is read (0 to 7 fractional
    // digits, "Z", "+hh:mm"/"-hh:mm", or no zone, taken as UTC); nullopt for a text
    // that is not a date. Written always as "yyyy-mm-ddThh:mm:ss.zzzZ".
    static std::optional<TXSDateTime> fromXml(std::string_view text);
    std::string toXml() const;

    friend constexpr auto operator<=>(TXSDateTime, TXSDateTime) = default;

private:
    explicit constexpr TXSDateTime(qint64 msecs) : msecs_(msecs) {}
    qint64 msecs_ = 0;
};

// XML Schema lexical forms. The readers accept leading and trailing XML white
// space and a leading "+", and return nullopt for anything else that is not a
// value of the type (out of range included).
namespace xsd {

std::string fromInt(qint64 value);
std::string
fromFloat(float value); // shortest text that reads back to the same float; "INF", "-INF", "NaN"
const char* fromBool(bool value); // "true" / "false"

std::optional<int> toInt(std::string_view text);
std::optional<qint64> toInt64(std::string_view text);
std::optional<float> toFloat(std::string_view text);
std::optional<bool> toBool(std::string_view text); // "true", "false", "1", "0"

// The text without leading and trailing XML white space.
std::string_view collapsed(std::string_view text);

// Writes the decimal text of a value into buf (at least 32 chars) without allocating;
// returns the end of the text.
char* writeInt(char* buf, qint64 value);
char* writeFloat(char* buf, float value);

} // namespace xsd
} // namespace WebServiceGPS
