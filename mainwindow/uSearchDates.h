#pragma once
// The periods the GPS-read search offers and the choice the search dialog
// remembers. Dates are day counts (days since 30 December 1899, the time of
// day as the fraction) in local time; -700000 stands for no date.

#include "reports/uDateDiffToStr.h"

#include <QDateTime>
#include <QStringList>
#include <optional>

// "Hoy", "Últimas 12 horas", "Últimas 24 horas", "Ayer", "Últimos 7 días",
// "Específica", in list order.
QStringList SearchDatePresets();
// The index of "Específica": the dates are typed by the user.
inline constexpr int kSpecificSearchPreset = 5;

struct DateRange {
    double from = 0;
    double to = 0;
};

// The period of a preset at the moment now; nothing for "Específica" and for
// an index outside the list.
std::optional<DateRange> SearchPresetRange(int preset, const QDateTime& now);

// A local date and time as a day count, and back.
using qev::reports::FromDayCount;
using qev::reports::ToDayCount;

// The dialog's remembered choice (searchFromDate, searchToDate, searchCombo).
struct SearchChoice {
    double from;
    double to;
    int preset;
};
SearchChoice ReadSearchChoice();
void SaveSearchChoice(const SearchChoice& choice);

// Why a period cannot be searched, or empty when it can: a start after the
// end is refused (a missing date is no period to compare).
QString SearchRangeError(double from, double to);
