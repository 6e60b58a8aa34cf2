#pragma once
// The task list's rows without its widgets: which tasks are shown, the free
// rows ("Libre") for each day and vehicle without a task, the route detail of
// a reading search, the period presets and the time texts.
//
// Dates are day counts (days since 30 December 1899, the time of day as the
// fraction); toLocal turns a UTC day count into local time (the program's
// time-zone rules unless a test gives its own).

#include "webservice/WebServiceGPS.h"
#include "webservice/uTypeConv.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace qev::reports {

using ToLocal = std::function<double(double utc)>;
// The program's UTC-to-local conversion.
ToLocal SystemToLocal();

inline const QString kFreeRowText = QStringLiteral("Libre");
inline const QString kUnassignedPlate = QStringLiteral("Sin asignar");
// The grids' null date: a row without a time.
inline constexpr double kNullDate = -700000.0;

struct TaskRow {
    QString id;      // empty for a free row
    QString plate;   // the task's plate or "Sin asignar"
    QString dayText; // dd/MM/yyyy of the local date
    double day = 0;  // the local date's day (whole day count)
    double time = 0; // the local date and time; kNullDate for a free row
    QString place;   // the place's description, or "Libre"
    QString description;
    QStringList additional; // one text per additional column (missing ones empty)
    bool isFree() const { return id.isEmpty() && place == kFreeRowText; }
};

struct TaskRowsInput {
    const ArrayOfRouteWithAdditionalInfo* tasks = nullptr;
    QStringList plates;    // the fleet's plates (for free rows)
    QStringList hidden;    // identifiers in upper case
    QString selectedPlate; // the main window's vehicle
    bool onlySelectedPlate = false;
    bool addFreePlates = false;
    int additionalColumns = 0;
};

// The rows of the task grid, tasks in stored order and then the free rows.
std::vector<TaskRow> BuildTaskRows(const TaskRowsInput& input, const ToLocal& toLocal);

// "HH:mm" of a date and time; nothing for 0 and for the null date.
QString TaskTimeText(double value);

// The route-detail sheet of a reading search.
struct RouteRow {
    std::optional<qint64> timestamp; // reads only; task events have none
    QString plate;
    double time = 0; // local
    int status = 0;  // 0: none
    QString statusText;
    double latitude = 0;
    double longitude = 0;
};
struct RouteDetail {
    std::vector<RouteRow> rows;
    QString label;        // "Lecturas encontradas" and the period shown
    double distance = 0;  // every read's distance, every vehicle
    QString distanceText; // "12,5 km."
};
RouteDetail BuildRouteDetail(const WebServiceGPS::ArrayOfPlateTramaGPS& reads, double now,
                             const ToLocal& toLocal);

// The period presets of finished tasks, in list order.
QStringList FinishedPeriods();
// The index of "entre fechas": the dates are typed by the user.
inline constexpr int kBetweenDatesPeriod = 5;
// The start of a preset period that ends with today (today: the local date
// as a whole day count); nothing for "entre fechas".
std::optional<double> PeriodStart(int period, double today);
// The end of today: today's date plus one day minus a ten-millionth of a day.
double EndOfDay(double today);

// The separate map window's messages.
inline constexpr int kSelectPlateMessage = 1035;  // WM_USER + 11
inline constexpr int kCalcRouteMapMessage = 1046; // WM_USER + 22
// The shared text of a plate to select on the separate map window: a TString
// holding it in aString, as the XML text of a data object (RemotableToXML).
QString SelectPlateXml(const QString& plate);
// A route request's moments: equal ones become two minutes around them.
std::pair<double, double> RouteRequestMoments(double from, double to);

} // namespace qev::reports
