#pragma once
// Dates as the system stores and sends them: whole days from 30 December 1899
// (day 0), the time of day as the fraction. Before day 0 the fraction still
// counts forward from the start of its day: -1.25 is 29 December 1899, 06:00.
// Dates and times are wall-clock readings; no time zone is applied here.

#include <QDateTime>

#include <cmath>

namespace qev {

inline constexpr qint64 kMSecsPerDay = 86400000;

inline QDate DayZero() {
    return QDate(1899, 12, 30);
}

// A date's day count, and the date of a day count (its time of day dropped).
inline double DayCountOfDate(const QDate& date) {
    return double(DayZero().daysTo(date));
}
inline QDate DateOfDayCount(double days) {
    return DayZero().addDays(qint64(std::trunc(days)));
}

// A date and time as a day count (0 for an invalid one), and back to the
// millisecond; a count that is not finite or lies beyond year 9999 gives an
// invalid date and time.
inline double ToDayCount(const QDateTime& dt) {
    if (!dt.isValid())
        return 0;
    const qint64 days = DayZero().daysTo(dt.date());
    const double fraction = double(dt.time().msecsSinceStartOfDay()) / double(kMSecsPerDay);
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}
// The date and the time of day of a day count, without making a date-time
// (quick, and no time zone involved); false when the count has none.
inline bool SplitDayCount(double days, QDate& date, QTime& time) {
    if (!std::isfinite(days) || std::fabs(days) > 3e6)
        return false;
    const double whole = std::trunc(days);
    qint64 ms = std::llround(std::fabs(days - whole) * double(kMSecsPerDay));
    qint64 day = qint64(whole);
    if (ms >= kMSecsPerDay) {
        ms -= kMSecsPerDay;
        day += days >= 0 ? 1 : -1;
    }
    date = DayZero().addDays(day);
    time = QTime::fromMSecsSinceStartOfDay(int(ms));
    return date.isValid();
}
inline QDateTime FromDayCount(double days) {
    QDate date;
    QTime time;
    if (!SplitDayCount(days, date, time))
        return QDateTime();
    return QDateTime(date, time);
}

} // namespace qev
