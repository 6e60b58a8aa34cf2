#pragma once
// Month and year steps of the task list's period presets, on day counts
// (days since 30 December 1899, the time of day as the fraction).

#include "platform/DayCount.h"

namespace qev::reports {

using qev::DateOfDayCount;
using qev::DayCountOfDate;
using qev::FromDayCount;
using qev::ToDayCount;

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
