#include "webservice/uTimeZoneRule.h"

#include "webservice/SoapTypes.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace qev {

using WebServiceGPS::TXSDateTime;

namespace {

constexpr qint64 msecsPerMinute = 60'000;

// A date value's clock reading as milliseconds since 1970-01-01 00:00, and back.
// A value that is not a number counts as day 0; values further out than some
// 27,000 years either way are held there.
qint64 clockMSecs(double value) {
    if (std::isnan(value))
        value = 0;
    return TXSDateTime::fromDayCount(std::clamp(value, -1e7, 1e7)).utcMSecs();
}

double dateValue(qint64 clockMSecs) {
    return TXSDateTime::fromUtcMSecs(clockMSecs).toDayCount();
}

qint64 clockMSecs(const QDate& date, qint64 msecsOfDay) {
    return QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() + msecsOfDay;
}

} // namespace

// ---- Date values -----------------------------------------------------------

std::optional<double> EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                     int msec) {
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        return std::nullopt;
    const qint64 time = ((qint64(hour) * 60 + minute) * 60 + second) * 1000 + msec;
    return dateValue(clockMSecs(QDate(year, month, day), time));
}

// ---- Time-zone rules -------------------------------------------------------

namespace {

// The recurring form of a change whose local clock reading is `clock`;
// the last occurrence of a weekday in its month is written as 5.
SYSTEMTIME recurringDate(const QDateTime& clock) {
    const QDate date = clock.date();
    const QTime time = clock.time();
    SYSTEMTIME result;
    result.wMonth = quint16(date.month());
    result.wDayOfWeek = quint16(date.dayOfWeek() % 7);
    result.wDay = quint16(date.day() + 7 > date.daysInMonth() ? 5 : (date.day() - 1) / 7 + 1);
    result.wHour = quint16(time.hour());
    result.wMinute = quint16(time.minute());
    result.wSecond = quint16(time.second());
    result.wMilliseconds = quint16(time.msec());
    return result;
}

struct Change {
    QDateTime clockBefore; // the local clock just before the change
    int before = 0;        // offsets from UTC in seconds
    int after = 0;
};

TimeZoneRule buildRule(const QTimeZone& zone, int year) {
    TimeZoneRule rule;
    if (!zone.isValid())
        return rule;

    // Changes whose local clock falls in the year; the UTC span is widened by
    // a day each way to reach them all.
    const QDateTime from(QDate(year, 1, 1).addDays(-1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(year + 1, 1, 1).addDays(1), QTime(0, 0), Qt::UTC);
    std::optional<Change> forward;  // the first change to a larger offset
    std::optional<Change> backward; // the first change to a smaller offset
    int before = zone.offsetFromUtc(from);
    for (const QTimeZone::OffsetData& transition : zone.transitions(from, to)) {
        const int after = transition.offsetFromUtc;
        Change change{transition.atUtc.addSecs(before), before, after};
        if (change.clockBefore.date().year() == year) {
            if (after > before && !forward)
                forward = change;
            else if (after < before && !backward)
                backward = change;
        }
        before = after;
    }

    if (forward && backward && forward->before == backward->after &&
        forward->after == backward->before) {
        rule.Bias = -forward->before / 60;
        rule.StandardBias = 0;
        rule.DaylightBias = -(forward->after - forward->before) / 60;
        rule.DaylightDate = recurringDate(forward->clockBefore);
        rule.StandardDate = recurringDate(backward->clockBefore);
    } else {
        rule.Bias = -zone.offsetFromUtc(QDateTime(QDate(year, 7, 1), QTime(0, 0), Qt::UTC)) / 60;
    }
    return rule;
}

} // namespace

TimeZoneRule timeZoneRuleForYear(const QTimeZone& zone, int year) {
    // Building a rule walks the zone's history; conversions ask for the same
    // few zones and years over and over.
    static QMutex mutex;
    static std::map<std::pair<QByteArray, int>, TimeZoneRule> cache;
    const auto key = std::make_pair(zone.id(), year);
    {
        QMutexLocker lock(&mutex);
        if (const auto found = cache.find(key); found != cache.end())
            return found->second;
    }
    const TimeZoneRule rule = buildRule(zone, year);
    QMutexLocker lock(&mutex);
    if (cache.size() > 1000)
        cache.clear();
    cache.emplace(key, rule);
    return rule;
}

TimeZoneRule SystemTimeZoneRules::ruleForYear(int year) const {
    return timeZoneRuleForYear(QTimeZone::systemTimeZone(), year);
}

NamedTimeZoneRules::NamedTimeZoneRules(const QByteArray& zoneId) : zone_(zoneId) {}

TimeZoneRule NamedTimeZoneRules::ruleForYear(int year) const {
    return timeZoneRuleForYear(zone_, year);
}

MemoTimeZoneRules::MemoTimeZoneRules(std::shared_ptr<const TimeZoneRuleSource> source)
    : source_(std::move(source)) {}

TimeZoneRule MemoTimeZoneRules::ruleForYear(int year) const {
    if (const auto found = rules_.find(year); found != rules_.end())
        return found->second;
    return rules_.emplace(year, source_->ruleForYear(year)).first->second;
}

namespace {

struct CurrentRules {
    QMutex mutex;
    std::shared_ptr<const TimeZoneRuleSource> rules;
};

CurrentRules& current() {
    static CurrentRules instance;
    return instance;
}

} // namespace

std::shared_ptr<const TimeZoneRuleSource> currentTimeZoneRules() {
    CurrentRules& c = current();
    QMutexLocker lock(&c.mutex);
    if (!c.rules)
        c.rules = std::make_shared<SystemTimeZoneRules>();
    return c.rules;
}

void setCurrentTimeZoneRules(std::shared_ptr<const TimeZoneRuleSource> rules) {
    CurrentRules& c = current();
    QMutexLocker lock(&c.mutex);
    c.rules = std::move(rules);
}

ScopedTimeZoneRules::ScopedTimeZoneRules(std::shared_ptr<const TimeZoneRuleSource> rules)
    : previous_(currentTimeZoneRules()) {
    setCurrentTimeZoneRules(std::move(rules));
}

ScopedTimeZoneRules::~ScopedTimeZoneRules() {
    setCurrentTimeZoneRules(std::move(previous_));
}

// ---- Conversions -----------------------------------------------------------

namespace {

qint64 transitionMSecs(const SYSTEMTIME& rule, int year) {
    year = std::clamp(year, 1, 9999);
    const int month = std::clamp<int>(rule.wMonth, 1, 12);
    const int weekday = rule.wDayOfWeek % 7;
    const int occurrence = std::clamp<int>(rule.wDay, 1, 5);
    const QDate first(year, month, 1);
    int day = 1 + (weekday - first.dayOfWeek() % 7 + 7) % 7 + (occurrence - 1) * 7;
    while (day > first.daysInMonth())
        day -= 7;
    const qint64 time =
        ((qint64(rule.wHour) * 60 + rule.wMinute) * 60 + rule.wSecond) * 1000 + rule.wMilliseconds;
    return clockMSecs(QDate(year, month, day), time);
}

} // namespace

double GetTimeZoneTransition(const SYSTEMTIME& rule, int year) {
    return dateValue(transitionMSecs(rule, year));
}

int GetUTCOffsetMinutes(double value, ClockBase base, const TimeZoneRuleSource& rules) {
    const qint64 msecs = clockMSecs(value);
    const int year = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).date().year();
    const TimeZoneRule rule = rules.ruleForYear(year);
    if (!rule.hasDaylightSaving())
        return -(rule.Bias + rule.StandardBias);

    // The rule's change times are local clock readings: the start of daylight
    // saving in standard time, its end in daylight time.
    qint64 daylightStart = transitionMSecs(rule.DaylightDate, year);
    qint64 standardStart = transitionMSecs(rule.StandardDate, year);
    if (base == ClockBase::Utc) {
        daylightStart += qint64(rule.Bias + rule.StandardBias) * msecsPerMinute;
        standardStart += qint64(rule.Bias + rule.DaylightBias) * msecsPerMinute;
    }
    // In the southern hemisphere daylight saving spans the turn of the year.
    const bool daylight = daylightStart <= standardStart
                              ? msecs >= daylightStart && msecs < standardStart
                              : msecs >= daylightStart || msecs < standardStart;
    return -(rule.Bias + (daylight ? rule.DaylightBias : rule.StandardBias));
}

int GetUTCOffsetMinutes(double value, ClockBase base) {
    return GetUTCOffsetMinutes(value, base, *currentTimeZoneRules());
}

double UTCToLocalDateTime(double value, const TimeZoneRuleSource& rules) {
    if (IsNoDateValue(value))
        return value;
    const int offset = GetUTCOffsetMinutes(value, ClockBase::Utc, rules);
    return dateValue(clockMSecs(value) + offset * msecsPerMinute);
}

double UTCToLocalDateTime(double value) {
    return UTCToLocalDateTime(value, *currentTimeZoneRules());
}

double LocalDateTimeToUTC(double value, const TimeZoneRuleSource& rules) {
    if (IsNoDateValue(value))
        return value;
    const int offset = GetUTCOffsetMinutes(value, ClockBase::Local, rules);
    return dateValue(clockMSecs(value) - offset * msecsPerMinute);
}

double LocalDateTimeToUTC(double value) {
    return LocalDateTimeToUTC(value, *currentTimeZoneRules());
}

} // namespace qev
