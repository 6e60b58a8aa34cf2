#pragma once
// The task-list window docked in the main window's left panel: made on first
// use, fed with the fleet, the selected vehicle and the pending tasks, and
// made again when its design changes. Its events come out as signals so that
// the places and reads layers can answer them.

#include "webservice/WebServiceGPS.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QWidget;

namespace qev::reports {
class TfInspector;
}

class TaskListDock : public QObject {
    Q_OBJECT
public:
    explicit TaskListDock(QObject* parent = nullptr);
    ~TaskListDock() override;

    // The window while it exists.
    qev::reports::TfInspector* inspector() const;

    // Shows the window in host, making and feeding it when there is none.
    void Show(QWidget* host, const QStringList& plates, const QString& selectedPlate,
              const WebServiceGPS::ArrayOfRoute& tasks,
              const WebServiceGPS::ArrayOfPlateTramaGPS& reads = {});
    // Hides and frees the window (its design changed); the next Show makes
    // a new one.
    void Free();
    // What the main window tells an existing window; nothing without one.
    void SetSelectedPlate(const QString& plate);
    void SetTasks(const WebServiceGPS::ArrayOfRoute& tasks);
    void ShowRouteDetail(const WebServiceGPS::ArrayOfPlateTramaGPS& reads);
    void ClearRouteDetail();

signals:
    // A task row was focused: the text of its place ("Libre" for a free row).
    void taskFocused(const QString& placeText);
    // The user asked to see a task (empty identifier: a free row).
    void viewTask(const QString& taskId);
    // A read of the route sheet was focused.
    void gpsReadFocused(qint64 timestamp);

private:
    // Calls give with the window's grid held, then has the grid made away
    // from the window.
    static void handOver(qev::reports::TfInspector& window, const std::function<void()>& give);

    QPointer<qev::reports::TfInspector> inspector_;
};
