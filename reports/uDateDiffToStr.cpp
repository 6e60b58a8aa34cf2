#include "reports/uDateDiffToStr.h"

#include <QDate>
#include <cmath>

namespace qev::reports {

namespace {
// 30 December 1899, day 0 of the day counts.
const QDate kDayZero(1899, 12, 30);
constexpr qint64 kMsecsPerDay = 24LL * 60 * 60 * 1000;

QDate Clamped(int year, int month, int day) {
    return QDate(year, month, std::min(day, QDate(year, month, 1).daysInMonth()));
}
} // namespace

double ToDayCount(const QDateTime& local) {
    const qint64 days = kDayZero.daysTo(local.date());
    const qint64 msecs = local.time().msecsSinceStartOfDay();
    return double(days) + double(msecs) / double(kMsecsPerDay);
}

QDateTime FromDayCount(double days) {
    const double whole = std::floor(days);
    const auto msecs = qint64(std::llround((days - whole) * double(kMsecsPerDay)));
    return QDateTime(kDayZero.addDays(qint64(whole)), QTime(0, 0)).addMSecs(msecs);
}

QDate DateOfDayCount(double days) {
    return kDayZero.addDays(qint64(std::floor(days)));
}

double DayCountOfDate(const QDate& date) {
    return double(kDayZero.daysTo(date));
}

double TFechaDiff::AddMonths(int months, double date) {
    const QDate d = DateOfDayCount(date);
    int year = d.year() + months / 12;
    int month = d.month() + months % 12;
    if (month > 12) {
        month -= 12;
        ++year;
    } else if (month <= 0) {
        month += 12;
        --year;
    }
    const double time = date - std::floor(date);
    return DayCountOfDate(Clamped(year, month, d.day())) + time;
}

double TFechaDiff::AddYears(int years, double date) {
    const QDate d = DateOfDayCount(date);
    return DayCountOfDate(Clamped(d.year() + years, d.month(), d.day()));
}

} // namespace qev::reports
