#pragma once
// Month and year steps of the task list's period presets, on day counts
// (days since 30 December 1899, the time of day as the fraction).

#include <QDateTime>

namespace qev::reports {

// A local date and time as a day count, and back (whole milliseconds).
double ToDayCount(const QDateTime& local);
QDateTime FromDayCount(double days);
// The date of a day count (its time of day dropped), and a date's day count.
QDate DateOfDayCount(double days);
double DayCountOfDate(const QDate& date);

class TFechaDiff {
public:
    // Moves by months (negative: back); the day is kept unless the new month
    // is shorter, then it is that month's last day. The time of day is kept.
    static double AddMonths(int months, double date);
    // Moves by years; 29 February becomes 28 February in a common year. The
    // result has no time of day.
    static double AddYears(int years, double date);
};

} // namespace qev::reports
