#pragma once
// Date values and the machine's time-zone rule.
//
// Date values are day counts from 30 December 1899 with the time of day as the
// fraction (WebServiceGPS::TXSDateTime::fromDayCount / toDayCount convert
// them). Arithmetic on them is done in whole milliseconds so that adding
// minutes never leaves a value a hair below the minute ("08:29:59.999").
//
// A time-zone rule has the Windows form: a base bias and two recurring change
// dates with their biases, in minutes, UTC = local time + bias. The rule of a
// zone is built for one year at a time from the zone's own history, so the
// change dates are those of the date's own year.

#include <QByteArray>
#include <QTimeZone>

#include <QtGlobal>
#include <map>
#include <memory>
#include <optional>

namespace qev {

// ---- Date values -----------------------------------------------------------

// The date value of a calendar date and clock time, or nothing when a part is
// out of range (year 1 to 9999, a day that the month has, hour 0-23, minute
// and second 0-59, millisecond 0-999).
std::optional<double> EncodeDateTime(int year, int month, int day, int hour, int minute,
                                     int second = 0, int msec = 0);

// ---- Time-zone rules -------------------------------------------------------

// A change date in its recurring form: occurrence wDay (1 to 5, 5 = the last)
// of weekday wDayOfWeek (0 = Sunday to 6 = Saturday) in month wMonth, at the
// local clock time wHour:wMinute:wSecond.wMilliseconds read just before the
// change. wMonth 0 means that the zone has no daylight saving. wYear is not
// used by the recurring form.
struct SYSTEMTIME {
    quint16 wYear = 0;
    quint16 wMonth = 0;
    quint16 wDayOfWeek = 0;
    quint16 wDay = 0;
    quint16 wHour = 0;
    quint16 wMinute = 0;
    quint16 wSecond = 0;
    quint16 wMilliseconds = 0;

    friend bool operator==(const SYSTEMTIME&, const SYSTEMTIME&) = default;
};

// A zone's rule in minutes: UTC = local time + Bias + StandardBias outside
// daylight saving, UTC = local time + Bias + DaylightBias within it. Daylight
// saving starts at DaylightDate (a clock in standard time) and ends at
// StandardDate (a clock in daylight time); in the southern hemisphere
// DaylightDate comes later in the year than StandardDate.
struct TimeZoneRule {
    qint32 Bias = 0;
    SYSTEMTIME StandardDate;
    qint32 StandardBias = 0;
    SYSTEMTIME DaylightDate;
    qint32 DaylightBias = 0;

    bool hasDaylightSaving() const { return StandardDate.wMonth != 0 && DaylightDate.wMonth != 0; }
    friend bool operator==(const TimeZoneRule&, const TimeZoneRule&) = default;
};

// The rule of a zone in one year, from the zone's changes in that year: the
// smaller of its two offsets is the standard one. A year without a matching
// pair of changes gives a rule without daylight saving, at the offset of 1 July.
// An invalid zone gives UTC.
TimeZoneRule timeZoneRuleForYear(const QTimeZone& zone, int year);

// Where the rule of a year comes from.
class TimeZoneRuleSource {
public:
    virtual ~TimeZoneRuleSource() = default;
    virtual TimeZoneRule ruleForYear(int year) const = 0;
};

// The machine's zone as the system names it at the time of the call: $TZ (a
// zone name, ":name" or a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3"),
// else /etc/localtime. Safe to use from any thread.
class SystemTimeZoneRules final : public TimeZoneRuleSource {
public:
    TimeZoneRule ruleForYear(int year) const override;
};

// A zone known by its IANA name ("Europe/Madrid") or a POSIX rule.
class NamedTimeZoneRules final : public TimeZoneRuleSource {
public:
    explicit NamedTimeZoneRules(const QByteArray& zoneId);
    bool isValid() const { return zone_.isValid(); }
    TimeZoneRule ruleForYear(int year) const override;

private:
    QTimeZone zone_;
};

// The same rule in every year.
class FixedTimeZoneRules final : public TimeZoneRuleSource {
public:
    explicit FixedTimeZoneRules(const TimeZoneRule& rule) : rule_(rule) {}
    TimeZoneRule ruleForYear(int) const override { return rule_; }

private:
    TimeZoneRule rule_;
};

// Another source's rules, each year's taken once: for a batch of conversions
// made at one moment (the popups of one refresh), so the zone is looked up
// once per year rather than once per value. For one thread at a time.
class MemoTimeZoneRules final : public TimeZoneRuleSource {
public:
    explicit MemoTimeZoneRules(std::shared_ptr<const TimeZoneRuleSource> source);
    TimeZoneRule ruleForYear(int year) const override;

private:
    std::shared_ptr<const TimeZoneRuleSource> source_;
    mutable std::map<int, TimeZoneRule> rules_;
};

// The source that the conversions use when given none: the machine's zone
// unless replaced. Replacing it is meant for start-up and tests; readers on
// other threads keep the source they took until they are done with it.
std::shared_ptr<const TimeZoneRuleSource> currentTimeZoneRules();
// Replaces the current source; nullptr puts the machine's zone back.
void setCurrentTimeZoneRules(std::shared_ptr<const TimeZoneRuleSource> rules);

// Replaces the current source for as long as it lives.
class ScopedTimeZoneRules {
public:
    explicit ScopedTimeZoneRules(std::shared_ptr<const TimeZoneRuleSource> rules);
    ~ScopedTimeZoneRules();
    ScopedTimeZoneRules(const ScopedTimeZoneRules&) = delete;
    ScopedTimeZoneRules& operator=(const ScopedTimeZoneRules&) = delete;

private:
    std::shared_ptr<const TimeZoneRuleSource> previous_;
};

// ---- Conversions -----------------------------------------------------------

// The local date and time of a rule's change in the given year (its wYear is
// ignored). Occurrence 5, and any occurrence that the month lacks, is the last
// one; out-of-range fields are brought into range rather than refused.
double GetTimeZoneTransition(const SYSTEMTIME& rule, int year);

// What a date value given to GetUTCOffsetMinutes stands for.
enum class ClockBase { Local, Utc };

// Minutes to add to UTC to get local time at the given instant: a local
// clock reading (compared with the rule's local change times) or a UTC one
// (compared with the UTC instants of the changes). The rule is that of the
// value's year.
int GetUTCOffsetMinutes(double value, ClockBase base, const TimeZoneRuleSource& rules);
int GetUTCOffsetMinutes(double value, ClockBase base);

// Values up to day 0 (30 December 1899 00:00) are the markers of no date: 0
// for a date never set, -1 for an unreadable text, -700000 for an empty
// field. The conversions give them back unchanged, so that no time zone turns
// "no date" into a time of day.
inline bool IsNoDateValue(double value) {
    return value <= 0;
}

double UTCToLocalDateTime(double value, const TimeZoneRuleSource& rules);
double UTCToLocalDateTime(double value);
double LocalDateTimeToUTC(double value, const TimeZoneRuleSource& rules);
double LocalDateTimeToUTC(double value);

} // namespace qev
