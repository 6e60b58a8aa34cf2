/*
 * Moves day-count dates by whole months or years, and clamps the day to the length of the target
 * month.
 */
#include "reports/uDateDiffToStr.h"

#include <QDate>
#include <cmath>

namespace qev::reports {

namespace {
// A day past the month's end becomes its last day: day 31 in a 30-day month gives 30.
QDate Clamped(int year, int month, int day) {
    return QDate(year, month, std::min(day, QDate(year, month, 1).daysInMonth()));
}
} // namespace

double TFechaDiff::AddMonths(int months, double date) {
    const QDate d = DateOfDayCount(date);
    int year = d.year() + months / 12;
    // Division truncates toward zero, so a negative count leaves a negative remainder that is
    // fixed below: January with months -1 gives month 0, which becomes December of the year
    // before.
    int month = d.month() + months % 12;
    if (month > 12) {
        month -= 12;
        ++year;
    } else if (month <= 0) {
        month += 12;
        --year;
    }
    // The fractional part, the time of day, is carried into the result.
    const double time = date - std::floor(date);
    return DayCountOfDate(Clamped(year, month, d.day())) + time;
}

double TFechaDiff::AddYears(int years, double date) {
    const QDate d = DateOfDayCount(date);
    return DayCountOfDate(Clamped(d.year() + years, d.month(), d.day()));
}

} // namespace qev::reports
