#include "reports/uInspectorTasks.h"

#include "reports/uDateDiffToStr.h"
#include "webservice/uGPSWS.h"
#include "webservice/uRemotable.h"
#include "webservice/uTimeZoneRule.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTime>
#include <cmath>
#include <memory>
#include <utility>

namespace qev::reports {

namespace {

constexpr qint64 kMsecsPerDay = 86'400'000;

// The wall-clock date and time of a local day count (to the millisecond),
// worked out by plain arithmetic: a list of thousands of tasks does not ask
// the system's local-time conversion for each.
std::pair<QDate, QTime> WallClock(double value) {
    const double whole = std::floor(value);
    const qint64 msecs = std::llround((value - whole) * double(kMsecsPerDay));
    return {DateOfDayCount(whole + double(msecs / kMsecsPerDay)),
            QTime::fromMSecsSinceStartOfDay(int(msecs % kMsecsPerDay))};
}

QString DayText(double value) {
    return WallClock(value).first.toString(QStringLiteral("dd/MM/yyyy"));
}

QString PairKey(const QString& dayText, const QString& plate) {
    return dayText + QLatin1Char('|') + plate;
}

// The local day count of a date, 0 when there is none.
double LocalOf(const std::optional<WebServiceGPS::TXSDateTime>& utc, const ToLocal& toLocal) {
    return utc ? toLocal(utc->toDayCount()) : 0;
}

} // namespace

ToLocal SystemToLocal() {
    // The zone's rules are looked up once per year for the whole list, not
    // once per date.
    auto rules = std::make_shared<const MemoTimeZoneRules>(currentTimeZoneRules());
    return [rules](double utc) { return UTCToLocalDateTime(utc, *rules); };
}

std::vector<TaskRow> BuildTaskRows(const TaskRowsInput& input, const ToLocal& toLocal) {
    std::vector<TaskRow> rows;
    if (!input.tasks)
        return rows;
    // Every day of the tasks, hidden ones included, with every plate.
    QStringList days;
    for (const auto& task : *input.tasks) {
        const QString day = DayText(LocalOf(task.DatePending, toLocal));
        if (!days.contains(day))
            days.append(day);
    }
    // Each task takes its day and vehicle off the free pairs: counted here
    // and skipped below, so a large fleet's list stays linear.
    QHash<QString, int> taken;

    const bool filterPlate = input.onlySelectedPlate && !input.selectedPlate.isEmpty();
    for (const auto& task : *input.tasks) {
        if (input.hidden.contains(task.Id.toUpper()))
            continue;
        // Tasks without a vehicle stay in a filtered list: nobody has them yet.
        if (filterPlate && !task.Plate.isEmpty() && task.Plate != input.selectedPlate)
            continue;
        TaskRow row;
        row.id = task.Id;
        row.plate = task.Plate.isEmpty() ? kUnassignedPlate : task.Plate;
        row.time = LocalOf(task.DatePending, toLocal);
        row.day = std::floor(row.time);
        row.dayText = DayText(row.time);
        row.place = task.destination_ ? task.destination_->Description : QString();
        row.description = task.Description;
        for (int c = 0; c < input.additionalColumns; ++c)
            row.additional.append(
                c < int(task.additionalInfo.size()) ? task.additionalInfo[size_t(c)] : QString());
        ++taken[PairKey(row.dayText, row.plate)];
        rows.push_back(std::move(row));
    }
    if (!input.addFreePlates)
        return rows;
    // The free pairs in day order, then plate order.
    for (const QString& day : days) {
        const double dayCount =
            DayCountOfDate(QDate::fromString(day, QStringLiteral("dd/MM/yyyy")));
        for (const QString& plate : input.plates) {
            if (const auto found = taken.find(PairKey(day, plate));
                found != taken.end() && *found > 0) {
                --*found;
                continue;
            }
            TaskRow row;
            row.dayText = day;
            row.plate = plate;
            row.day = dayCount;
            row.time = kNullDate;
            row.place = kFreeRowText;
            row.additional = QStringList(input.additionalColumns, QString());
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

QString TaskTimeText(double value) {
    if (value == 0 || value == kNullDate)
        return QString();
    return WallClock(value).second.toString(QStringLiteral("HH:mm"));
}

RouteDetail BuildRouteDetail(const WebServiceGPS::ArrayOfPlateTramaGPS& reads, double now,
                             const ToLocal& toLocal) {
    RouteDetail detail;
    // The period covers the reads shown of every vehicle, as the distance does.
    double first = now + 300;
    double last = 0;
    for (const auto& vehicle : reads) {
        for (const auto& event : vehicle.Details_) {
            RouteRow row;
            row.plate = vehicle.Plate;
            row.time = LocalOf(event.ActivateDate, toLocal);
            switch (int(event.Action_)) {
            case 1:
                row.status = 6;
                break;
            case 2:
                row.status = 5;
                break;
            case 3:
                row.status = 3;
                break;
            case 4:
                row.status = 4;
                break;
            default:
                row.status = 0;
                break;
            }
            row.statusText = ActionText(event) + QStringLiteral(" - ") + event.textMessage;
            detail.rows.push_back(std::move(row));
        }
        for (const auto& read : vehicle.trama) {
            detail.distance += double(read.Distance);
            if (int(read.vehicleStatus) == 0)
                continue;
            RouteRow row;
            row.timestamp = read.Timestamp;
            row.plate = vehicle.Plate;
            row.time = LocalOf(read.dateGPS, toLocal);
            row.status = int(read.vehicleStatus);
            row.statusText = VehicleStatusText(read);
            row.latitude = double(read.Latitude);
            row.longitude = double(read.Longitude);
            first = std::min(first, row.time);
            last = std::max(last, row.time);
            detail.rows.push_back(std::move(row));
        }
    }
    detail.label = QStringLiteral("Lecturas encontradas");
    if (std::floor(first) != std::floor(last)) {
        if (first > 0 && first < now + 200)
            detail.label += QStringLiteral(" desde: ") + DayText(first);
        if (last > 0)
            detail.label += QStringLiteral(" hasta: ") + DayText(last);
    } else {
        detail.label += QStringLiteral(" del día ") + DayText(last);
    }
    // "0.#": one decimal at most, with no digit grouping.
    QLocale spanish(QLocale::Spanish);
    spanish.setNumberOptions(QLocale::OmitGroupSeparator);
    QString number = spanish.toString(detail.distance, 'f', 1);
    if (number.endsWith(QStringLiteral(",0")))
        number.chop(2);
    detail.distanceText = number + QStringLiteral(" km.");
    return detail;
}

QStringList FinishedPeriods() {
    return {QStringLiteral("última semana"), QStringLiteral("últimas 2 semanas"),
            QStringLiteral("último mes"),    QStringLiteral("últimos 2 meses"),
            QStringLiteral("último año"),    QStringLiteral("entre fechas")};
}

std::optional<double> PeriodStart(int period, double today) {
    switch (period) {
    case 0:
        return today - 7;
    case 1:
        return today - 14;
    case 2:
        return TFechaDiff::AddMonths(-1, today);
    case 3:
        return TFechaDiff::AddMonths(-2, today);
    case 4:
        return TFechaDiff::AddYears(-1, today);
    default:
        return std::nullopt;
    }
}

double EndOfDay(double today) {
    return today + 1 - 0.0000001;
}

namespace {

// The data object that carries one text to the map window: its one optional
// element aString, written as any data object is (RemotableToXML).
struct TString {
    QString aString;
    bool operator==(const TString&) const = default;
};

namespace wsm = WebServiceGPS;

const wsm::FieldInfo kTStringFields[] = {
    {"aString", "aString", wsm::FieldKind::Text, true, nullptr, nullptr, nullptr,
     [](void* o) -> void* { return &static_cast<TString*>(o)->aString; }},
};

const wsm::ClassInfo kTStringClass = {"TString",
                                      wsm::ClassRole::Data,
                                      kTStringFields,
                                      &wsm::ClassOps<TString>::create,
                                      &wsm::ClassOps<TString>::destroy,
                                      &wsm::ClassOps<TString>::copy,
                                      &wsm::ClassOps<TString>::equal,
                                      &wsm::ClassOps<TString>::optionalValue,
                                      &wsm::ClassOps<TString>::optionalEmplace,
                                      &wsm::ClassOps<TString>::optionalReset};

} // namespace

QString SelectPlateXml(const QString& plate) {
    const TString text{plate};
    return qev::RemotableToXML(kTStringClass, &text);
}

std::pair<double, double> RouteRequestMoments(double from, double to) {
    if (from == to)
        return {from - 1.0 / 1440, to + 1.0 / 1440};
    return {from, to};
}

} // namespace qev::reports
