#pragma once
// The task list docked at the left of the main window. Sheet "Tareas": the
// tasks the main window hands in, or those of the window's own search
// (pending, or finished in a period), grouped by day and vehicle, with a
// "Libre" row for each day and vehicle without a task when the design asks.
// Sheet "Detalle de ruta": the reads and task events of the latest reading
// search with the distance travelled. The customer's design "FRF_INS_LIST"
// adds a panel above the tasks and, through its script functions, extra
// columns, hidden tasks, grouping, free rows and routes.

#include "platform/WinMessages.h"
#include "reports/uInspectorTasks.h"
#include "reports/vRuntimeFRF.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QRadioButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QWidget;

namespace qev::reports {

// What the task list sends to other windows; the real one posts window
// messages (without waiting) and publishes shared blocks.
class InspectorMessages {
public:
    virtual ~InspectorMessages() = default;
    // Publishes an XML text; its block number, 0 when it failed.
    virtual int shareXml(const QString& xml) = 0;
    virtual bool postToMapWindow(MessageId message, WParam wParam, LParam lParam) = 0;
    virtual bool postToMainWindow(MessageId message, WParam wParam, LParam lParam) = 0;
    static InspectorMessages& system();
};

// Hands the tasks a search found, or nothing when the call failed, to the
// window on the GUI thread.
using FoundTasks = std::function<void(std::optional<WebServiceGPS::ArrayOfRoute>)>;

// Hands a design read away from the window (nothing: none stored, or the
// call failed) to the window on the GUI thread.
using FoundDesign = std::function<void(std::optional<QString>)>;

// What the task list reaches outside itself.
struct InspectorSeams {
    // The tasks a search finds; false when the call failed. Called on a
    // worker. The service's SearchRoute when empty.
    std::function<bool(const WebServiceGPS::SearchGPSFilter&, WebServiceGPS::ArrayOfRoute&)>
        searchRoute;
    // Makes a search away from the window and hands its outcome to done;
    // done is never called once owner is gone. The main window's fetch (wait
    // cursor, retry box) is given here; when empty, searchRoute runs on a
    // worker of the shared pool.
    std::function<void(QObject& owner, const WebServiceGPS::SearchGPSFilter&, FoundTasks done)>
        fetchTasks;
    // Reads the window's design of key away from the window, as fetchTasks
    // searches; when empty, the design source (DesignSource::current()) is
    // read on a worker of the shared pool.
    std::function<void(QObject& owner, const QString& key, FoundDesign done)> fetchDesign;
    InspectorMessages* messages = nullptr; // the system's when null
    std::function<double()> today;         // local date as a day count; the clock when empty
    ToLocal toLocal;                       // the time-zone rules when empty
};

// Declares on report the script functions the task-list window answers (in
// the category given, for the designer's function list).
void DeclareTaskListFunctions(report::Report& report, const QString& category = QString());

class TfInspector : public TfRuntimeFRF {
    Q_OBJECT
public:
    using Seams = InspectorSeams;

    explicit TfInspector(QWidget* owner = nullptr, Seams seams = Seams());
    ~TfInspector() override;

    // Called by the main window.
    void AddPlates(const QStringList& plates);
    void SetSelectedPlate(const QString& plate);
    void SetTasks(const WebServiceGPS::ArrayOfRoute& tasks);
    void ShowRouteDetail(const WebServiceGPS::ArrayOfPlateTramaGPS& reads);
    void ClearRouteDetail();
    // While held, the task rows are rebuilt once, when released, however
    // many calls asked for them meanwhile (a large fleet's list is costly),
    // and a search of the window's own is started once released.
    void HoldTaskGrid(bool hold);
    // Releases the hold; the design of tasks handed in meanwhile is read away
    // from the window (see the seams) and loaded when it comes, their extra
    // texts are made in the next turn, then the rows and their model rows are
    // made on a worker and shown when they come back (OnTaskGridShown),
    // unless the grid was rebuilt since.
    void ReleaseTaskGridAway();

    // Raised to the main window; an empty one is not raised.
    std::function<void(const QString& placeText)> OnTaskFocused;
    std::function<void(const QString& taskId)> OnViewTask;
    std::function<void(qint64 timestamp)> OnGpsReadFocused;
    // A grid made away from the window is shown.
    std::function<void()> OnTaskGridShown;

    // The window's own work.
    // Starts a search away from the window (see the seams); its tasks are
    // stored when they come, and the grid is made again away from the window
    // whether it found any or failed (OnTaskGridShown). An answer is dropped
    // when tasks were stored (handed in) or another search was asked for
    // since.
    void SearchTasks();
    // True while a search's answer is awaited.
    bool searching() const { return searchesInFlight_ > 0; }
    void ReloadTaskGrid();
    void RebuildAdditionalColumns();
    void UpdatePeriodControls();
    // A period preset was chosen (radio buttons, combo): dates, search, rows.
    void ApplyPeriod();
    void ExpandAll();
    void CollapseAll();

    // What the window shows, for its callers and tests.
    const ArrayOfRouteWithAdditionalInfo& tasks() const { return tasks_; }
    const std::vector<TaskRow>& rows() const { return rows_; }
    QStandardItemModel* taskModel() const { return taskModel_; }
    QTreeView* taskView() const { return taskView_; }
    QStandardItemModel* routeModel() const { return routeModel_; }
    QTreeView* routeView() const { return routeView_; }
    QTabWidget* pageControl() const { return cxPageControl1_; }
    QWidget* routeSheet() const { return tsGPS_; }
    QWidget* topPanel() const { return pOnlyTasks_; }
    QCheckBox* onlySelectedPlate() const { return ckOnlySelectedPlate_; }
    QRadioButton* pendingTasks() const { return rbPendingTasks_; }
    QRadioButton* finishedTasks() const { return rbFinishedTasks_; }
    QComboBox* periods() const { return cbFinished_; }
    QDateEdit* fromEdit() const { return deFrom_; }
    QDateEdit* toEdit() const { return deTo_; }
    QLabel* routeLabel() const { return lbRoute_; }
    QLabel* totalDistance() const { return lbTotalDistance_; }
    const QStringList& hiddenTasks() const { return hidden_; }
    // The columns grouped, outermost first.
    const std::vector<int>& groupColumns() const { return groupColumns_; }
    // Focuses the task row of that identifier (free rows: none); false when
    // no row shows it.
    bool focusTask(const QString& taskId);
    // The focused task row, or null.
    const TaskRow* focusedRow() const;

    // Column numbers of the task grid. The first holds the tree and the
    // group rows' texts; it is never hidden nor grouped.
    enum TaskColumn {
        ColTree,
        ColDay,
        ColPlate,
        ColTime,
        ColId,
        ColPlace,
        ColDescription,
        ColFirstExtra
    };

protected:
    void LoadFRF() override {}
    std::optional<script::Value> UserFunction(const QString& upperName,
                                              const script::ValueList& args) override;
    std::optional<script::Value> GetValue(const QString& upperName) override;

private:
    struct TaskGridInput;
    struct TaskGrid;
    TaskGridInput taskGridInput() const;
    static std::shared_ptr<TaskGrid> MakeTaskGrid(const TaskGridInput& input);
    // Takes the grid's rows and model rows over, and focuses the task of
    // focusedId again; expand: opens its groups too (see expandTaskGroups).
    void showTaskGrid(TaskGrid& grid, bool expand, const QString& focusedId);
    // Empties the task model; its rows are deleted on a worker.
    void takeTaskRowsAway();
    // Opens every group, or with free rows only the groups that hold them.
    void expandTaskGroups(const std::vector<QStandardItem*>& freeGroups);
    WebServiceGPS::SearchGPSFilter taskFilter() const;
    // Starts the search asked for (while held, or just now).
    void startHeldSearch();
    // A search the user's action asked for, and the grid made again with its
    // answer.
    void searchAndReload();
    // The design for the tasks stored, and their extra texts.
    void loadDesignForTasks();
    // The grid due, made on a worker and shown when it comes.
    void makeTaskGridAway();
    void buildTasksSheet(QWidget* sheet);
    void buildRouteSheet(QWidget* sheet);
    void LoadTaskListDesign();
    // Loads a design read (nothing: the built-in one) and embeds its pages;
    // the two steps alone: the first answers whether a design was loaded.
    void showTaskListDesign(const std::optional<QString>& design);
    bool loadTaskListDesign(const std::optional<QString>& design);
    void embedTaskListDesign();
    void fetchTaskListDesign(FoundDesign done);
    // The period's dates for today (the combo's preset).
    void setPeriodDates();
    void StoreTasks(const WebServiceGPS::ArrayOfRoute& tasks);
    void AddAdditionalInfo();
    void releaseTasks();
    void taskFocusChanged();
    void viewFocusedTask();
    void routeFocusChanged();
    void groupBy(const QString& title);
    void calcRoute(double from, double to);
    void calcRoute2(int fromPlace, int toPlace);
    void selectPlateOnMap(const QString& plate);
    // Publishes the XML text and posts message to the map window with the
    // block's number as its second parameter (0 when it could not be made).
    void publishToMapWindow(MessageId message, WParam wParam, const std::function<QString()>& xml);
    double today() const;
    ToLocal toLocal() const;

    Seams seams_;
    ArrayOfRouteWithAdditionalInfo tasks_;
    std::vector<std::unique_ptr<LentObject>> lentTasks_;
    std::vector<TaskRow> rows_;
    QStringList plates_;
    QStringList hidden_;
    QString additionalTitles_;
    int additionalColumns_ = 0;
    bool addFreePlates_ = false;
    QString selectedPlate_;
    bool filling_ = false;
    bool gridHeld_ = false;
    bool gridDue_ = false;
    // Tasks were handed in while held: their design is loaded at the release.
    bool designDue_ = false;
    // Counted up at each read of the design away from the window: only the
    // latest read's design is loaded.
    quint64 designReads_ = 0;
    // Counted up at each rebuild and each store: work made away from the
    // window for an older count is dropped.
    quint64 gridGeneration_ = 0;
    quint64 tasksGeneration_ = 0;
    // A search asked for and not yet started: its filter, and the store
    // count it answers for.
    struct HeldSearch {
        WebServiceGPS::SearchGPSFilter filter;
        quint64 generation = 0;
    };
    std::optional<HeldSearch> heldSearch_;
    int searchesInFlight_ = 0;
    std::vector<int> groupColumns_{ColDay, ColPlate};
    int sortColumn_ = -1; // the column the user sorted by, or none
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;

    QTabWidget* cxPageControl1_ = nullptr;
    QWidget* tsTasks_ = nullptr;
    QWidget* tsGPS_ = nullptr;
    QWidget* pOnlyTasks_ = nullptr;
    QRadioButton* rbPendingTasks_ = nullptr;
    QRadioButton* rbFinishedTasks_ = nullptr;
    QComboBox* cbFinished_ = nullptr;
    QDateEdit* deFrom_ = nullptr;
    QDateEdit* deTo_ = nullptr;
    QLabel* lbYEl_ = nullptr;
    QCheckBox* ckOnlySelectedPlate_ = nullptr;
    QStandardItemModel* taskModel_ = nullptr;
    QTreeView* taskView_ = nullptr;
    QMenu* pmTasks_ = nullptr;
    QLabel* lbRoute_ = nullptr;
    QLabel* lbTotalDistance_ = nullptr;
    QStandardItemModel* routeModel_ = nullptr;
    QTreeView* routeView_ = nullptr;
};

} // namespace qev::reports
