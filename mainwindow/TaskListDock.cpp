/*
 * Keeps one report inspector window docked in a host widget, built on first Show and fed the
 * plates, selected plate, tasks and reads. Its task-focus, view and read-focus callbacks are
 * re-emitted as this object's signals. Every forwarding method checks the QPointer first, so it
 * does nothing when no window exists. Free deletes the window, and the next Show builds a fresh
 * one. Tasks always pass through handOver, so the grid is held while data arrives and then built
 * off the GUI thread.
 */
#include "mainwindow/TaskListDock.h"

#include "mainwindow/BackgroundFetch.h"
#include "reports/vInspector.h"

#include <QScopeGuard>
#include <QVBoxLayout>

TaskListDock::TaskListDock(QObject* parent) : QObject(parent) {}

TaskListDock::~TaskListDock() {
    Free();
}

qev::reports::TfInspector* TaskListDock::inspector() const {
    return inspector_;
}

void TaskListDock::Show(QWidget* host, const QStringList& plates, const QString& selectedPlate,
                        const WebServiceGPS::ArrayOfRoute& tasks,
                        const WebServiceGPS::ArrayOfPlateTramaGPS& reads) {
    // Only the first Show after construction or Free uses the arguments; later calls just show the
    // existing window.
    if (!inspector_) {
        qev::reports::InspectorSeams seams;
        // The window's searches and its design's read come back as the
        // program's other fetches do.
        seams.fetchTasks = [](QObject& owner, const WebServiceGPS::SearchGPSFilter& filter,
                              qev::reports::FoundTasks done) {
            FetchRoutes(owner, filter, std::move(done));
        };
        seams.fetchDesign = [](QObject& owner, const QString& key, qev::reports::FoundDesign done) {
            FetchDesign(owner, key, std::move(done));
        };
        auto* window = new qev::reports::TfInspector(nullptr, std::move(seams));
        inspector_ = window;
        window->OnTaskFocused = [this](const QString& place) { emit taskFocused(place); };
        window->OnViewTask = [this](const QString& id) { emit viewTask(id); };
        window->OnGpsReadFocused = [this](qint64 stamp) { emit gpsReadFocused(stamp); };
        // Empty plates are dropped before they reach the window's plate list.
        QStringList nonEmpty;
        for (const QString& plate : plates)
            if (!plate.isEmpty())
                nonEmpty.append(plate);
        window->AddPlates(nonEmpty);
        handOver(*window, [&] {
            window->SetSelectedPlate(selectedPlate);
            window->SetTasks(tasks);
        });
        window->ShowRouteDetail(reads);
        // With a null host the window is never reparented and stays a top-level window.
        if (host) {
            if (!host->layout()) {
                auto* layout = new QVBoxLayout(host);
                layout->setContentsMargins(0, 0, 0, 0);
            }
            // Reparenting as Qt::Widget makes the window a child widget rather than a separate
            // window.
            window->setParent(host, Qt::Widget);
            host->layout()->addWidget(window);
        }
    }
    inspector_->show();
}

void TaskListDock::Free() {
    if (!inspector_)
        return;
    inspector_->hide();
    delete inspector_.data();
    inspector_ = nullptr;
}

void TaskListDock::SetSelectedPlate(const QString& plate) {
    if (inspector_)
        inspector_->SetSelectedPlate(plate);
}

void TaskListDock::SetTasks(const WebServiceGPS::ArrayOfRoute& tasks) {
    if (inspector_)
        handOver(*inspector_, [&] { inspector_->SetTasks(tasks); });
}

void TaskListDock::handOver(qev::reports::TfInspector& window, const std::function<void()>& give) {
    // The rows are made once, for what is handed in, on a worker: a large
    // fleet's list is not made on the GUI thread (nor is the window's own
    // search waited for there).
    window.HoldTaskGrid(true);
    // If give throws, the guard lifts the hold without building the grid away; on a normal return
    // ReleaseTaskGridAway ends the hold instead.
    auto release = qScopeGuard([&window] { window.HoldTaskGrid(false); });
    give();
    release.dismiss();
    window.ReleaseTaskGridAway();
}

void TaskListDock::ShowRouteDetail(const WebServiceGPS::ArrayOfPlateTramaGPS& reads) {
    if (inspector_)
        inspector_->ShowRouteDetail(reads);
}

void TaskListDock::ClearRouteDetail() {
    if (inspector_)
        inspector_->ClearRouteDetail();
}
