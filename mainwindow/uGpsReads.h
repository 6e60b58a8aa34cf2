#pragma once
// The rules of the GPS-read history that need no window: the periods the
// three searches ask for, the range label, the page calls that draw a
// vehicle's reads (with their numbering and popups), the date text of a read
// created by hand, and the state of the read-creation mode.

#include "webservice/WebServiceGPS.h"
#include "webservice/uTimeZoneRule.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// A searched period: local day counts and the label the range shows (empty:
// the dates are shown).
struct ReadsPeriod {
    double from = 0;
    double to = 0;
    QString label;
};

// "Lecturas GPS de hoy": today 00:00 to tomorrow 00:00 less 1e-7 day, so the
// last minute on the wire is 23:59 of today. Label "Hoy".
ReadsPeriod TodayReadsPeriod(const QDate& today);
// A chosen day: 00:00 to the next day's 00:00. Label "día " + the short date.
ReadsPeriod DayReadsPeriod(const QDate& day);
// The filter of one vehicle over a period (dates as the wire wants them).
WebServiceGPS::SearchGPSFilter ReadsFilter(const QString& plate, const ReadsPeriod& period);

// The range label's caption and hint after a search.
struct RangeText {
    QString caption;
    QString hint;
};
// With a label: " label " and the label. Without: the short dates framed by
// "desde" and "hasta" (two blanks around), the hint with date and time.
RangeText ReadsRangeText(const QString& label, double from, double to);

// The numbers of a vehicle's reads, in their order: start and stop reads
// count on their own ("Inicio/Parada N"), plain reads on theirs ("Lectura GPS
// N"), each from 1.
std::vector<int> GpsReadNumbers(const std::vector<WebServiceGPS::msgGps>& reads);

// The popup of one read of a vehicle, numbered number; rules: the zone to
// show its time in (the current one when null). Every server text in it is
// escaped.
QString GpsReadPopup(const QString& plate, const WebServiceGPS::msgGps& read, int number,
                     const qev::TimeZoneRuleSource* rules = nullptr);

// The reads of one vehicle as page calls that draw them in their order,
// sliceReads reads per call (addGPSReads); picturesFolder: the icons folder.
// The popups are made when the page asks for one (GpsReadPopup).
QStringList GpsReadTrackCalls(const WebServiceGPS::PlateTramaGPS& vehicle,
                              const QString& picturesFolder, qsizetype sliceReads);

// A read counts as shown only from two reads on: one read alone is "no reads".
bool HasTrack(const WebServiceGPS::ArrayOfPlateTramaGPS& result);

// The date of a read sent with AddTrama: the local time turned into UTC,
// written "yyyymmddThhmmss" (20160913T081500).
QString TramaDateText(double localDateTime, const qev::TimeZoneRuleSource* rules = nullptr);

// One read made in the creation mode.
struct ManualRead {
    QString plate;
    WebServiceGPS::GPSVehicleStatus status = WebServiceGPS::GPSVehicleStatus::GPSVSNone;
    double time = 0; // local day count
    float latitude = 0;
    float longitude = 0;
    float speed = 0;
    float distance = 0;
};

// The read-creation mode: a clock that advances with each click, the first
// read of a trip marked as a start, and on switching off a stop read two
// minutes after the last one, at its place. The stop read goes to the
// vehicle the trip's reads were made for, even when another one has been
// selected since.
class ManualReadsMode {
public:
    bool isOn() const { return on_; }
    // Switching on with the answer to the start-time question: a readable
    // date starts a new trip at that time and gives true; otherwise the clock
    // is set to now, the trip goes on, and false asks for the date message.
    bool switchOn(const std::optional<double>& startTime, double now);
    // A click: the clock advances by minutes; with a plate, the read to send.
    // The first-read mark is spent either way.
    std::optional<ManualRead> click(const QString& plate, double latitude, double longitude,
                                    double speed, double distance, int minutes);
    // Switching off: the stop read to send, when the trip has a read.
    std::optional<ManualRead> switchOff();

    double clock() const { return clock_; }

private:
    bool on_ = false;
    double clock_ = 0;
    bool firstPending_ = true;
    std::optional<ManualRead> last_;
};
