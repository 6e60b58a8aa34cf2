/*
 * Runs the inspector window: a tab of tasks, which the customer's task-list design extends, and a
 * route tab shown only while a route detail is present. Tasks arrive from the main window through
 * SetTasks or from a server search. StoreTasks keeps them and lends them to the design's scripts,
 * and the task grid is built from them. The grid can be built on the window thread
 * (ReloadTaskGrid) or on a worker in later turns (makeTaskGridAway). Generation counters for
 * tasks, searches, grids and design reads make late answers give way to newer ones. HoldTaskGrid
 * and ReleaseTaskGridAway defer the design, the search and the grid while the window is being
 * handed its tasks.
 */
#include "reports/vInspector.h"

#include "platform/GuiThread.h"
#include "platform/WorkerPool.h"
#include "reports/uDateDiffToStr.h"
#include "session/uGridSetup.h"
#include "session/uMessaging.h"
#include "session/uSkinWidgets.h"
#include "webservice/uGPSWS.h"
#include "webservice/uRemotable.h"
#include "webservice/uScriptModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace qev::reports {

namespace {

// The server setting that holds the task list's design.
const QString kTaskListDesignKey = QStringLiteral("FRF_INS_LIST");

// Where a row of the task model comes from: its index in rows_ (group rows -1).
constexpr int kRowIndexRole = Qt::UserRole + 1;
// The read timestamp of a route row.
constexpr int kTimestampRole = Qt::UserRole + 2;
// The message that CalcRoute2 posts to the main window, with the two places as wParam and lParam.
constexpr MessageId kCalcRouteMessage = WM_USER + 22;

// The messages sent when no test messages are given: the XML goes to a shared block, and the posts
// go to the map or main window.
class SystemMessages : public InspectorMessages {
public:
    int shareXml(const QString& xml) override { return ShareXml(xml); }
    bool postToMapWindow(MessageId message, WParam wParam, LParam lParam) override {
        return SendToMapWindow(message, wParam, lParam, false);
    }
    bool postToMainWindow(MessageId message, WParam wParam, LParam lParam) override {
        return SendToMainWindow(message, wParam, lParam, false);
    }
};

// The status pictures of the route sheet: one colour per status value.
QIcon StatusIcon(int status) {
    // Index 0 is transparent and never drawn: only statuses 1 to 6 get a picture.
    static const QColor colours[] = {Qt::transparent,          QColor(0x2e, 0x9e, 0x3a),
                                     QColor(0xd0, 0x3a, 0x2e), QColor(0x2e, 0x6f, 0xd0),
                                     QColor(0xe0, 0x9a, 0x1a), QColor(0x8a, 0x4f, 0xc0),
                                     QColor(0x20, 0xa0, 0xa0)};
    // Out of range, the status gets no picture at all.
    if (status <= 0 || status > 6)
        return QIcon();
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colours[status]);
    painter.setPen(colours[status].darker(140));
    // A 10×10 circle drawn inside the 12×12 picture, with its edge drawn in a darker shade of the
    // fill.
    painter.drawEllipse(1, 1, 10, 10);
    return QIcon(pixmap);
}

// Makes a read-only cell whose sort value is sortValue when given, otherwise its own text. Day and
// time cells thus sort by number, not by text such as "10:00" before "9:05".
QStandardItem* TextItem(const QString& text, const QVariant& sortValue = {}) {
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(sortValue.isValid() ? sortValue : QVariant(text), kGridSortRole);
    return item;
}

// Gives the text shown for a column of a task row. The tree column is empty, and an extra column
// beyond the row's additional texts is empty too.
QString GroupValue(const TaskRow& row, int column) {
    switch (column) {
    case TfInspector::ColTree:
        return QString();
    case TfInspector::ColDay:
        return row.dayText;
    case TfInspector::ColPlate:
        return row.plate;
    case TfInspector::ColTime:
        return TaskTimeText(row.time);
    case TfInspector::ColId:
        return row.id;
    case TfInspector::ColPlace:
        return row.place;
    case TfInspector::ColDescription:
        return row.description;
    default: {
        const int extra = column - TfInspector::ColFirstExtra;
        // Extra column k shows additional[k - ColFirstExtra]; e.g. with one extra text, the second
        // extra column is empty.
        return extra >= 0 && extra < row.additional.size() ? row.additional[extra] : QString();
    }
    }
}

// Day and time sort by their numbers; every other column sorts by its text.
QVariant GroupSortValue(const TaskRow& row, int column) {
    if (column == TfInspector::ColDay)
        return row.day;
    if (column == TfInspector::ColTime)
        return row.time;
    return GroupValue(row, column);
}

// The task grid's column titles for the extra columns' titles ("a;b").
QStringList TaskGridHeaders(const QString& additionalTitles) {
    // There are seven fixed titles, the first empty for the tree column; "a;b" adds two more, and
    // an empty text adds none.
    QStringList headers{QString(),
                        QStringLiteral("Fecha"),
                        QStringLiteral("Matrícula"),
                        QStringLiteral("Hora"),
                        QStringLiteral("Id"),
                        QStringLiteral("Destino"),
                        QStringLiteral("Descripción")};
    if (!additionalTitles.isEmpty())
        headers.append(additionalTitles.split(QLatin1Char(';')));
    return headers;
}

} // namespace

// What the task grid is made from, copied so that any thread can make it.
struct TfInspector::TaskGridInput {
    // The window's tasks, copied so that the worker reads no window state.
    ArrayOfRouteWithAdditionalInfo tasks;
    TaskRowsInput rows; // its tasks point into the copy above
    // The column numbers grouped on, outermost first.
    std::vector<int> groupColumns;
    QStringList headers;
    ToLocal toLocal;
};

// The task grid's rows and its model rows, made but not yet shown. Items not
// taken into the model go with it.
struct TfInspector::TaskGrid {
    // The task rows, whose indexes are the ones stored in kRowIndexRole.
    std::vector<TaskRow> rows;
    // The top-level model rows, each a list of cells; showTaskGrid empties it once they are in the
    // model.
    QList<QList<QStandardItem*>> top;
    // The groups that hold a free row.
    std::vector<QStandardItem*> freeGroups;

    TaskGrid() = default;
    // Copying is deleted so that the same items are never deleted twice.
    TaskGrid(const TaskGrid&) = delete;
    TaskGrid& operator=(const TaskGrid&) = delete;
    // Deletes only the items that never reached a model, since shown rows have already been taken
    // out of top.
    ~TaskGrid() {
        for (const QList<QStandardItem*>& row : top)
            qDeleteAll(row);
    }
};

// Made on any thread: the items belong to no model until shown.
std::shared_ptr<TfInspector::TaskGrid> TfInspector::MakeTaskGrid(const TaskGridInput& input) {
    // Builds the rows, then sorts their indexes by the grouped columns, then builds group rows and
    // task rows under them.
    auto grid = std::make_shared<TaskGrid>();
    // The copied filter input is pointed at input.tasks, so BuildTaskRows reads the copy and not
    // the window's tasks.
    TaskRowsInput rowsInput = input.rows;
    rowsInput.tasks = &input.tasks;
    grid->rows = BuildTaskRows(rowsInput, input.toLocal);
    const std::vector<TaskRow>& rows = grid->rows;
    const std::vector<int>& groupColumns = input.groupColumns;
    const int columns = int(input.headers.size());

    // Group rows by the grouped columns' values, ordered by their values.
    std::vector<int> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // The first grouped column whose values differ decides the order; a stable sort keeps tasks
    // with equal group values in the order BuildTaskRows gave them.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (int column : groupColumns) {
            const QVariant va = GroupSortValue(rows[size_t(a)], column);
            const QVariant vb = GroupSortValue(rows[size_t(b)], column);
            const auto c = QVariant::compare(va, vb);
            if (c != QPartialOrdering::Equivalent)
                return c == QPartialOrdering::Less;
        }
        return false;
    });
    QHash<QString, QStandardItem*> groupItems;
    const QColor unassigned(0xff, 0xff, 0x80);
    for (int index : order) {
        const TaskRow& row = rows[size_t(index)];
        QStandardItem* parent = nullptr; // the model's root
        QString path;
        const auto append = [&](const QList<QStandardItem*>& cells) {
            if (parent)
                parent->appendRow(cells);
            else
                grid->top.append(cells);
        };
        for (int column : groupColumns) {
            const QString value = GroupValue(row, column);
            // The group key is the path of values, joined with '\x1f', from the outermost group
            // down. For example, day 01/02 under plate P1 and under plate P2 gives two different
            // groups.
            path += QLatin1Char('\x1f') + value;
            QStandardItem*& group = groupItems[path];
            if (!group) {
                group = TextItem(input.headers.value(column) + QStringLiteral(": ") + value);
                // -1 marks a group row, so focusedRow, double clicks and span can tell it from a
                // task.
                group->setData(-1, kRowIndexRole);
                group->setData(GroupSortValue(row, column), kGridSortRole);
                QFont bold = group->font();
                bold.setBold(true);
                group->setFont(bold);
                // The tree column's text spans the whole row.
                QList<QStandardItem*> cells{group};
                for (int c = 1; c < columns; ++c) {
                    QStandardItem* cell = TextItem(QString());
                    // Each filler cell carries the group's sort value, so sorting on any column
                    // keeps the groups ordered by their own value.
                    cell->setData(group->data(kGridSortRole), kGridSortRole);
                    cells.append(cell);
                }
                append(cells);
            }
            parent = group;
        }
        QList<QStandardItem*> cells;
        for (int c = 0; c < columns; ++c) {
            // Day and time cells get their numbers as sort values; every other cell shows
            // GroupValue's text.
            QStandardItem* cell = c == ColTime  ? TextItem(TaskTimeText(row.time), row.time)
                                  : c == ColDay ? TextItem(row.dayText, row.day)
                                                : TextItem(GroupValue(row, c));
            if (row.plate == kUnassignedPlate)
                cell->setBackground(unassigned);
            // A text cut at the column's width can be read whole.
            if (c >= ColPlace)
                cell->setToolTip(cell->text());
            cells.append(cell);
        }
        // The first cell keeps the row's index into rows, which becomes rows_ when the grid is
        // shown.
        cells[0]->setData(index, kRowIndexRole);
        append(cells);
        // Only a free row under a group is recorded; without grouping there is no group to open.
        if (row.isFree() && parent)
            grid->freeGroups.push_back(parent);
    }
    return grid;
}

// The messages used when no test messages are given, created once.
InspectorMessages& InspectorMessages::system() {
    static SystemMessages messages;
    return messages;
}

// Declares the task-list functions on the report under category, so a design's script can call
// them. TfInspector::UserFunction answers them.
void DeclareTaskListFunctions(report::Report& report, const QString& category) {
    for (const char* declaration :
         {"function  GetTask(index: integer): RouteWithAdditionalInfo",
          "procedure SetAdditionalColumnsTitles(titles: string)",
          "procedure CalcRoute(fromDate, toDate: TDatetime)",
          "procedure CalcRoute2(fromDestination, toDestination: integer)",
          "procedure SelectPlate(plate: string)", "procedure GroupBy(titleColumn: string)",
          "procedure SetAddFreePlates(value: boolean)", "procedure HideTask(aTaskID: string)",
          "procedure ClearHideTaskList", "procedure ReloadTaskGrid"})
        report.declareFunction(QString::fromUtf8(declaration), category);
}

TfInspector::TfInspector(QWidget* owner, Seams seams)
    : TfRuntimeFRF(owner), seams_(std::move(seams)) {
    setObjectName(QStringLiteral("fInspector"));
    // The inspector is a frameless top-level window, and its palette takes the skin colour.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    const QColor skin = GetSkinFormColor();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, skin);
    setPalette(palette);
    setAutoFillBackground(true);

    cxPageControl1_ = new QTabWidget(this);
    cxPageControl1_->setObjectName(QStringLiteral("cxPageControl1"));
    tsTasks_ = new QWidget;
    tsTasks_->setObjectName(QStringLiteral("tsTasks"));
    // The route sheet is a tab only while a route is shown; the window owns
    // it all the time, so it goes with the window whether shown or not.
    tsGPS_ = new QWidget(this);
    tsGPS_->setObjectName(QStringLiteral("tsGPS"));
    tsGPS_->hide();
    cxPageControl1_->addTab(tsTasks_, QStringLiteral("Tareas"));
    buildTasksSheet(tsTasks_);
    buildRouteSheet(tsGPS_);
    // The design's page control leaves the base window's layout; buildTasksSheet has already moved
    // it into the tasks sheet.
    layout()->removeWidget(pcAdditional());
    layout()->addWidget(cxPageControl1_);
    // The window title always shows the title of the current tab.
    connect(cxPageControl1_, &QTabWidget::currentChanged, this,
            [this](int index) { setWindowTitle(cxPageControl1_->tabText(index)); });
    setWindowTitle(cxPageControl1_->tabText(cxPageControl1_->currentIndex()));

    FormCreate();
    // The task-list functions are declared after FormCreate.
    DeclareTaskListFunctions(frxReport1());

    // The first period is chosen and its dates are filled in, after the widgets they use have been
    // built.
    cbFinished_->setCurrentIndex(0);
    setPeriodDates();
    UpdatePeriodControls();
}

TfInspector::~TfInspector() {
    // The design's pages go first (their OnHide may still read the tasks),
    // then the tasks the scripts could reach.
    DetachDialogPages(frxReport1());
    releaseTasks();
}

void TfInspector::buildTasksSheet(QWidget* sheet) {
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The design's pages sit above the filters and stay hidden until a design embeds some.
    pcAdditional()->setParent(sheet);
    layout->addWidget(pcAdditional());
    pcAdditional()->hide();

    pOnlyTasks_ = new QWidget(sheet);
    pOnlyTasks_->setObjectName(QStringLiteral("pOnlyTasks"));
    auto* top = new QVBoxLayout(pOnlyTasks_);
    top->setContentsMargins(4, 4, 4, 4);
    top->setSpacing(2);
    auto* first = new QHBoxLayout;
    rbPendingTasks_ = new QRadioButton(QStringLiteral("Pendientes"), pOnlyTasks_);
    rbPendingTasks_->setObjectName(QStringLiteral("rbPendingTasks"));
    rbPendingTasks_->setChecked(true);
    rbFinishedTasks_ = new QRadioButton(QStringLiteral("Finalizadas"), pOnlyTasks_);
    rbFinishedTasks_->setObjectName(QStringLiteral("rbFinishedTasks"));
    cbFinished_ = new QComboBox(pOnlyTasks_);
    cbFinished_->setObjectName(QStringLiteral("cbFinished"));
    cbFinished_->addItems(FinishedPeriods());
    first->addWidget(rbPendingTasks_);
    first->addWidget(rbFinishedTasks_);
    first->addWidget(cbFinished_, 1);
    top->addLayout(first);
    auto* second = new QHBoxLayout;
    deFrom_ = new QDateEdit(pOnlyTasks_);
    deFrom_->setObjectName(QStringLiteral("deFrom"));
    deFrom_->setCalendarPopup(true);
    deFrom_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    lbYEl_ = new QLabel(QStringLiteral("y el"), pOnlyTasks_);
    deTo_ = new QDateEdit(pOnlyTasks_);
    deTo_->setObjectName(QStringLiteral("deTo"));
    deTo_->setCalendarPopup(true);
    deTo_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    second->addWidget(deFrom_, 1);
    second->addWidget(lbYEl_);
    second->addWidget(deTo_, 1);
    top->addLayout(second);
    ckOnlySelectedPlate_ = new QCheckBox(pOnlyTasks_);
    ckOnlySelectedPlate_->setObjectName(QStringLiteral("ckOnlySelectedPlate"));
    ckOnlySelectedPlate_->hide();
    top->addWidget(ckOnlySelectedPlate_);
    top->addStretch(1);
    // The filter panel is 50 pixels high; SetSelectedPlate makes it 70 when the plate check box is
    // shown.
    pOnlyTasks_->setFixedHeight(50);
    layout->addWidget(pOnlyTasks_);

    taskModel_ = new QStandardItemModel(this);
    taskView_ = new QTreeView(sheet);
    taskView_->setObjectName(QStringLiteral("cxgrTasksTV"));
    taskView_->setModel(taskModel_);
    taskView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    taskView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    taskView_->setUniformRowHeights(false);
    taskView_->setWordWrap(true);
    taskView_->setAlternatingRowColors(false);
    // The view's own sorting stays off. A header click sorts through the handler below and is
    // remembered, so showTaskGrid can sort a rebuilt grid the same way.
    taskView_->setSortingEnabled(false);
    taskView_->header()->setStretchLastSection(false);
    taskView_->header()->setSectionsClickable(true);
    taskView_->header()->setSortIndicatorShown(true);
    // A sort column of -1 leaves the tasks unsorted until a header is clicked.
    taskView_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    taskModel_->setSortRole(kGridSortRole);
    // A click on a column header sorts the tasks of each group by it.
    connect(taskView_->header(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) {
                sortColumn_ = column;
                sortOrder_ = order;
                taskModel_->sort(column, order);
            });
    taskView_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(taskView_, 1);
    pmTasks_ = new QMenu(taskView_);
    pmTasks_->setObjectName(QStringLiteral("pmTasks"));
    pmTasks_->addAction(QStringLiteral("Ver tarea"), this, &TfInspector::viewFocusedTask);
    connect(taskView_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The menu opens only on a task row; a group row, or no row at all, gives no menu.
        if (focusedRow())
            pmTasks_->popup(taskView_->viewport()->mapToGlobal(pos));
    });
    connect(taskView_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click on a group row (index -1) does nothing.
        if (index.isValid() && index.siblingAtColumn(0).data(kRowIndexRole).toInt() >= 0)
            viewFocusedTask();
    });
    connect(taskView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfInspector::taskFocusChanged);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 0, 4, 4);
    auto* expand = new QPushButton(QStringLiteral("Expandir todo"), sheet);
    expand->setObjectName(QStringLiteral("btnExpandAll"));
    auto* collapse = new QPushButton(QStringLiteral("Colapsar todo"), sheet);
    collapse->setObjectName(QStringLiteral("btnCollapseAll"));
    bottom->addWidget(expand);
    bottom->addWidget(collapse);
    bottom->addStretch(1);
    layout->addLayout(bottom);
    connect(expand, &QPushButton::clicked, this, &TfInspector::ExpandAll);
    connect(collapse, &QPushButton::clicked, this, &TfInspector::CollapseAll);

    // Changing the period also recomputes its dates (ApplyPeriod); the date edits and the plate
    // check box only search again.
    connect(rbPendingTasks_, &QRadioButton::clicked, this, &TfInspector::ApplyPeriod);
    connect(rbFinishedTasks_, &QRadioButton::clicked, this, &TfInspector::ApplyPeriod);
    connect(cbFinished_, &QComboBox::activated, this, &TfInspector::ApplyPeriod);
    connect(deFrom_, &QDateEdit::editingFinished, this, &TfInspector::searchAndReload);
    connect(deTo_, &QDateEdit::editingFinished, this, &TfInspector::searchAndReload);
    connect(ckOnlySelectedPlate_, &QCheckBox::clicked, this, &TfInspector::searchAndReload);
}

void TfInspector::buildRouteSheet(QWidget* sheet) {
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    lbRoute_ = new QLabel(sheet);
    lbRoute_->setObjectName(QStringLiteral("lbRoute"));
    lbRoute_->setWordWrap(true);
    lbRoute_->setContentsMargins(4, 4, 4, 0);
    layout->addWidget(lbRoute_);
    routeModel_ = new QStandardItemModel(this);
    routeModel_->setHorizontalHeaderLabels(
        {QStringLiteral("Hora"), QStringLiteral("Estado"), QStringLiteral("Destino")});
    routeView_ = new QTreeView(sheet);
    routeView_->setObjectName(QStringLiteral("cxgrGPSRouteTV"));
    routeView_->setModel(routeModel_);
    routeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    routeView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    routeView_->header()->setStretchLastSection(true);
    layout->addWidget(routeView_, 1);
    connect(routeView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfInspector::routeFocusChanged);

    // These buttons open and close only the route tree; ExpandAll and CollapseAll act on both
    // trees.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(4, 0, 4, 4);
    auto* expand = new QPushButton(QStringLiteral("Expandir todo"), sheet);
    auto* collapse = new QPushButton(QStringLiteral("Colapsar todo"), sheet);
    footer->addWidget(expand);
    footer->addWidget(collapse);
    footer->addStretch(1);
    layout->addLayout(footer);
    // The distance on a line of its own: the panel is narrow.
    auto* total = new QHBoxLayout;
    total->setContentsMargins(4, 0, 4, 4);
    // The footer variable is reused for the second line, which shows the total distance.
    footer = total;
    footer->addWidget(new QLabel(QStringLiteral("Distancia recorrida:"), sheet));
    footer->addStretch(1);
    lbTotalDistance_ = new QLabel(QStringLiteral("0 km."), sheet);
    lbTotalDistance_->setObjectName(QStringLiteral("lbTotalDistance"));
    QFont bold = lbTotalDistance_->font();
    bold.setBold(true);
    lbTotalDistance_->setFont(bold);
    lbTotalDistance_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footer->addWidget(lbTotalDistance_);
    layout->addLayout(footer);
    connect(expand, &QPushButton::clicked, routeView_, &QTreeView::expandAll);
    connect(collapse, &QPushButton::clicked, routeView_, &QTreeView::collapseAll);
}

double TfInspector::today() const {
    // Tests can fix the date; otherwise it is the current date as a day count.
    if (seams_.today)
        return seams_.today();
    return DayCountOfDate(QDate::currentDate());
}

ToLocal TfInspector::toLocal() const {
    // Gives the test's conversion to local time when one is given, otherwise the system's.
    return seams_.toLocal ? seams_.toLocal : SystemToLocal();
}

// ---- Called by the main window ----------------------------------------------

void TfInspector::AddPlates(const QStringList& plates) {
    // Appends without removing duplicates; the plates go into every later grid's input.
    plates_.append(plates);
}

void TfInspector::SetSelectedPlate(const QString& plate) {
    selectedPlate_ = plate;
    // An empty plate hides the check box. The panel grows to make room for it when it is shown.
    ckOnlySelectedPlate_->setVisible(!plate.isEmpty());
    ckOnlySelectedPlate_->setText(QStringLiteral("Mostrar sólo las tareas de la matrícula: ") +
                                  plate);
    pOnlyTasks_->setFixedHeight(plate.isEmpty() ? 50 : 70);
    UpdatePeriodControls();
    searchAndReload();
}

void TfInspector::SetTasks(const WebServiceGPS::ArrayOfRoute& tasks) {
    // A call made while another is still filling is ignored. Clear resets the flag on every exit,
    // exceptions included.
    if (filling_)
        return;
    filling_ = true;
    const struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{filling_};
    // Focus is dropped first, so ReloadTaskGrid does not try to keep focus on a task from the list
    // being replaced.
    taskView_->setCurrentIndex(QModelIndex());
    StoreTasks(tasks);
    // While held, the design and the extra texts come with the release.
    designDue_ = gridHeld_;
    if (!designDue_)
        loadDesignForTasks();
    ReloadTaskGrid();
}

void TfInspector::loadDesignForTasks() {
    // Reads the task-list design on the window thread, then asks it for the extra texts.
    LoadTaskListDesign();
    // The tasks handed in get their extra texts as searched ones do.
    AddAdditionalInfo();
}

void TfInspector::ShowRouteDetail(const WebServiceGPS::ArrayOfPlateTramaGPS& reads) {
    // The detail is measured against the current moment and shown in local time.
    const double now = ToDayCount(QDateTime::currentDateTime());
    const RouteDetail detail = BuildRouteDetail(reads, now, toLocal());
    routeModel_->removeRows(0, routeModel_->rowCount());
    // Grouped by plate, then by day.
    QHash<QString, QStandardItem*> plateGroups;
    QHash<QString, QStandardItem*> dayGroups;
    for (const RouteRow& row : detail.rows) {
        // Rows are grouped by plate and then by day. The day group's key is plate plus "|" plus
        // day, so the same day under two plates gives two groups.
        QStandardItem*& plateGroup = plateGroups[row.plate];
        if (!plateGroup) {
            plateGroup = TextItem(QStringLiteral("Matrícula: ") + row.plate);
            QFont bold = plateGroup->font();
            bold.setBold(true);
            plateGroup->setFont(bold);
            routeModel_->appendRow(plateGroup);
        }
        const QString day = DateOfDayCount(row.time).toString(QStringLiteral("dd/MM/yyyy"));
        QStandardItem*& dayGroup = dayGroups[row.plate + QLatin1Char('|') + day];
        if (!dayGroup) {
            dayGroup = TextItem(QStringLiteral("Fecha: ") + day);
            QFont bold = dayGroup->font();
            bold.setBold(true);
            dayGroup->setFont(bold);
            plateGroup->appendRow(dayGroup);
        }
        auto* time = TextItem(TaskTimeText(row.time), row.time);
        // Only reads that carry a timestamp store one, so routeFocusChanged reports nothing for
        // the other rows.
        if (row.timestamp)
            time->setData(*row.timestamp, kTimestampRole);
        auto* status = TextItem(QString(), row.status);
        status->setIcon(StatusIcon(row.status));
        dayGroup->appendRow({time, status, TextItem(row.statusText)});
    }
    // Within each day the rows go by time.
    for (QStandardItem* dayGroup : std::as_const(dayGroups))
        dayGroup->sortChildren(0);
    // Plate and day group rows span the whole width.
    for (int r = 0; r < routeModel_->rowCount(); ++r)
        routeView_->setFirstColumnSpanned(r, QModelIndex(), true);
    for (QStandardItem* plateGroup : std::as_const(plateGroups))
        for (int r = 0; r < plateGroup->rowCount(); ++r)
            routeView_->setFirstColumnSpanned(r, plateGroup->index(), true);
    lbRoute_->setText(detail.label);
    lbTotalDistance_->setText(detail.distanceText);
    // A detail with rows adds the route tab when it is missing and switches to it. An empty detail
    // leaves the tab as it is, with its rows cleared.
    if (!detail.rows.empty() && cxPageControl1_->indexOf(tsGPS_) < 0) {
        cxPageControl1_->addTab(tsGPS_, QStringLiteral("Detalle de ruta"));
        cxPageControl1_->setCurrentWidget(tsGPS_);
    } else if (!detail.rows.empty()) {
        cxPageControl1_->setCurrentWidget(tsGPS_);
    }
    routeView_->expandAll();
    routeView_->resizeColumnToContents(0);
}

void TfInspector::ClearRouteDetail() {
    routeModel_->removeRows(0, routeModel_->rowCount());
    const int index = cxPageControl1_->indexOf(tsGPS_);
    if (index >= 0)
        cxPageControl1_->removeTab(index);
}

// ---- Tasks -------------------------------------------------------------------

void TfInspector::releaseTasks() {
    // The lent objects go before the tasks they were made from.
    lentTasks_.clear();
    tasks_.clear();
}

void TfInspector::StoreTasks(const WebServiceGPS::ArrayOfRoute& tasks) {
    // Bumping the generation makes the answer of any search still running be ignored.
    ++tasksGeneration_;
    releaseTasks();
    tasks_.reserve(tasks.size());
    for (const auto& task : tasks)
        tasks_.emplace_back(task);
    // Lent objects are made only after every task is in place. Each one's index matches the
    // task's, and GETTASK relies on that.
    for (auto& task : tasks_)
        lentTasks_.push_back(std::make_unique<LentObject>(task));
}

void TfInspector::LoadTaskListDesign() {
    // Reads the design on the window thread, where this call waits for the reading.
    showTaskListDesign(DesignSource::current().design(kTaskListDesignKey));
}

void TfInspector::fetchTaskListDesign(FoundDesign done) {
    // A test's reading, when given, takes the place of the worker.
    if (seams_.fetchDesign) {
        seams_.fetchDesign(*this, kTaskListDesignKey, std::move(done));
        return;
    }
    // Reads the design on a shared worker and hands it to done with the window as context.
    qev::RunAway<std::optional<QString>>(
        qev::SharedWorkerPool(), this,
        [] { return DesignSource::current().design(kTaskListDesignKey); }, std::move(done));
}

void TfInspector::showTaskListDesign(const std::optional<QString>& design) {
    if (loadTaskListDesign(design))
        embedTaskListDesign();
}

bool TfInspector::loadTaskListDesign(const std::optional<QString>& design) {
    // The design's pages are detached before their sheets are deleted.
    DetachDialogPages(frxReport1());
    while (pcAdditional()->count() > 0) {
        QWidget* sheet = pcAdditional()->widget(0);
        pcAdditional()->removeTab(0);
        delete sheet;
    }
    pcAdditional()->hide();
    // Gives whether the text loaded as a design; a failed or missing design leaves the pages
    // control hidden.
    return LoadDesignText(design);
}

void TfInspector::embedTaskListDesign() {
    // Shown before the pages are embedded, then hidden again when no page was embedded.
    pcAdditional()->show();
    EmbedPages();
    pcAdditional()->setVisible(pcAdditional()->count() > 0);
}

void TfInspector::AddAdditionalInfo() {
    // Only a design whose script names the routine is asked, and its engine
    // made ready only then (that takes a while); a design without it (or one
    // whose script does not compile) leaves the tasks as they are.
    if (!frxReport1()
             .root()
             .text(QStringLiteral("ScriptText"))
             .contains(QLatin1String("ADDADDITIONALINFO"), Qt::CaseInsensitive))
        return;
    HasDialogPages(frxReport1());
    // HasDialogPages is called before the engine is asked for, so that the engine is made ready
    // only for designs that name the routine.
    script::Engine* engine = frxReport1().engine();
    if (!engine || !engine->hasRoutine(QStringLiteral("AddAdditionalInfo")))
        return;
    if (!engine->call(QStringLiteral("AddAdditionalInfo")))
        frxReport1().reportError(QStringLiteral("AddAdditionalInfo: ") + engine->error().message);
}

void TfInspector::SearchTasks() {
    // While held, started once the hold ends, so that the calls made while
    // the window is handed its tasks (its design's) need not wait for the
    // server behind it.
    heldSearch_ = HeldSearch{taskFilter(), ++tasksGeneration_};
    if (!gridHeld_)
        startHeldSearch();
}

void TfInspector::searchAndReload() {
    SearchTasks();
    // Made with the answer (or at the release): the tasks stored now are
    // about to be replaced.
    gridDue_ = true;
}

void TfInspector::startHeldSearch() {
    if (!heldSearch_)
        return;
    // The held search is cleared before it runs, so it runs only once.
    const HeldSearch search = *std::exchange(heldSearch_, std::nullopt);
    const quint64 generation = search.generation;
    // Tasks handed in since it was asked for win over its answer: it is not
    // made at all (the main window hands the tasks in right after the plate).
    if (generation != tasksGeneration_)
        return;
    ++searchesInFlight_;
    FoundTasks done = [this, generation](std::optional<WebServiceGPS::ArrayOfRoute> found) {
        // The count drops for every answer, including answers that are ignored.
        --searchesInFlight_;
        // Tasks stored since (handed in, or another search's) are newer.
        if (generation != tasksGeneration_)
            return;
        // A failed search keeps the tasks stored; the grid is made again all
        // the same.
        if (found) {
            StoreTasks(*found);
            AddAdditionalInfo();
        }
        // Its rows are made away from the window too, unless held.
        gridDue_ = true;
        if (!gridHeld_)
            makeTaskGridAway();
    };
    // A test's search, when given, replaces the worker.
    if (seams_.fetchTasks) {
        seams_.fetchTasks(*this, search.filter, std::move(done));
        return;
    }
    qev::RunAway<std::optional<WebServiceGPS::ArrayOfRoute>>(
        qev::SharedWorkerPool(), this,
        [filter = search.filter,
         search = seams_.searchRoute]() -> std::optional<WebServiceGPS::ArrayOfRoute> {
            WebServiceGPS::ArrayOfRoute found;
            const bool ok = search ? search(filter, found) : TGPSWS().SearchRoute(filter, found);
            return ok ? std::optional(std::move(found)) : std::nullopt;
        },
        std::move(done));
}

WebServiceGPS::SearchGPSFilter TfInspector::taskFilter() const {
    WebServiceGPS::SearchGPSFilter filter;
    // The plate filter applies only while the check box is ticked and a plate is selected.
    if (ckOnlySelectedPlate_->isChecked() && !selectedPlate_.isEmpty())
        filter.Plates = {selectedPlate_};
    if (rbPendingTasks_->isChecked()) {
        filter.TypeRoute_ = WebServiceGPS::TypeRoute::TypeRoutePending;
    } else {
        filter.TypeRoute_ = WebServiceGPS::TypeRoute::TypeRouteFinish;
        // Finished tasks are searched from the start of the first day to the end of the last;
        // pending tasks have no dates.
        SetFromDateTime(filter, DayCountOfDate(deFrom_->date()));
        SetToDateTime(filter, EndOfDay(DayCountOfDate(deTo_->date())));
    }
    return filter;
}

void TfInspector::RebuildAdditionalColumns() {
    additionalColumns_ = 0;
    // The empty text is checked first because splitting it would give one empty title. "a;b;c"
    // gives three extra columns.
    if (!additionalTitles_.isEmpty())
        additionalColumns_ = int(additionalTitles_.split(QLatin1Char(';')).size());
    taskModel_->setColumnCount(ColFirstExtra + additionalColumns_);
    taskModel_->setHorizontalHeaderLabels(TaskGridHeaders(additionalTitles_));
}

// While held, the design load, the search and the grid rebuild are only marked as due. On release
// they run in that order, so the search and the grid see the loaded design.
void TfInspector::HoldTaskGrid(bool hold) {
    gridHeld_ = hold;
    if (hold)
        return;
    if (std::exchange(designDue_, false))
        loadDesignForTasks();
    startHeldSearch();
    if (std::exchange(gridDue_, false))
        ReloadTaskGrid();
}

// Copies the window state the grid needs, on the window thread, so that MakeTaskGrid can run on
// any thread.
TfInspector::TaskGridInput TfInspector::taskGridInput() const {
    TaskGridInput input;
    input.tasks = tasks_;
    input.rows.plates = plates_;
    input.rows.hidden = hidden_;
    input.rows.selectedPlate = selectedPlate_;
    input.rows.onlySelectedPlate = ckOnlySelectedPlate_->isChecked();
    input.rows.addFreePlates = addFreePlates_;
    input.rows.additionalColumns = additionalColumns_;
    input.groupColumns = groupColumns_;
    input.headers = TaskGridHeaders(additionalTitles_);
    input.toLocal = toLocal();
    return input;
}

void TfInspector::ReloadTaskGrid() {
    // While held, the grid is only marked as due; HoldTaskGrid or ReleaseTaskGridAway builds it at
    // release.
    if (gridHeld_) {
        gridDue_ = true;
        return;
    }
    // A grid still being made away from the window is not shown: this one is newer.
    ++gridGeneration_;
    // Builds and shows the grid at once, keeping focus on the same task id when that task is still
    // there.
    showTaskGrid(*MakeTaskGrid(taskGridInput()), true, focusedRow() ? focusedRow()->id : QString());
}

void TfInspector::ReleaseTaskGridAway() {
    // Ends the hold like HoldTaskGrid(false), but builds the grid on a worker and reads a due
    // design away from the window.
    gridHeld_ = false;
    if (!designDue_) {
        startHeldSearch();
        makeTaskGridAway();
        return;
    }
    // The design is read away from the window; it is loaded when it comes,
    // the extra texts made in a turn of their own, then the rest.
    const quint64 read = ++designReads_;
    fetchTaskListDesign([this, read](std::optional<QString> design) {
        // A later hand-over's read answers for it.
        if (read != designReads_)
            return;
        // Tasks handed in since brought their design with them.
        if (!std::exchange(designDue_, false)) {
            startHeldSearch();
            makeTaskGridAway();
            return;
        }
        const bool loaded = loadTaskListDesign(design);
        // The extra texts are asked for only if no other tasks have been stored since the design
        // was loaded.
        const quint64 tasks = tasksGeneration_;
        // Its pages, the extra texts and the rows' input each come in a turn
        // of their own: each takes a while with a large fleet or design.
        InALaterTurn(this, [this, read, loaded, tasks] {
            if (read != designReads_)
                return;
            if (loaded)
                embedTaskListDesign();
            startHeldSearch();
            // The held search starts before the extra texts are made, so the server is already
            // working while the design runs its routine.
            InALaterTurn(this, [this, read, tasks] {
                if (read != designReads_)
                    return;
                if (tasks == tasksGeneration_)
                    AddAdditionalInfo();
                InALaterTurn(this, [this] { makeTaskGridAway(); });
            });
        });
    });
}

void TfInspector::makeTaskGridAway() {
    // Does nothing unless a grid is due, and clears the due mark.
    if (!std::exchange(gridDue_, false))
        return;
    // A newer grid, made here or by ReloadTaskGrid, makes this one be dropped when it arrives.
    const quint64 generation = ++gridGeneration_;
    qev::RunAway<std::shared_ptr<TaskGrid>>(
        qev::SharedWorkerPool(), this,
        [input = std::make_shared<const TaskGridInput>(taskGridInput())] {
            return MakeTaskGrid(*input);
        },
        [this, generation](std::shared_ptr<TaskGrid> grid) {
            if (generation != gridGeneration_)
                return;
            // The groups are opened in a turn of their own: a large fleet's
            // grid is costly to lay out.
            // The rows shown go in a turn of their own too.
            const QString focusedId = focusedRow() ? focusedRow()->id : QString();
            takeTaskRowsAway();
            InALaterTurn(this, [this, generation, grid, focusedId] {
                if (generation != gridGeneration_)
                    return;
                // The free groups are taken out of the grid before it is shown unexpanded, then
                // opened in the next turn.
                std::vector<QStandardItem*> freeGroups = std::move(grid->freeGroups);
                showTaskGrid(*grid, false, focusedId);
                InALaterTurn(this, [this, generation, freeGroups] {
                    if (generation != gridGeneration_)
                        return;
                    taskView_->setUpdatesEnabled(false);
                    expandTaskGroups(freeGroups);
                    taskView_->setUpdatesEnabled(true);
                    // Tells the window's owner that a grid built away has been shown and expanded.
                    if (OnTaskGridShown)
                        OnTaskGridShown();
                });
            });
        });
}

void TfInspector::takeTaskRowsAway() {
    // Taken out whole and deleted on a worker: a large fleet's rows are slow
    // to delete, and slower still removed one by one under the view.
    QStandardItem* root = taskModel_->invisibleRootItem();
    // An empty model is left alone.
    if (root->rowCount() == 0)
        return;
    auto taken = std::make_shared<QList<QStandardItem*>>();
    // Taking rows from the last to the first removes each top row together with its children,
    // which the worker then deletes.
    for (int r = root->rowCount() - 1; r >= 0; --r)
        taken->append(root->takeRow(r));
    qev::SharedWorkerPool().start([taken] { qDeleteAll(*taken); });
}

void TfInspector::showTaskGrid(TaskGrid& grid, bool expand, const QString& focusedId) {
    // Updates stay off until the grid is laid out, sorted and expanded.
    taskView_->setUpdatesEnabled(false);
    takeTaskRowsAway();
    // rows_ is replaced before the items are added, so the indexes in kRowIndexRole match it at
    // once.
    rows_ = std::move(grid.rows);
    // The column count comes from additionalTitles_ as it is now, which is the text whose headers
    // the grid was built with.
    RebuildAdditionalColumns();
    const int columns = taskModel_->columnCount();
    for (const QList<QStandardItem*>& row : std::as_const(grid.top))
        taskModel_->appendRow(row);
    // The items now belong to the model, so the grid's destructor must not delete them.
    grid.top.clear();
    // Group rows span the whole width.
    std::function<void(QStandardItem*)> span = [&](QStandardItem* parent) {
        for (int r = 0; r < parent->rowCount(); ++r) {
            QStandardItem* child = parent->child(r);
            // Only group rows span the row, and only their children are visited.
            if (child->data(kRowIndexRole).toInt() < 0) {
                taskView_->setFirstColumnSpanned(r, parent->index(), true);
                span(child);
            }
        }
    };
    span(taskModel_->invisibleRootItem());
    for (int c = ColDay; c < columns; ++c) {
        const bool grouped =
            std::find(groupColumns_.begin(), groupColumns_.end(), c) != groupColumns_.end();
        // Grouped columns are hidden because their value is already in the group row. The Id
        // column is always hidden.
        taskView_->setColumnHidden(c, grouped || c == ColId);
        taskView_->header()->setSectionResizeMode(c, c == ColTime ? QHeaderView::ResizeToContents
                                                                  : QHeaderView::Stretch);
    }
    // The tree column is as wide as the indentation of the task rows.
    taskView_->header()->setSectionResizeMode(ColTree, QHeaderView::Fixed);
    // With an indentation of 20 and one grouped column, the tree column is 20 × 2 + 4 = 44 pixels
    // wide.
    taskView_->setColumnWidth(ColTree,
                              taskView_->indentation() * int(groupColumns_.size() + 1) + 4);
    // The column the user last sorted on is sorted again, when the rebuilt grid still has it.
    if (sortColumn_ >= 0 && sortColumn_ < columns)
        taskModel_->sort(sortColumn_, sortOrder_);
    if (expand)
        expandTaskGroups(grid.freeGroups);
    taskView_->setUpdatesEnabled(true);
    // Focus is set last, after the rows are sorted and expanded.
    if (!focusedId.isEmpty())
        focusTask(focusedId);
}

void TfInspector::expandTaskGroups(const std::vector<QStandardItem*>& freeGroups) {
    if (freeGroups.empty()) {
        // With no free vehicle in any group, every group is opened.
        taskView_->expandAll();
        return;
    }
    // The free vehicles stand out: only their groups stay open.
    taskView_->collapseAll();
    for (QStandardItem* group : freeGroups)
        for (QStandardItem* g = group; g; g = g->parent())
            taskView_->expand(g->index());
}

void TfInspector::ExpandAll() {
    taskView_->expandAll();
    routeView_->expandAll();
}

void TfInspector::CollapseAll() {
    taskView_->collapseAll();
    routeView_->collapseAll();
}

const TaskRow* TfInspector::focusedRow() const {
    const QModelIndex current = taskView_->currentIndex();
    if (!current.isValid())
        return nullptr;
    const QVariant index = current.siblingAtColumn(0).data(kRowIndexRole);
    // A group row (-1), or an index outside rows_, gives no row.
    if (!index.isValid() || index.toInt() < 0 || index.toInt() >= int(rows_.size()))
        return nullptr;
    return &rows_[size_t(index.toInt())];
}

bool TfInspector::focusTask(const QString& taskId) {
    if (taskId.isEmpty())
        return false;
    // Searches the hidden Id column at every depth for an exact match, and takes the first hit.
    const QModelIndexList found =
        taskModel_->match(taskModel_->index(0, ColId), Qt::DisplayRole, taskId, 1,
                          Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    // The row's Place cell becomes current, since the Id column it was found in is hidden.
    taskView_->setCurrentIndex(found.first().siblingAtColumn(ColPlace));
    return true;
}

void TfInspector::taskFocusChanged() {
    const TaskRow* row = focusedRow();
    // Reports the focused task's place; group rows report nothing.
    if (row && OnTaskFocused)
        OnTaskFocused(row->place);
}

void TfInspector::viewFocusedTask() {
    const TaskRow* row = focusedRow();
    if (row && OnViewTask)
        OnViewTask(row->id);
}

void TfInspector::routeFocusChanged() {
    const QModelIndex current = routeView_->currentIndex();
    if (!current.isValid())
        return;
    const QVariant stamp = current.siblingAtColumn(0).data(kTimestampRole);
    // Reports the timestamp of the focused read; group rows have none and report nothing.
    if (stamp.isValid() && OnGpsReadFocused)
        OnGpsReadFocused(stamp.toLongLong());
}

// ---- Periods -------------------------------------------------------------------

void TfInspector::UpdatePeriodControls() {
    const bool finished = rbFinishedTasks_->isChecked();
    cbFinished_->setEnabled(finished);
    // The date edits are shown only for finished tasks in the between-dates period.
    const bool between = finished && cbFinished_->currentIndex() == kBetweenDatesPeriod;
    deFrom_->setVisible(between);
    lbYEl_->setVisible(between);
    deTo_->setVisible(between);
}

void TfInspector::setPeriodDates() {
    const double day = today();
    // The end date is always today; the start date is set only when PeriodStart gives one, and
    // otherwise keeps the date it had.
    deTo_->setDate(DateOfDayCount(EndOfDay(day)));
    if (const auto start = PeriodStart(cbFinished_->currentIndex(), day))
        deFrom_->setDate(DateOfDayCount(*start));
}

void TfInspector::ApplyPeriod() {
    // The dates are set first, then the controls, then the search with the new dates.
    setPeriodDates();
    UpdatePeriodControls();
    searchAndReload();
}

// ---- What the design calls ----------------------------------------------------

void TfInspector::groupBy(const QString& title) {
    // Only an exact match with a column title from the day column on takes effect. It replaces any
    // grouping with that one column; an unknown title changes nothing.
    for (int c = ColDay; c < taskModel_->columnCount(); ++c)
        if (taskModel_->headerData(c, Qt::Horizontal).toString() == title) {
            groupColumns_ = {c};
            ReloadTaskGrid();
            return;
        }
}

void TfInspector::calcRoute(double from, double to) {
    const auto [start, end] = RouteRequestMoments(from, to);
    WebServiceGPS::SearchGPSFilter filter;
    SetFromDateTime(filter, start);
    SetToDateTime(filter, end);
    // The filter's XML is shared with the map window together with the message.
    publishToMapWindow(kCalcRouteMapMessage, 0, [&filter] { return RemotableToXML(filter); });
}

void TfInspector::publishToMapWindow(MessageId message, WParam wParam,
                                     const std::function<QString()>& xml) {
    InspectorMessages& messages = seams_.messages ? *seams_.messages : InspectorMessages::system();
    int block = 0;
    try {
        // When making the XML or sharing it throws, block stays 0.
        block = messages.shareXml(xml());
    } catch (const std::exception&) {
        block = 0;
    }
    // The map window is told even when the block could not be made: block 0
    // tells it there is nothing to read.
    messages.postToMapWindow(message, wParam, block);
}

void TfInspector::calcRoute2(int fromPlace, int toPlace) {
    InspectorMessages& messages = seams_.messages ? *seams_.messages : InspectorMessages::system();
    messages.postToMainWindow(kCalcRouteMessage, WParam(fromPlace), LParam(toPlace));
}

void TfInspector::selectPlateOnMap(const QString& plate) {
    if (plate.isEmpty())
        return;
    // An empty plate sends nothing.
    publishToMapWindow(kSelectPlateMessage, 4, [&plate] { return SelectPlateXml(plate); });
}

std::optional<script::Value> TfInspector::UserFunction(const QString& name,
                                                       const script::ValueList& args) {
    // Gives the i-th argument dereferenced, or an empty value when it is missing.
    const auto arg = [&args](size_t i) {
        return i < args.size() ? args[i].deref() : script::Value();
    };
    if (name == QLatin1String("GETTASK")) {
        const int64_t index = arg(0).toInt();
        // An index outside the stored tasks gives the script a null value.
        if (index < 0 || index >= int64_t(lentTasks_.size()))
            return script::Value::null();
        return lentTasks_[size_t(index)]->value();
    }
    if (name == QLatin1String("SETADDITIONALCOLUMNSTITLES")) {
        const QString titles = arg(0).toString();
        // Columns are rebuilt only when the titles change; the rows get their texts at the next
        // grid build.
        if (titles != additionalTitles_) {
            additionalTitles_ = titles;
            RebuildAdditionalColumns();
        }
        return script::Value();
    }
    if (name == QLatin1String("CALCROUTE")) {
        calcRoute(arg(0).toFloat(), arg(1).toFloat());
        return script::Value();
    }
    if (name == QLatin1String("CALCROUTE2")) {
        calcRoute2(int(arg(0).toInt()), int(arg(1).toInt()));
        return script::Value();
    }
    if (name == QLatin1String("SELECTPLATE")) {
        selectPlateOnMap(arg(0).toString());
        return script::Value();
    }
    if (name == QLatin1String("GROUPBY")) {
        groupBy(arg(0).toString());
        return script::Value();
    }
    if (name == QLatin1String("SETADDFREEPLATES")) {
        // Both the free-plates setting and the hidden list take effect at the next grid build.
        addFreePlates_ = arg(0).toBool();
        return script::Value();
    }
    if (name == QLatin1String("HIDETASK")) {
        // Ids are kept in upper case and each only once.
        const QString id = arg(0).toString().toUpper();
        if (!hidden_.contains(id))
            hidden_.append(id);
        return script::Value();
    }
    if (name == QLatin1String("CLEARHIDETASKLIST")) {
        hidden_.clear();
        return script::Value();
    }
    if (name == QLatin1String("RELOADTASKGRID")) {
        ReloadTaskGrid();
        return script::Value();
    }
    // Any name not handled here is passed to the base window.
    return TfRuntimeFRF::UserFunction(name, args);
}

std::optional<script::Value> TfInspector::GetValue(const QString& name) {
    if (name == QLatin1String("TASKSCOUNT"))
        return script::Value(int64_t(tasks_.size()));
    const TaskRow* row = focusedRow();
    // FOCUSEDTASKID and FOCUSEDPLATE are empty when nothing or a group row is focused.
    if (name == QLatin1String("FOCUSEDTASKID"))
        return script::Value(row ? row->id : QString());
    if (name == QLatin1String("FOCUSEDPLATE"))
        return script::Value(row ? row->plate : QString());
    return TfRuntimeFRF::GetValue(name);
}

} // namespace qev::reports
