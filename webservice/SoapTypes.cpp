/*
 * Converts TXSDateTime between UTC milliseconds, the day count with a fractional time of day,
 * QDateTime, and xs:dateTime text, using integer civil-calendar arithmetic. It also reads and
 * writes the XML Schema texts of integers, floats and booleans with from_chars and to_chars, which
 * ignore the locale. Each reader first tries a cheap path on an untrimmed, plainly decimal text.
 * Only when that path fails does it trim white space, accept the extra spellings, and insist that
 * the whole text is consumed.
 */
#include "webservice/SoapTypes.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace WebServiceGPS {

namespace {

constexpr qint64 kMSecsPerDay = 86400000;
// Days from 1899-12-30 (day 0 of the day count) to 1970-01-01.
constexpr qint64 kDayCountEpochOffset = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date (any year).
constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Subtracting 399 makes the truncating division round toward minus infinity for years before
    // 0.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153*mp+2)/5 is the number of days before month mp of a March-based year; January is mp=10,
    // which gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

struct Civil {
    qint64 year;
    unsigned month;
    unsigned day;
};

// Inverse of daysFromCivil. The yoe line removes the leap days within the 400-year era, so yoe
// lies in 0..399.
constexpr Civil civilFromDays(qint64 z) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began in the previous civil year,
    // hence the +1.
    return {static_cast<qint64>(yoe) + era * 400 + (m <= 2), m, d};
}

// Rounds toward minus infinity: floorDiv(-1, 86400000) is -1, so one millisecond before the epoch
// becomes day -1 at time 86399999.
constexpr qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool isLeap(qint64 y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(qint64 y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must lie in 1..12; fromXml checks the month range before calling this.
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isXmlSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isXmlSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Reads exactly n decimal digits at s[pos].
bool digits(std::string_view s, size_t pos, size_t n, unsigned& out) {
    if (pos + n > s.size())
        return false;
    unsigned v = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + unsigned(c - '0');
    }
    out = v;
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

template <class T>
std::optional<T> readInteger(std::string_view text) {
    T value{};
    // Plain decimal texts, nearly all of them, need no trimming.
    if (!text.empty() && (isDigit(text.front()) || text.front() == '-') && isDigit(text.back())) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size())
            return value;
    }
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // from_chars reports out-of-range values through ec, so an overflowing text yields nullopt.
    // Trace: " +42 " is trimmed to "+42", then to "42", and gives 42.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

TXSDateTime TXSDateTime::fromDayCount(double days) {
    // The integer part is the day and the fraction the time of day, also below 0.
    const double whole = std::trunc(days);
    // The absolute value lets the fraction count forward from midnight below day 0. Trace for
    // -1.25: whole -1, fraction 0.25, day -25570, time 21600000, which is 1899-12-29 06:00.
    const double fraction = std::fabs(days - whole);
    const qint64 day = static_cast<qint64>(whole) - kDayCountEpochOffset;
    const qint64 time = std::llround(fraction * double(kMSecsPerDay));
    return TXSDateTime(day * kMSecsPerDay + time);
}

double TXSDateTime::toDayCount() const {
    const qint64 day = floorDiv(msecs_, kMSecsPerDay);
    const qint64 time = msecs_ - day * kMSecsPerDay;
    const qint64 count = day + kDayCountEpochOffset;
    const double fraction = double(time) / double(kMSecsPerDay);
    // For a negative count the fraction is subtracted, to match fromDayCount. Day -1 at 06:00
    // gives -1 - 0.25 = -1.25.
    return count >= 0 ? double(count) + fraction : double(count) - fraction;
}

TXSDateTime TXSDateTime::fromQDateTime(const QDateTime& value) {
    return TXSDateTime(value.toMSecsSinceEpoch());
}

QDateTime TXSDateTime::toQDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(msecs_, Qt::UTC);
}

std::optional<TXSDateTime> TXSDateTime::fromXml(std::string_view text) {
    std::string_view s = trimmed(text);
    bool negativeYear = false;
    if (!s.empty() && s.front() == '-') {
        negativeYear = true;
        s.remove_prefix(1);
    }
    size_t yearDigits = 0;
    while (yearDigits < s.size() && s[yearDigits] >= '0' && s[yearDigits] <= '9')
        ++yearDigits;
    if (yearDigits < 4 || yearDigits > 6)
        return std::nullopt;
    qint64 year = 0;
    for (size_t i = 0; i < yearDigits; ++i)
        year = year * 10 + (s[i] - '0');
    if (negativeYear)
        year = -year;

    size_t p = yearDigits;
    unsigned month, day, hour, minute, second;
    // The first test guarantees that the fifteen fixed characters "-MM-DDTHH:MM:SS" lie in range
    // before any of them is indexed.
    if (p + 15 > s.size() || s[p] != '-' || !digits(s, p + 1, 2, month) || s[p + 3] != '-' ||
        !digits(s, p + 4, 2, day) || s[p + 6] != 'T' || !digits(s, p + 7, 2, hour) ||
        s[p + 9] != ':' || !digits(s, p + 10, 2, minute) || s[p + 12] != ':' ||
        !digits(s, p + 13, 2, second))
        return std::nullopt;
    p += 15;

    qint64 millis = 0;
    if (p < s.size() && s[p] == '.') {
        ++p;
        size_t n = 0;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
            // Only the first three fractional digits count; the rest are truncated, not rounded.
            // ".1234567" gives 123, and ".5" is scaled up to 500.
            if (n < 3)
                millis = millis * 10 + (s[p] - '0');
            ++n;
            ++p;
        }
        if (n == 0)
            return std::nullopt;
        for (size_t k = n; k < 3; ++k)
            millis *= 10;
    }

    qint64 offsetMinutes = 0;
    if (p < s.size()) {
        if (s[p] == 'Z') {
            ++p;
        } else if (s[p] == '+' || s[p] == '-') {
            unsigned oh, om;
            // The p+3 test keeps s[p+3] in range; digits only proves that p+3 does not pass the
            // end.
            if (!digits(s, p + 1, 2, oh) || p + 3 >= s.size() || s[p + 3] != ':' ||
                !digits(s, p + 4, 2, om) || oh > 14 || om > 59)
                return std::nullopt;
            // The offset is subtracted below: 10:00+02:00 becomes 08:00Z.
            offsetMinutes = (s[p] == '-' ? -1 : 1) * qint64(oh * 60 + om);
            p += 6;
        }
    }
    // Any trailing character, including a second zone, rejects the text.
    if (p != s.size())
        return std::nullopt;

    // Short-circuit order keeps daysInMonth from seeing a month outside 1..12. A leap second of 60
    // is rejected.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || minute > 59 ||
        second > 59)
        return std::nullopt;
    // 24:00:00 is the first instant of the next day.
    if (hour > 24 || (hour == 24 && (minute != 0 || second != 0 || millis != 0)))
        return std::nullopt;

    const qint64 days = daysFromCivil(year, month, day);
    // Hour 24 needs no special case: the sum simply runs into the next day.
    const qint64 ms = days * kMSecsPerDay + ((qint64(hour) * 60 + minute) * 60 + second) * 1000 +
                      millis - offsetMinutes * 60000;
    return TXSDateTime(ms);
}

std::string TXSDateTime::toXml() const {
    // floorDiv keeps time in 0..86399999 for instants before 1970, so the time fields never go
    // negative.
    const qint64 day = floorDiv(msecs_, kMSecsPerDay);
    qint64 time = msecs_ - day * kMSecsPerDay;
    const Civil c = civilFromDays(day);
    const int ms = int(time % 1000);
    time /= 1000;
    const int sec = int(time % 60);
    time /= 60;
    const int min = int(time % 60);
    const int hour = int(time / 60);

    char buf[64];
    char* p = buf;
    qint64 year = c.year;
    if (year < 0) {
        *p++ = '-';
        year = -year;
    }
    // The year is padded to at least four digits after any minus sign; years past 9999 are written
    // with all their digits.
    char yearText[24];
    const auto yearEnd = std::to_chars(yearText, yearText + sizeof yearText, year).ptr;
    for (auto n = yearEnd - yearText; n < 4; ++n)
        *p++ = '0';
    p = std::copy(yearText, yearEnd, p);
    const auto two = [&p](int v) {
        *p++ = char('0' + v / 10);
        *p++ = char('0' + v % 10);
    };
    *p++ = '-';
    two(int(c.month));
    *p++ = '-';
    two(int(c.day));
    *p++ = 'T';
    two(hour);
    *p++ = ':';
    two(min);
    *p++ = ':';
    two(sec);
    *p++ = '.';
    *p++ = char('0' + ms / 100);
    // Together with the previous digit this always writes three millisecond digits: 7 ms becomes
    // "007".
    two(ms % 100);
    *p++ = 'Z';
    return std::string(buf, p);
}

namespace xsd {

std::string_view collapsed(std::string_view text) {
    return trimmed(text);
}

char* writeInt(char* buf, qint64 value) {
    // 32 chars hold any qint64, whose longest text is 20 chars.
    return std::to_chars(buf, buf + 32, value).ptr;
}

// Without a format argument, to_chars writes the shortest text that reads back to the same float.
// The special values get XML Schema spellings instead of to_chars's "inf" and "nan".
char* writeFloat(char* buf, float value) {
    if (std::isnan(value))
        return std::copy_n("NaN", 3, buf);
    if (std::isinf(value))
        return value > 0 ? std::copy_n("INF", 3, buf) : std::copy_n("-INF", 4, buf);
    return std::to_chars(buf, buf + 32, value).ptr;
}

std::string fromInt(qint64 value) {
    char buf[32];
    return std::string(buf, writeInt(buf, value));
}

std::string fromFloat(float value) {
    char buf[32];
    return std::string(buf, writeFloat(buf, value));
}

const char* fromBool(bool value) {
    return value ? "true" : "false";
}

std::optional<int> toInt(std::string_view text) {
    return readInteger<int>(text);
}

std::optional<qint64> toInt64(std::string_view text) {
    return readInteger<qint64>(text);
}

namespace {

// Plain decimal texts ("-3.70381", "650.5") whose digits, read as one integer,
// fit a double exactly and which have at most twenty-two decimals: the integer
// and the power of ten are exact doubles, so one division gives the correctly
// rounded double (Clinger's fast path). Rounding that double to a float gives
// the correctly rounded float unless the double lies exactly halfway between
// two floats; that rare text, like any other, is left to the general reader.
std::optional<float> shortDecimal(std::string_view text) {
    // 1e22 is the largest power of ten that a double holds exactly.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    // A bool adds 0 or 1, which skips the minus sign when there is one.
    p += negative;
    quint64 mantissa = 0;
    const char* const first = p;
    while (p != end && isDigit(*p))
        mantissa = mantissa * 10 + quint64(*p++ - '0');
    std::ptrdiff_t digitCount = p - first;
    std::ptrdiff_t decimals = 0;
    if (p != end && *p == '.') {
        const char* const point = ++p;
        while (p != end && isDigit(*p))
            mantissa = mantissa * 10 + quint64(*p++ - '0');
        decimals = p - point;
        digitCount += decimals;
    }
    // Nineteen digits cannot overflow the integer; 2^53 is the largest that a double holds exactly.
    if (p != end || digitCount == 0 || digitCount > 19 || decimals > 22 ||
        mantissa > (quint64(1) << 53))
        return std::nullopt;
    // Trace: "650.5" gives mantissa 6505 with one decimal, and 6505/10 is 650.5. A lone "-" has no
    // digits and was rejected above.
    const double v = double(mantissa) / kPowers[decimals];
    // A float has 24 significant bits, a double 53: the 29 bits between tell a
    // double that is halfway between two floats.
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    // The mask takes the 29 low bits that the existing comment describes, and the pattern picks
    // out the halfway case.
    if ((bits & 0x1FFFFFFFu) == 0x10000000u)
        return std::nullopt;
    const float f = float(v);
    // Negating after rounding is exact, because rounding to float is symmetric about zero.
    return negative ? -f : f;
}

} // namespace

std::optional<float> toFloat(std::string_view text) {
    // "1e5" fails the fast path at 'e' and is read by from_chars in the branch below.
    if (const auto fast = shortDecimal(text))
        return fast;
    float value = 0;
    // A text that starts and ends like a decimal number cannot be one of the
    // "inf"/"nan" spellings that from_chars accepts and XML Schema does not.
    if (!text.empty() && (isDigit(text.front()) || text.front() == '-' || text.front() == '.') &&
        (isDigit(text.back()) || text.back() == '.')) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size())
            return value;
    }
    text = trimmed(text);
    // The special spellings are compared only after trimming, so " INF " is accepted.
    if (text == "INF" || text == "+INF")
        return HUGE_VALF;
    if (text == "-INF")
        return -HUGE_VALF;
    if (text == "NaN")
        return std::nanf("");
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // from_chars would also take "inf" and "nan", which are not XML Schema texts.
    if (text.empty() || !(isDigit(text.back()) || text.back() == '.'))
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<bool> toBool(std::string_view text) {
    text = trimmed(text);
    // Matching is case-sensitive: "True" gives nullopt.
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return std::nullopt;
}

} // namespace xsd
} // namespace WebServiceGPS
