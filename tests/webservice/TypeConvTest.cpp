// Date texts, time zones, text lists and captions.

#include "webservice/uTypeConv.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <initializer_list>

using namespace qev;
using namespace WebServiceGPS;

namespace {

// The date and clock time a value shows, to the millisecond.
QString shown(double value) {
    // Formatting to the millisecond makes a result that is a hair off a whole minute show up in
    // the failure text rather than hiding behind a rounded display.
    return TXSDateTime::fromDayCount(value).toQDateTime().toString(u"yyyy-MM-dd hh:mm:ss.zzz");
}

// The result of EncodeDateTime is unwrapped with value() without a check, so callers pass only
// valid dates here.
double at(int year, int month, int day, int hour, int minute, int second = 0) {
    return EncodeDateTime(year, month, day, hour, minute, second).value();
}

// Builds a change date in its recurring form: wDay holds the occurrence of the weekday in the
// month (1 to 5, with 5 meaning the last), wDayOfWeek counts from 0 for Sunday, and the month and
// clock time complete it. For example, recurring(3, 0, 5, 2) is the last Sunday of March at 02:00.
SYSTEMTIME recurring(int month, int weekday, int occurrence, int hour, int minute = 0) {
    SYSTEMTIME date;
    date.wMonth = quint16(month);
    date.wDayOfWeek = quint16(weekday);
    date.wDay = quint16(occurrence);
    date.wHour = quint16(hour);
    date.wMinute = quint16(minute);
    return date;
}

} // namespace

// ---- Date values and the service's date text --------------------------------

TEST(DateValue, EncodesDaysFromDayZeroWithTheTimeCountingForwards) {
    // Day 0 is 30 December 1899 at midnight. One day and six hours later gives 1 + 6/24 = 1.25.
    EXPECT_EQ(at(1899, 12, 30, 0, 0), 0.0);
    EXPECT_EQ(at(1899, 12, 31, 6, 0), 1.25);
    // Before day 0 the whole value is negative but the time still counts forward from midnight: 29
    // December at 06:00 is day -1 plus a quarter, which is written as -1.25 rather than -0.75.
    EXPECT_EQ(at(1899, 12, 29, 6, 0), -1.25);
    EXPECT_EQ(at(1899, 12, 29, 0, 0), -1.0);
    EXPECT_EQ(at(2016, 9, 13, 0, 0), 42626.0);
    // An impossible date (30 February), an hour of 24 and year 0 each give a result that tests
    // false.
    EXPECT_FALSE(EncodeDateTime(2016, 2, 30, 0, 0));
    EXPECT_FALSE(EncodeDateTime(2016, 1, 1, 24, 0));
    EXPECT_FALSE(EncodeDateTime(0, 1, 1, 0, 0));
}

// The cases show that pieces are read at fixed positions. Day and month need two digits, dots or
// dashes may separate the date pieces, and a comma or a space may come before the hour. A slash, a
// leading sign or an ISO form is refused, as is any piece out of its range. Text after the seconds
// is ignored, and one seconds digit is accepted.
TEST(WSTextToDateTime, ReadsThePiecesByPosition) {
    const struct {
        const char16_t* text;
        const char* expected; // nullptr: unreadable, -1
    } cases[] = {
        {u"13.09.2016,14:05", "2016-09-13 14:05:00.000"},
        {u"13.09.2016,14:05:33", "2016-09-13 14:05:33.000"},
        {u"13-09-2016 14.05", "2016-09-13 14:05:00.000"},
        {u"01.01.2017,00:00:00 and more", "2017-01-01 00:00:00.000"},
        {u"13.09.2016,14:05:3", "2016-09-13 14:05:03.000"},
        {u"13/09/2016,14:05", nullptr},
        {u"13.09.2016", nullptr}, // no time: the text ends before the hour
        {u"13.09.2016,1", nullptr},
        {u"13.09.2016,14:05:", nullptr}, // a colon with no seconds after it
        {u"2016-09-13T14:05:00", nullptr},
        {u"", nullptr},
        {u"1.9.2016", nullptr},
        {u"31.02.2016,10:00", nullptr},
        {u"13.09.2016,24:00", nullptr},
        {u"13.09.2016,14:60", nullptr},
        {u"13.09.0000,14:05", nullptr},
        {u"13.09.2016,14:05:61", nullptr},
        {u"+3.09.2016,14:05", nullptr},
    };
    // Readable cases are compared as shown text. Unreadable ones must give exactly -1.0, and each
    // failure is reported with its input text.
    for (const auto& c : cases) {
        const double value = WSTextToDateTime(QStringView(c.text));
        if (c.expected)
            EXPECT_EQ(shown(value), QString::fromLatin1(c.expected))
                << QStringView(c.text).toString().toStdString();
        else
            EXPECT_EQ(value, -1.0) << QStringView(c.text).toString().toStdString();
    }
}

// ---- Change dates of a rule ----------------------------------------------------

TEST(GetTimeZoneTransition, FindsTheOccurrenceOfTheWeekdayWithFiveAsTheLast) {
    // In March 2016 the Sundays fall on 6, 13, 20 and 27, so occurrence 5 gives the 27th. In
    // August 2016 they fall on 7 and 14, so occurrence 2 gives the 14th. A month with only four of
    // the weekday gives its fourth for occurrence 5.
    const struct {
        SYSTEMTIME rule;
        int year;
        const char* expected;
    } cases[] = {
        {recurring(3, 0, 5, 2), 2016, "2016-03-27 02:00:00.000"}, // last Sunday of March
        {recurring(10, 0, 5, 3), 2016, "2016-10-30 03:00:00.000"},
        {recurring(2, 0, 5, 1, 30), 2015,
         "2015-02-22 01:30:00.000"},                              // February 2015 has four Sundays
        {recurring(1, 5, 5, 0), 2016, "2016-01-29 00:00:00.000"}, // January 2016 has five Fridays
        {recurring(4, 0, 1, 3), 2016, "2016-04-03 03:00:00.000"}, // first Sunday of April
        {recurring(8, 0, 2, 0), 2016, "2016-08-14 00:00:00.000"}, // second Sunday of August
        {recurring(5, 1, 1, 0), 2017,
         "2017-05-01 00:00:00.000"}, // the month starts on that weekday
    };
    for (const auto& c : cases) {
        // The year stored in the rule is overwritten with an unrelated value to show that only the
        // year argument decides the date.
        SYSTEMTIME rule = c.rule;
        rule.wYear = 1999; // not used
        EXPECT_EQ(shown(GetTimeZoneTransition(rule, c.year)), QString::fromLatin1(c.expected));
    }
}

// ---- Conversions under a fixed rule ------------------------------------------

namespace {

// A rule with an hour of summer time between the two dates.
TimeZoneRule summerHourRule(int bias, const SYSTEMTIME& daylight, const SYSTEMTIME& standard) {
    // Bias follows the convention UTC = local + Bias, so -60 is one hour ahead of UTC. A
    // DaylightBias of -60 adds a further hour between DaylightDate and StandardDate, and
    // StandardBias keeps its default.
    TimeZoneRule rule;
    rule.Bias = bias;
    rule.DaylightBias = -60;
    rule.DaylightDate = daylight;
    rule.StandardDate = standard;
    return rule;
}

// One hour ahead of UTC, summer time from the last Sunday of March 02:00 to
// the last Sunday of October 03:00.
TimeZoneRule centralEurope() {
    // With a bias of -60, summer time is UTC+2 and winter is UTC+1.
    return summerHourRule(-60, recurring(3, 0, 5, 2), recurring(10, 0, 5, 3));
}

// Ten hours ahead of UTC, summer time from the first Sunday of October 02:00
// to the first Sunday of April 03:00.
TimeZoneRule eastAustralia() {
    // Because DaylightDate falls in October and StandardDate in April, summer time here spans the
    // turn of the year.
    return summerHourRule(-600, recurring(10, 0, 1, 2), recurring(4, 0, 1, 3));
}

} // namespace

// In July the bias is -60 - 60 = -120 minutes, so 10:30 local is 08:30 UTC. In December only -60
// applies, so 10:30 local gives 09:30 UTC.
TEST(FixedRule, ConvertsLocalTimeByTheRuleOfTheDatesYear) {
    const FixedTimeZoneRules rules(centralEurope());
    const double july = LocalDateTimeToUTC(at(2016, 7, 1, 10, 30), rules);
    // Whole minutes: exactly 08:30, not a hair below it.
    EXPECT_EQ(july, at(2016, 7, 1, 8, 30));
    EXPECT_EQ(shown(july), "2016-07-01 08:30:00.000");
    EXPECT_EQ(shown(LocalDateTimeToUTC(at(2016, 12, 1, 10, 30), rules)), "2016-12-01 09:30:00.000");
    EXPECT_EQ(shown(UTCToLocalDateTime(at(2016, 7, 1, 8, 30), rules)), "2016-07-01 10:30:00.000");
    // The way back must also land on exactly the same double that EncodeDateTime gives for 10:30.
    EXPECT_EQ(UTCToLocalDateTime(at(2016, 7, 1, 8, 30), rules), at(2016, 7, 1, 10, 30));
}

// The spring change at 02:00 local standard time is 01:00 UTC, so 00:59 UTC shows 01:59 and 01:00
// UTC already shows 03:00. The autumn change at 03:00 summer time is also 01:00 UTC, so the local
// hour from 02:00 repeats: 00:59 UTC shows 02:59, then 01:00 UTC shows 02:00.
TEST(FixedRule, ComparesAUtcValueWithTheUtcInstantsOfTheChanges) {
    const FixedTimeZoneRules rules(centralEurope());
    const struct {
        double utc;
        const char* local;
    } cases[] = {
        {at(2016, 3, 27, 0, 59), "2016-03-27 01:59:00.000"},
        {at(2016, 3, 27, 1, 0), "2016-03-27 03:00:00.000"},
        {at(2016, 3, 27, 1, 30), "2016-03-27 03:30:00.000"}, // after the change at 01:00 UTC
        {at(2016, 10, 30, 0, 59), "2016-10-30 02:59:00.000"},
        {at(2016, 10, 30, 1, 0), "2016-10-30 02:00:00.000"},
        {at(2016, 10, 30, 1, 30), "2016-10-30 02:30:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(UTCToLocalDateTime(c.utc, rules)), QString::fromLatin1(c.local))
            << shown(c.utc).toStdString();
}

TEST(FixedRule, AppliesDaylightSavingAcrossTheTurnOfTheYearInTheSouth) {
    const FixedTimeZoneRules rules(eastAustralia());
    // GetUTCOffsetMinutes returns minutes ahead of UTC, the negated sum of the biases: -(-600 -
    // 60) = 660 in summer and 600 in winter. Both January and December fall in summer here.
    EXPECT_EQ(GetUTCOffsetMinutes(at(2016, 1, 15, 12, 0), ClockBase::Local, rules), 660);
    EXPECT_EQ(GetUTCOffsetMinutes(at(2016, 12, 15, 12, 0), ClockBase::Local, rules), 660);
    EXPECT_EQ(GetUTCOffsetMinutes(at(2016, 7, 1, 12, 0), ClockBase::Local, rules), 600);
    EXPECT_EQ(shown(LocalDateTimeToUTC(at(2016, 1, 15, 12, 0), rules)), "2016-01-15 01:00:00.000");
    EXPECT_EQ(shown(UTCToLocalDateTime(at(2016, 7, 1, 0, 0), rules)), "2016-07-01 10:00:00.000");
    // The ends of daylight saving, local and UTC.
    EXPECT_EQ(GetUTCOffsetMinutes(at(2016, 4, 3, 2, 59), ClockBase::Local, rules), 660);
    EXPECT_EQ(GetUTCOffsetMinutes(at(2016, 4, 3, 3, 0), ClockBase::Local, rules), 600);
    EXPECT_EQ(GetUTCOffsetMinutes(at(2016, 10, 2, 1, 59), ClockBase::Local, rules), 600);
    EXPECT_EQ(GetUTCOffsetMinutes(at(2016, 10, 2, 2, 0), ClockBase::Local, rules), 660);
    // Read as UTC, the same changes fall on the previous day: 03:00 at UTC+11 is 16:00 UTC on 2
    // April, and 02:00 at UTC+10 is 16:00 UTC on 1 October.
    EXPECT_EQ(GetUTCOffsetMinutes(at(2016, 4, 2, 15, 59), ClockBase::Utc, rules), 660);
    EXPECT_EQ(GetUTCOffsetMinutes(at(2016, 4, 2, 16, 0), ClockBase::Utc, rules), 600);
    EXPECT_EQ(GetUTCOffsetMinutes(at(2016, 10, 1, 15, 59), ClockBase::Utc, rules), 600);
    EXPECT_EQ(GetUTCOffsetMinutes(at(2016, 10, 1, 16, 0), ClockBase::Utc, rules), 660);
}

// With no StandardDate the rule has no changes, so only Bias plus StandardBias counts all year.
// For india that is -330, an offset of 330. For odd it is 60 - 15 = 45, an offset of -45. This
// also holds for a value far before day 0.
TEST(FixedRule, AZoneWithoutDaylightSavingKeepsItsStandardBias) {
    TimeZoneRule rule;
    rule.Bias = -330;
    rule.StandardBias = 0;
    rule.DaylightBias = -60;
    rule.DaylightDate = recurring(3, 0, 5, 2); // ignored: no standard date
    const FixedTimeZoneRules india(rule);
    TimeZoneRule shifted;
    shifted.Bias = 60;
    shifted.StandardBias = -15;
    const FixedTimeZoneRules odd(shifted);
    for (const double value :
         {at(2016, 1, 1, 0, 0), at(2016, 3, 27, 2, 30), at(2016, 7, 1, 12, 0), -700000.0}) {
        EXPECT_EQ(GetUTCOffsetMinutes(value, ClockBase::Local, india), 330);
        EXPECT_EQ(GetUTCOffsetMinutes(value, ClockBase::Utc, odd), -45);
    }
    // 18:45 UTC plus 5:30 crosses midnight to 00:15 of the next day. For odd, local 00:15 plus 45
    // minutes is 01:00 UTC.
    EXPECT_EQ(shown(UTCToLocalDateTime(at(2016, 7, 1, 18, 45), india)), "2016-07-02 00:15:00.000");
    EXPECT_EQ(shown(LocalDateTimeToUTC(at(2016, 7, 1, 0, 15), odd)), "2016-07-01 01:00:00.000");
}

// ---- Rules of named zones ------------------------------------------------------

TEST(NamedZone, BuildsTheRuleOfEachYearFromTheZonesChanges) {
    // A zone name and a POSIX-style rule string both give the same rule as centralEurope. The
    // string's spring change has no explicit time, and its default of 02:00 matches the rule's
    // DaylightDate.
    const TimeZoneRule madrid = centralEurope();
    EXPECT_EQ(NamedTimeZoneRules("Europe/Madrid").ruleForYear(2016), madrid);
    EXPECT_EQ(NamedTimeZoneRules("CET-1CEST,M3.5.0,M10.5.0/3").ruleForYear(2030), madrid);

    // Chile changed its dates over the years; each year gets its own.
    // From 14 August 00:00 standard time to 15 May 00:00 summer time.
    const TimeZoneRule santiago2016 =
        summerHourRule(240, recurring(8, 0, 2, 0), recurring(5, 0, 3, 0));
    // Santiago is four hours behind UTC (Bias 240) and three hours behind in summer. In 2016 the
    // second Sunday of August is the 14th and the third Sunday of May is the 15th.
    const NamedTimeZoneRules santiago("America/Santiago");
    EXPECT_EQ(santiago.ruleForYear(2016), santiago2016);
    // The months differ for 2024, which shows that each year's rule is built from that year's
    // changes rather than copied from another year.
    EXPECT_EQ(santiago.ruleForYear(2024).StandardDate.wMonth, 4);
    EXPECT_EQ(santiago.ruleForYear(2024).DaylightDate.wMonth, 9);

    // A half-hour bias (-570, UTC+9:30) is kept to the minute.
    EXPECT_EQ(NamedTimeZoneRules("Australia/Adelaide").ruleForYear(2016),
              summerHourRule(-570, recurring(10, 0, 1, 2), recurring(4, 0, 1, 3)));
    EXPECT_EQ(NamedTimeZoneRules("Australia/Sydney").ruleForYear(2016), eastAustralia());

    // Only Bias is set, so equality requires the named rule to carry no change dates and zero
    // extra biases.
    TimeZoneRule kolkata;
    kolkata.Bias = -330;
    EXPECT_EQ(NamedTimeZoneRules("Asia/Kolkata").ruleForYear(2016), kolkata);
    EXPECT_EQ(NamedTimeZoneRules("UTC").ruleForYear(2016), TimeZoneRule());
    // An unknown name makes the source invalid, and its rule is the default rule.
    EXPECT_FALSE(NamedTimeZoneRules("Nowhere/Atlantis").isValid());
    EXPECT_EQ(NamedTimeZoneRules("Nowhere/Atlantis").ruleForYear(2016), TimeZoneRule());
}

namespace {

struct ZoneCase {
    const char* zone;
    double value;
    const char* expected;
};

// A fresh NamedTimeZoneRules is built from the zone name for each case. Each failure names the
// zone and the input shown as a date.
template <class Convert>
void expectConverted(std::initializer_list<ZoneCase> cases, Convert convert) {
    for (const ZoneCase& c : cases)
        EXPECT_EQ(shown(convert(c.value, NamedTimeZoneRules(c.zone))),
                  QString::fromLatin1(c.expected))
            << c.zone << " " << shown(c.value).toStdString();
}

} // namespace

TEST(NamedZone, ConvertsTheHoursAroundEachChange) {
    // The conversions are overloaded (they also take no rules), so a lambda fixes the overload
    // that expectConverted calls.
    const auto toLocal = [](double value, const TimeZoneRuleSource& rules) {
        return UTCToLocalDateTime(value, rules);
    };
    // Traces from UTC to local. Santiago ends summer at 03:00 UTC on 15 May (00:00 at UTC-3), so
    // local time drops back to 23:00 on the 14th. It starts summer at 04:00 UTC on 14 August
    // (00:00 at UTC-4), so local time jumps to 01:00. Adelaide's changes fall half an hour after
    // Sydney's, at 16:30 UTC. Madrid and Sydney cases also cross into the next year.
    expectConverted(
        {
            {"Europe/Madrid", at(2016, 3, 27, 0, 59), "2016-03-27 01:59:00.000"},
            {"Europe/Madrid", at(2016, 3, 27, 1, 0), "2016-03-27 03:00:00.000"},
            {"Europe/Madrid", at(2016, 3, 27, 1, 30), "2016-03-27 03:30:00.000"},
            {"Europe/Madrid", at(2016, 10, 30, 0, 59), "2016-10-30 02:59:00.000"},
            {"Europe/Madrid", at(2016, 10, 30, 1, 0), "2016-10-30 02:00:00.000"},
            {"Europe/Madrid", at(2016, 12, 31, 23, 30), "2017-01-01 00:30:00.000"},
            {"America/Santiago", at(2016, 1, 15, 12, 0), "2016-01-15 09:00:00.000"},
            {"America/Santiago", at(2016, 5, 15, 2, 59), "2016-05-14 23:59:00.000"},
            {"America/Santiago", at(2016, 5, 15, 3, 0), "2016-05-14 23:00:00.000"},
            {"America/Santiago", at(2016, 7, 1, 12, 0), "2016-07-01 08:00:00.000"},
            {"America/Santiago", at(2016, 8, 14, 3, 59), "2016-08-13 23:59:00.000"},
            {"America/Santiago", at(2016, 8, 14, 4, 0), "2016-08-14 01:00:00.000"},
            {"America/Santiago", at(2017, 1, 1, 2, 0), "2016-12-31 23:00:00.000"},
            {"Australia/Sydney", at(2016, 1, 15, 1, 0), "2016-01-15 12:00:00.000"},
            {"Australia/Sydney", at(2016, 4, 2, 15, 59), "2016-04-03 02:59:00.000"},
            {"Australia/Sydney", at(2016, 4, 2, 16, 0), "2016-04-03 02:00:00.000"},
            {"Australia/Sydney", at(2016, 10, 1, 15, 59), "2016-10-02 01:59:00.000"},
            {"Australia/Sydney", at(2016, 10, 1, 16, 0), "2016-10-02 03:00:00.000"},
            {"Australia/Sydney", at(2016, 12, 31, 13, 30), "2017-01-01 00:30:00.000"},
            {"Australia/Adelaide", at(2016, 4, 2, 16, 29), "2016-04-03 02:59:00.000"},
            {"Australia/Adelaide", at(2016, 4, 2, 16, 30), "2016-04-03 02:00:00.000"},
            {"Australia/Adelaide", at(2016, 10, 1, 16, 29), "2016-10-02 01:59:00.000"},
            {"Australia/Adelaide", at(2016, 10, 1, 16, 30), "2016-10-02 03:00:00.000"},
            {"Asia/Kolkata", at(2016, 1, 1, 0, 0), "2016-01-01 05:30:00.000"},
            {"Asia/Kolkata", at(2016, 7, 1, 18, 45), "2016-07-02 00:15:00.000"},
            {"UTC", at(2016, 3, 27, 1, 30), "2016-03-27 01:30:00.000"},
        },
        toLocal);

    // Local to UTC. A local time that occurs twice is taken in summer time
    // (its first occurrence); one that the spring change skips is taken in
    // summer time too, so it lands an hour before the clock reading it names.
    const auto toUtc = [](double value, const TimeZoneRuleSource& rules) {
        return LocalDateTimeToUTC(value, rules);
    };
    // Madrid 02:30 on 27 March is skipped and is read in summer time: 02:30 - 2h = 00:30 UTC.
    // 02:30 on 30 October occurs twice and also gives 00:30, while 03:00 has only one occurrence,
    // in winter time, and gives 02:00. Santiago 23:30 on 14 May occurs twice and is read at UTC-3,
    // giving 02:30; 00:00 on 15 May is read at UTC-4, giving 04:00. Sydney 03:00 on 3 April is
    // read at UTC+10, giving 17:00 the day before.
    expectConverted(
        {
            {"Europe/Madrid", at(2016, 7, 1, 10, 30), "2016-07-01 08:30:00.000"},
            {"Europe/Madrid", at(2016, 12, 1, 10, 30), "2016-12-01 09:30:00.000"},
            {"Europe/Madrid", at(2016, 3, 27, 1, 59), "2016-03-27 00:59:00.000"},
            {"Europe/Madrid", at(2016, 3, 27, 2, 30), "2016-03-27 00:30:00.000"},
            {"Europe/Madrid", at(2016, 3, 27, 3, 0), "2016-03-27 01:00:00.000"},
            {"Europe/Madrid", at(2016, 10, 30, 2, 30), "2016-10-30 00:30:00.000"},
            {"Europe/Madrid", at(2016, 10, 30, 3, 0), "2016-10-30 02:00:00.000"},
            {"America/Santiago", at(2016, 1, 15, 12, 0), "2016-01-15 15:00:00.000"},
            {"America/Santiago", at(2016, 5, 14, 23, 30), "2016-05-15 02:30:00.000"},
            {"America/Santiago", at(2016, 5, 15, 0, 0), "2016-05-15 04:00:00.000"},
            {"America/Santiago", at(2016, 7, 1, 12, 0), "2016-07-01 16:00:00.000"},
            {"America/Santiago", at(2016, 8, 14, 1, 0), "2016-08-14 04:00:00.000"},
            {"Australia/Sydney", at(2016, 7, 1, 10, 0), "2016-07-01 00:00:00.000"},
            {"Australia/Sydney", at(2016, 1, 15, 12, 0), "2016-01-15 01:00:00.000"},
            {"Australia/Sydney", at(2016, 4, 3, 3, 0), "2016-04-02 17:00:00.000"},
            {"Australia/Adelaide", at(2016, 1, 1, 10, 30), "2016-01-01 00:00:00.000"},
            {"Australia/Adelaide", at(2016, 7, 1, 9, 30), "2016-07-01 00:00:00.000"},
            {"Asia/Kolkata", at(2016, 7, 2, 0, 15), "2016-07-01 18:45:00.000"},
            {"UTC", at(2016, 10, 30, 2, 30), "2016-10-30 02:30:00.000"},
        },
        toUtc);
}

// Every quarter of an hour from three hours before to three hours after each
// change of several years agrees with the zone's own history; local times
// that occur twice go back to their first occurrence.
TEST(NamedZone, AgreesWithTheZoneHistoryAroundEveryChange) {
    // QTimeZone supplies the expected local times. Each zone is checked in several years around
    // its changes, including UTC and a zone without changes.
    const char* zones[] = {"Europe/Madrid",      "America/Santiago", "Australia/Sydney",
                           "Australia/Adelaide", "Asia/Kolkata",     "UTC"};
    for (const char* zoneId : zones) {
        const QTimeZone zone(zoneId);
        const NamedTimeZoneRules rules(zoneId);
        for (const int year : {2016, 2019, 2024, 2026}) {
            // The range covers one whole UTC year, so each change of that year is looked at once.
            const QDateTime from(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
            const QDateTime to(QDate(year + 1, 1, 1), QTime(0, 0), Qt::UTC);
            QList<QDateTime> instants{
                from.addDays(180)}; // mid-year, also for zones without changes
            // Each change adds 25 instants 900 seconds apart, from -12 to +12 quarters, which
            // covers three hours on each side.
            for (const auto& change : zone.transitions(from, to))
                for (int quarter = -12; quarter <= 12; ++quarter)
                    instants.append(change.atUtc.addSecs(quarter * 900));
            for (const QDateTime& instant : instants) {
                // The UTC instant becomes a day count through TXSDateTime, the same path that
                // shown uses in reverse.
                const double utc = TXSDateTime::fromQDateTime(instant).toDayCount();
                const QDateTime clock = instant.toTimeZone(zone);
                const QString expected = clock.toString(u"yyyy-MM-dd hh:mm:ss.zzz");
                const double local = UTCToLocalDateTime(utc, rules);
                ASSERT_EQ(shown(local), expected) << zoneId << " " << shown(utc).toStdString();

                // A local time that occurs twice converts to its first occurrence, which is never
                // later than the instant it came from. Converting that result forward again must
                // show the same local text.
                const double back = LocalDateTimeToUTC(local, rules);
                ASSERT_LE(back, utc) << zoneId << " " << expected.toStdString();
                ASSERT_EQ(shown(UTCToLocalDateTime(back, rules)), expected) << zoneId;
            }
        }
    }
}

// ---- The machine's zone and the current rules ------------------------------------

namespace {

// Each test changes the TZ variable. The fixture records its value and whether it was set at all,
// so TearDown can restore it or remove it, and later tests see the machine's original zone.
class MachineZone : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = qgetenv("TZ");
        hadTz_ = qEnvironmentVariableIsSet("TZ");
        // Installed rules are cleared so that calls made without a rule source follow the zone
        // that TZ names, as the tests below expect.
        setCurrentTimeZoneRules(nullptr);
    }
    void TearDown() override {
        if (hadTz_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
    }

private:
    QByteArray saved_;
    bool hadTz_ = false;
};

} // namespace

// TZ is set to a plain name, a name with a leading colon and a POSIX rule string, and each is
// changed inside the loop. The rules must therefore follow each new TZ value. The expected July
// offsets are winter for Santiago (-240) and Sydney (600), and summer for Madrid (120).
TEST_F(MachineZone, FollowsTheZoneThatTheSystemNames) {
    const double july = at(2016, 7, 1, 12, 0);
    const struct {
        const char* tz;
        const char* rulesOf;
        int julyOffset;
    } cases[] = {
        {"America/Santiago", "America/Santiago", -240},
        {":Europe/Madrid", "Europe/Madrid", 120},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", "Australia/Sydney", 600},
        {"Asia/Kolkata", "Asia/Kolkata", 330},
    };
    for (const auto& c : cases) {
        qputenv("TZ", c.tz);
        EXPECT_EQ(SystemTimeZoneRules().ruleForYear(2016),
                  NamedTimeZoneRules(c.rulesOf).ruleForYear(2016))
            << c.tz;
        EXPECT_EQ(GetUTCOffsetMinutes(july, ClockBase::Utc), c.julyOffset) << c.tz;
    }
}

// The machine is set to UTC, and the scoped Adelaide rules apply only inside the braces. July is
// winter there, so the offset is 9:30 and 12:00 converts to 21:30 one way and 02:30 the other.
// Once the scope ends, the conversion is the identity again.
TEST_F(MachineZone, ScopedRulesReplaceItAndPutItBack) {
    qputenv("TZ", "UTC");
    const double value = at(2016, 7, 1, 12, 0);
    {
        ScopedTimeZoneRules scoped(std::make_shared<NamedTimeZoneRules>("Australia/Adelaide"));
        EXPECT_EQ(shown(UTCToLocalDateTime(value)), "2016-07-01 21:30:00.000");
        EXPECT_EQ(shown(LocalDateTimeToUTC(value)), "2016-07-01 02:30:00.000");
    }
    EXPECT_EQ(UTCToLocalDateTime(value), value);
}

// Day 0, -1 and a value far before day 0 come back unchanged in both directions, with the
// machine's zone and with explicit rules alike.
TEST_F(MachineZone, NoDateMarkersAreNotShiftedByTheZone) {
    qputenv("TZ", "Europe/Madrid");
    for (const double marker : {0.0, -1.0, -700000.0}) {
        EXPECT_EQ(UTCToLocalDateTime(marker), marker) << marker;
        EXPECT_EQ(LocalDateTimeToUTC(marker), marker) << marker;
        EXPECT_EQ(UTCToLocalDateTime(marker, NamedTimeZoneRules("Asia/Kolkata")), marker);
    }
    // The first minute after day 0 is a date and is converted.
    const double firstMinute = 1.0 / 1440;
    EXPECT_NE(UTCToLocalDateTime(firstMinute, NamedTimeZoneRules("Asia/Kolkata")), firstMinute);
}

// ---- Lists of texts ------------------------------------------------------------------

TEST(TextLists, SplitAndJoin) {
    const struct {
        const char16_t* text;
        const char16_t* separator;
        ArrayOfString items;
    } cases[] = {
        {u"a;;b;", u";", {"a", "", "b"}},
        {u"a;;b", u";", {"a", "", "b"}},
        {u"a;", u";", {"a"}},
        {u";a", u";", {"", "a"}},
        {u";", u";", {""}},
        {u"", u";", {}},
        {u"abc", u";", {"abc"}},
        {u"A;a", u"a", {"A;"}},
        {u"x#ROW#y#ROW##ROW#", u"#ROW#", {"x", "y", ""}},
        {u"aaaa", u"aa", {"", ""}},
        {u"aaa", u"aa", {"", "a"}},
        {u"añb", u"", {"a", "ñ", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitToArrayOfString(QStringView(c.text), QStringView(c.separator)), c.items)
            << QStringView(c.text).toString().toStdString();

    // Joining puts the separator only between items, so empty items at either end leave a
    // separator at that edge.
    EXPECT_EQ(JoinArrayOfString({}, u", "), QString());
    EXPECT_EQ(JoinArrayOfString({"a"}, u", "), "a");
    EXPECT_EQ(JoinArrayOfString({"a", "b"}, u", "), "a, b");
    EXPECT_EQ(JoinArrayOfString({"", "x", ""}, u";"), ";x;");
    // Splitting what was joined gives the items back, but for an empty last one.
    const ArrayOfString items{"uno", "", "tres#ROW#"};
    EXPECT_EQ(SplitToArrayOfString(JoinArrayOfString(items, u"|"), u"|"), items);
}

// ---- Captions and names ----------------------------------------------------------

TEST(Captions, PrivilegeNamesAndSpanishCaptions) {
    // The names are the privilege values in declaration order, joined by commas with no spaces.
    EXPECT_EQ(UserPrivilegeNames(),
              "UPNone,UPAdminVehicles,UPAddTask,UPAdminUsersAndGroups,UPAddDestination,"
              "UPSendMessages,UPViewMessages,UPConfigureMessageList,UPAdminDevices,"
              "UPEditCustomForms,UPAdminAlertFences,UPAdminLicenses");

    // MANone and MASetGPSRoute have no caption and give an empty text, as do the kinds and states
    // below that are not captioned.
    EXPECT_EQ(MenuActionCaption(MenuAction::MANone), QString());
    EXPECT_EQ(MenuActionCaption(MenuAction::MALoad), "Carga");
    EXPECT_EQ(MenuActionCaption(MenuAction::MAUnload), "Descarga");
    EXPECT_EQ(MenuActionCaption(MenuAction::MAIncident), "Incidencia");
    EXPECT_EQ(MenuActionCaption(MenuAction::MAFuelAndKm),
              QStringLiteral("Kilómetros y litros (km.) (l.)"));
    EXPECT_EQ(MenuActionCaption(MenuAction::MASetGPSRoute), QString());

    // The kinds are indexed from 0 to 14. Kinds 1 and 2 share the caption "Simple", and every kind
    // from 6 upward has none.
    const QString garmin[] = {"",
                              "Simple",
                              "Simple",
                              QStringLiteral("Sí/No"),
                              QStringLiteral("Con confirmación de lectura"),
                              QStringLiteral("Múltiples respuestas"),
                              "",
                              "",
                              "",
                              "",
                              "",
                              "",
                              "",
                              "",
                              ""};
    // The kinds are made from plain ints, which includes values past the last captioned one.
    for (int kind = 0; kind < 15; ++kind)
        EXPECT_EQ(TypeMessageGarminCaption(TypeMessageGarmin(kind)), garmin[kind]) << kind;

    const QString answers[] = {"",
                               QStringLiteral("Respuesta: Sí"),
                               "Respuesta: No",
                               "Confirmado",
                               "Error",
                               QStringLiteral("No leído"),
                               QStringLiteral("Leído"),
                               "No encontrado/Borrado",
                               QStringLiteral("Pendiente de recepción")};
    for (int state = 0; state < 9; ++state)
        EXPECT_EQ(GarminAnswerCaption(TypeMessageGarminClientToServer(state)), answers[state])
            << state;
}

// A batch of conversions asks the zone once per year and converts as the
// source itself does.
TEST(MemoTimeZoneRules, AsksTheSourceOncePerYearAndGivesItsRules) {
    // ruleForYear is const, so the per-year call count has to be mutable. The Madrid rules it
    // forwards to also serve as the reference below without being counted.
    struct CountingRules final : qev::TimeZoneRuleSource {
        mutable std::map<int, int> asked;
        qev::NamedTimeZoneRules madrid{"Europe/Madrid"};
        qev::TimeZoneRule ruleForYear(int year) const override {
            ++asked[year];
            return madrid.ruleForYear(year);
        }
    };
    auto source = std::make_shared<CountingRules>();
    // The memo holds the source through a shared pointer, so the counts stay readable after the
    // conversions.
    const qev::MemoTimeZoneRules memo(source);
    // The values lie more than a year apart (45500.5 to 46200.75), so more than one year is asked
    // for. Several values share a year, which is what tests the memo.
    for (const double value : {46000.5, 46001.25, 46200.75, 45500.5, 46002.0}) {
        EXPECT_EQ(qev::UTCToLocalDateTime(value, memo),
                  qev::UTCToLocalDateTime(value, source->madrid))
            << value;
    }
    EXPECT_FALSE(source->asked.empty());
    // Each year the source was asked for at all must have been asked for exactly once.
    for (const auto& [year, times] : source->asked)
        EXPECT_EQ(times, 1) << year;
}
