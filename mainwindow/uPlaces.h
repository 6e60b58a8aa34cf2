#pragma once
// The rules of the place layer that need no window: how the pending tasks at
// a place are counted, which picture tells their state, the place's marker
// popup and the texts of task entries in the popup menus.

#include "webservice/WebServiceGPS.h"

#include <QHash>
#include <QString>

// The pending tasks sent to one place.
struct TaskCounts {
    int ofPlate = 0;    // assigned to the selected vehicle
    int assigned = 0;   // with a plate (the selected vehicle's included)
    int unassigned = 0; // without a plate
};

// Counts the tasks of one place by a scan of every pending task.
TaskCounts CountTasksAtDestination(const WebServiceGPS::ArrayOfRoute& tasks, const QString& plate,
                                   int placeId);

// The same counts for every place at once, made in one pass over the tasks,
// so drawing thousands of places does not scan the tasks once per place.
class TaskCountIndex {
public:
    TaskCountIndex(const WebServiceGPS::ArrayOfRoute& tasks, const QString& plate);
    TaskCounts at(int placeId) const { return counts_.value(placeId); }

private:
    QHash<int, TaskCounts> counts_;
};

// The picture of a place on the map, by the state of its tasks
// ("gps_lugar....png"); the menus use the same names ending in ".bmp".
QString PlaceIconFile(const TaskCounts& counts);
QString PlaceMenuPicture(const TaskCounts& counts);

// The popup of a place's marker: its description in bold over its
// observation in grey, both as text (never markup).
QString PlacePopupHtml(const WebServiceGPS::Destination& place);

// A folder as the page wants it: every backslash a slash.
QString PageFolder(const QString& folder);

// A task's description as a menu hint: longer than 102 characters, it is
// cut to its first 100 and "..." follows.
QString TaskMenuHint(const QString& description);
// When a task is pending, in local time as "dd/MM/yyyy hh:mm"; empty without a date.
QString TaskMenuDate(const WebServiceGPS::Route& task);

// The local clock reading now as a day count (dates are turned into UTC
// from it by the zone rules).
double LocalNowDayCount();
