/*
 * Turns the search dialog's period presets into local day-count ranges, keeps the dialog's last
 * choice in three registry values and checks that a typed period is in order.
 */
#include "mainwindow/uSearchDates.h"

#include "session/uMyRegistry.h"

#include <cmath>

QStringList SearchDatePresets() {
    return {QStringLiteral("Hoy"),
            QStringLiteral("Últimas 12 horas"),
            QStringLiteral("Últimas 24 horas"),
            QStringLiteral("Ayer"),
            QStringLiteral("Últimos 7 días"),
            QStringLiteral("Específica")};
}

std::optional<DateRange> SearchPresetRange(int preset, const QDateTime& now) {
    // Example: at 14:24 on day 45000 current is 45000.6, so "Hoy" is 45000–45000.6, "Últimas 12
    // horas" is 45000.1–45000.6 and "Ayer" is the whole day 44999–45000.
    const double current = ToDayCount(now);
    const double today = std::floor(current);
    switch (preset) {
    case 0:
        return DateRange{today, current};
    case 1:
        return DateRange{current - 0.5, current};
    case 2:
        return DateRange{current - 1, current};
    case 3:
        return DateRange{today - 1, today};
    case 4:
        return DateRange{current - 7, current};
    default:
        return std::nullopt;
    }
}

SearchChoice ReadSearchChoice() {
    return {ReadReg(RegValues::SearchFromDate), ReadReg(RegValues::SearchToDate),
            ReadReg(RegValues::SearchCombo)};
}

void SaveSearchChoice(const SearchChoice& choice) {
    WriteReg(RegValues::SearchFromDate, choice.from);
    WriteReg(RegValues::SearchToDate, choice.to);
    WriteReg(RegValues::SearchCombo, choice.preset);
}

QString SearchRangeError(double from, double to) {
    // A side holding NoDate is not compared, and equal dates pass, so only a start strictly after
    // the end gives the message.
    if (from == RegValues::NoDate || to == RegValues::NoDate || from <= to)
        return QString();
    return QStringLiteral("La fecha \"Desde\" debe ser anterior a la fecha \"Hasta\".");
}
