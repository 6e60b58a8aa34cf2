/*
 * Turns a vehicle's GPS reads into what the history page and its popups show, and keeps the clock
 * of the mode that creates reads by hand. Periods are local day counts: ReadsFilter sends them
 * with the plate, and ReadsRangeText turns them back into readable dates through Reading.
 * GpsReadNumbers gives each read the number its popup shows, GpsReadPopup builds that popup, and
 * GpsReadTrackCalls cuts the reads into page calls of a fixed size. ManualReadsMode is switched on
 * before its clicks and off at the end: switchOn sets the clock, each click advances it, and
 * switchOff produces the stop read from the last click.
 */
#include "mainwindow/uGpsReads.h"

#include "mainwindow/PageCalls.h"
#include "mainwindow/PageText.h"
#include "mainwindow/uVehicles.h"
#include "platform/DayCount.h"
#include "platform/NumberText.h"
#include "webservice/uGPSWS.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ws = WebServiceGPS;

namespace {

// Today's search ends a hair before midnight: 23:59 is the last minute sent.
constexpr double kBeforeMidnight = 1e-7;
// A minute as a day fraction.
constexpr double kMinute = 1.0 / (24 * 60);

// Used for the range caption and the day label.
const QString kShortDate = QStringLiteral("dd/MM/yyyy");
// Used for the range hint, which carries times as well as dates.
const QString kDateAndTime = QStringLiteral("dd/MM/yyyy hh:mm:ss");

// A local day count as the clock reading it stands for.
QDateTime Reading(double dayCount) {
    // Goes through the service's date type to turn a day count into a QDateTime.
    return ws::TXSDateTime::fromDayCount(dayCount).toQDateTime();
}

// Decimals as the user reads them: at most `decimals`, trailing zeros and
// point dropped, the locale's decimal separator.
QString UserNumber(double value, int decimals) {
    // NaN or infinity shows as 0 instead of the text QString::number would give for it.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // QString::number with 'f' writes a '.' point and no group separators, so replacing '.' only
    // touches the decimal point. Example: 3.14159 with 3 decimals is written "3.142" before
    // trimming.
    return qev::TrimFixedDecimals(QString::number(value, 'f', decimals))
        .replace(QLatin1Char('.'), QLocale().decimalPoint());
}

QString Caption(const QString& caption) {
    return QStringLiteral("<strong>") + caption + QStringLiteral("</strong>");
}

// Start and stop reads show only the plate and the time. The plate is escaped, and the time is
// inserted as built.
QString StartStopPopup(int number, const QString& plate, const QString& time) {
    return QStringLiteral("<html><body><p class='popupFont'><strong>Inicio/Parada ") +
           QString::number(number) + QStringLiteral("</strong><br /><br />") +
           Caption(QStringLiteral("Matrícula:")) + QLatin1Char(' ') + HtmlEscape(plate) +
           QStringLiteral("<br />") + Caption(QStringLiteral("Fecha: ")) + QLatin1Char(' ') + time +
           QStringLiteral("</body></html>");
}

QString PlainReadPopup(int number, const QString& plate, const QString& time,
                       const ws::msgGps& read) {
    // Speed is rounded to whole km/h before formatting, so 54.6 shows as 55. Distance keeps up to
    // three decimals.
    QString html =
        QStringLiteral("<html><body><p class='popupFont'><font color='gray'><strong>Lectura GPS ") +
        QString::number(number) +
        QStringLiteral("</strong><br /><br /></font><font color='black'>") +
        Caption(QStringLiteral("Matrícula:")) + QLatin1Char(' ') + HtmlEscape(plate) +
        QStringLiteral("<br />") + Caption(QStringLiteral("Fecha: ")) + QLatin1Char(' ') + time +
        QStringLiteral("<br />") + Caption(QStringLiteral("Velocidad:")) + QLatin1Char(' ') +
        UserNumber(std::round(read.Speed), 0) + QStringLiteral(" km/h<br />") +
        Caption(QStringLiteral("Distancia:")) + QLatin1Char(' ') + UserNumber(read.Distance, 3) +
        QStringLiteral(" km</font><br />");
    // One line per OBD2 metric, in the order received. Both the caption and the value are escaped.
    for (const ws::OBD2Metric& metric : read.ODB2Detail)
        html += QStringLiteral("<font color='black'><strong>") +
                HtmlEscape(ObdFieldCaption(metric.MetricType)) +
                QStringLiteral("</strong></font><font color='gray'>") +
                HtmlEscape(metric.MetricValue) + QStringLiteral("<br /></font>");
    return html + QStringLiteral("</p></body></html>");
}

} // namespace

ReadsPeriod TodayReadsPeriod(const QDate& today) {
    const double start = qev::DayCountOfDate(today);
    // The end falls 1e-7 of a day, under a hundredth of a second, before the next midnight.
    return {start, start + 1 - kBeforeMidnight, QStringLiteral("Hoy")};
}

ReadsPeriod DayReadsPeriod(const QDate& day) {
    const double start = qev::DayCountOfDate(day);
    // Unlike today's period, this one ends exactly at the next midnight.
    return {start, start + 1, QStringLiteral("día ") + day.toString(kShortDate)};
}

ws::SearchGPSFilter ReadsFilter(const QString& plate, const ReadsPeriod& period) {
    ws::SearchGPSFilter filter = SearchGPSFilterCreate();
    AddPlate(filter, plate);
    SetFromDateTime(filter, period.from);
    SetToDateTime(filter, period.to);
    return filter;
}

RangeText ReadsRangeText(const QString& label, double from, double to) {
    // A label replaces the dates in both the caption and the hint.
    if (!label.isEmpty())
        return {QLatin1Char(' ') + label + QLatin1Char(' '), label};
    const auto words = [](const QString& f, const QString& t) {
        return QStringLiteral("desde ") + f + QStringLiteral(" hasta ") + t;
    };
    // The caption shows dates only and the hint shows dates and times. Both convert the day counts
    // with Reading.
    return {QStringLiteral("  ") +
                words(Reading(from).toString(kShortDate), Reading(to).toString(kShortDate)) +
                QStringLiteral("  "),
            words(Reading(from).toString(kDateAndTime), Reading(to).toString(kDateAndTime))};
}

std::vector<int> GpsReadNumbers(const std::vector<ws::msgGps>& reads) {
    std::vector<int> numbers(reads.size());
    int startStops = 0;
    int plainReads = 0;
    // There are two independent counters, and any status other than GPSVSNone counts as a start or
    // stop. Example: reads plain, start, plain, stop are numbered 1, 1, 2, 2.
    for (std::size_t i = 0; i < reads.size(); ++i)
        numbers[i] =
            reads[i].vehicleStatus != ws::GPSVehicleStatus::GPSVSNone ? ++startStops : ++plainReads;
    return numbers;
}

QString GpsReadPopup(const QString& plate, const ws::msgGps& read, int number,
                     const qev::TimeZoneRuleSource* rules) {
    const QString time = LocalDateText(read.dateGPS, rules);
    // The status picks the template. The number must come from GpsReadNumbers for the same read,
    // since the two templates count separately.
    return read.vehicleStatus != ws::GPSVehicleStatus::GPSVSNone
               ? StartStopPopup(number, plate, time)
               : PlainReadPopup(number, plate, time, read);
}

QStringList GpsReadTrackCalls(const ws::PlateTramaGPS& vehicle, const QString& picturesFolder,
                              qsizetype sliceReads) {
    // The pictures by index: plain, start, stop.
    const QStringList pictures{picturesFolder + QStringLiteral("marker_rounded_light_blue.png"),
                               picturesFolder + QStringLiteral("nav_right_green.png"),
                               picturesFolder + QStringLiteral("stop.png")};
    // Any status that is neither none nor started gets the stop picture.
    const auto pictureOf = [](ws::GPSVehicleStatus status) {
        return status == ws::GPSVehicleStatus::GPSVSNone      ? 0
               : status == ws::GPSVehicleStatus::GPSVSStarted ? 1
                                                              : 2;
    };
    const std::vector<ws::msgGps>& reads = vehicle.trama;
    // A slice size under 1 is taken as 1, so the loop always advances.
    const std::size_t slice = std::size_t(std::max<qsizetype>(1, sliceReads));
    std::vector<PageCalls::TrackRead> track;
    track.reserve(std::min(slice, reads.size()));
    QStringList calls;
    // Example: 250 reads with a slice of 100 give three calls whose starting indexes are 0, 100
    // and 200. The last call holds 50 reads.
    for (std::size_t begin = 0; begin < reads.size(); begin += slice) {
        const std::size_t end = std::min(reads.size(), begin + slice);
        // The buffer is reused between slices and cleared each time.
        track.clear();
        for (std::size_t i = begin; i < end; ++i)
            track.push_back({reads[i].Longitude, reads[i].Latitude, reads[i].Timestamp,
                             pictureOf(reads[i].vehicleStatus)});
        calls << PageCalls::addGPSReads(vehicle.Plate, pictures, qsizetype(begin), track);
    }
    return calls;
}

bool HasTrack(const ws::ArrayOfPlateTramaGPS& result) {
    // Only the first vehicle of the result is looked at.
    return !result.empty() && result.front().trama.size() >= 2;
}

QString TramaDateText(double localDateTime, const qev::TimeZoneRuleSource* rules) {
    // Without rules, the conversion uses the overload that takes no rule source.
    const double utc = rules ? qev::LocalDateTimeToUTC(localDateTime, *rules)
                             : qev::LocalDateTimeToUTC(localDateTime);
    return Reading(utc).toString(QStringLiteral("yyyyMMdd'T'hhmmss"));
}

bool ManualReadsMode::switchOn(const std::optional<double>& startTime, double now) {
    on_ = true;
    // Without a start time, the clock jumps to now but the first-read mark and the last read are
    // kept, so the next click continues the earlier trip.
    if (!startTime) {
        clock_ = now;
        return false;
    }
    clock_ = *startTime;
    // A new trip: the next click is marked as a start, and any earlier last read is dropped, so
    // switching off before a click sends no stop.
    firstPending_ = true;
    last_.reset();
    return true;
}

std::optional<ManualRead> ManualReadsMode::click(const QString& plate, double latitude,
                                                 double longitude, double speed, double distance,
                                                 int minutes) {
    // The clock moves even when no read is made. Example: 5 minutes adds 5/1440 of a day.
    clock_ += minutes * kMinute;
    std::optional<ManualRead> read;
    if (!plate.isEmpty()) {
        read = ManualRead{plate,
                          firstPending_ ? ws::GPSVehicleStatus::GPSVSStarted
                                        : ws::GPSVehicleStatus::GPSVSNone,
                          clock_,
                          float(latitude),
                          float(longitude),
                          float(speed),
                          float(distance)};
        last_ = read;
    }
    // Cleared even without a plate, so a click with no vehicle uses up the start mark.
    firstPending_ = false;
    return read;
}

std::optional<ManualRead> ManualReadsMode::switchOff() {
    on_ = false;
    // There is nothing to stop while the trip has no read.
    if (!last_)
        return std::nullopt;
    clock_ += 2 * kMinute;
    // Copied from the last read, which keeps its plate, position and distance. Only the status,
    // time and speed change.
    ManualRead stop = *last_;
    stop.status = ws::GPSVehicleStatus::GPSVSStopped;
    stop.time = clock_;
    stop.speed = 0;
    return stop;
}
