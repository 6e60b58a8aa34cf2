// The task list: its rows (free rows, hidden tasks, the plate filter,
// unassigned tasks), the route sheet, the period presets, the functions its
// design calls and the messages it sends to the map windows.

#include "platform/WorkerPool.h"
#include "reports/uDateDiffToStr.h"
#include "reports/uInspectorTasks.h"
#include "reports/vInspector.h"
#include "session/myMessageBoxes.h"
#include "tests/support/GuiTurns.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WorkAway.h"
#include "webservice/uGPSWS.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace qev;
using namespace qev::reports;

namespace {

const QDate kDayZero(1899, 12, 30);

double Day(int year, int month, int day, double hours = 0) {
    return double(kDayZero.daysTo(QDate(year, month, day))) + hours / 24;
}

const ToLocal kSameTime = [](double utc) { return utc; };

WebServiceGPS::Route Task(const char* id, const char* plate, double when,
                          const char* place = "Almacén") {
    WebServiceGPS::Route task;
    task.Id = QString::fromUtf8(id);
    task.Plate = QString::fromUtf8(plate);
    task.DatePending = WebServiceGPS::TXSDateTime::fromDayCount(when);
    WebServiceGPS::Destination destination;
    destination.Description = QString::fromUtf8(place);
    destination.Observation = QStringLiteral("obs ") + task.Id;
    task.destination_ = destination;
    task.Description = QStringLiteral("tarea ") + task.Id;
    return task;
}

// "id@plate@day" for a task row, "Libre@plate@day" for a free one.
QStringList Describe(const std::vector<TaskRow>& rows) {
    QStringList out;
    for (const auto& row : rows)
        out.append((row.isFree() ? kFreeRowText : row.id) + QLatin1Char('@') + row.plate +
                   QLatin1Char('@') + row.dayText.left(2));
    return out;
}

class InspectorRowsTest : public qevtest::Test {};

TEST_F(InspectorRowsTest, AddMonthsAndYears) {
    struct Case {
        int months;
        double from;
        double to;
    } cases[] = {
        {-1, Day(2024, 3, 31, 15), Day(2024, 2, 29, 15)},
        {-1, Day(2023, 3, 31), Day(2023, 2, 28)},
        {-13, Day(2024, 3, 31), Day(2023, 2, 28)},
        {-2, Day(2024, 1, 15, 6), Day(2023, 11, 15, 6)},
        {1, Day(2024, 12, 31), Day(2025, 1, 31)},
        {14, Day(2024, 1, 31), Day(2025, 3, 31)},
        {-12, Day(2024, 5, 1), Day(2023, 5, 1)},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TFechaDiff::AddMonths(c.months, c.from), c.to)
            << c.months << " from " << c.from;
    EXPECT_DOUBLE_EQ(TFechaDiff::AddYears(1, Day(2024, 2, 29, 12)), Day(2025, 2, 28));
    EXPECT_DOUBLE_EQ(TFechaDiff::AddYears(-1, Day(2024, 3, 10, 12)), Day(2023, 3, 10));
}

TEST_F(InspectorRowsTest, PeriodPresets) {
    const double today = Day(2024, 3, 31);
    EXPECT_DOUBLE_EQ(*PeriodStart(0, today), today - 7);
    EXPECT_DOUBLE_EQ(*PeriodStart(1, today), today - 14);
    EXPECT_DOUBLE_EQ(*PeriodStart(2, today), Day(2024, 2, 29));
    EXPECT_DOUBLE_EQ(*PeriodStart(3, today), Day(2024, 1, 31));
    EXPECT_DOUBLE_EQ(*PeriodStart(4, today), Day(2023, 3, 31));
    EXPECT_FALSE(PeriodStart(kBetweenDatesPeriod, today));
    EXPECT_LT(EndOfDay(today), today + 1);
    EXPECT_GT(EndOfDay(today), today + 1 - 1e-6);
}

TEST_F(InspectorRowsTest, TaskRows) {
    const double day1 = Day(2024, 3, 10, 9.5);
    const double day2 = Day(2024, 3, 11, 16);
    const ArrayOfRouteWithAdditionalInfo tasks{
        RouteWithAdditionalInfo(Task("t1", "A", day1)),
        RouteWithAdditionalInfo(Task("t2", "B", day1)),
        RouteWithAdditionalInfo(Task("t3", "", day2)),
        RouteWithAdditionalInfo(Task("t4", "A", day2)),
    };
    struct Case {
        const char* name;
        QStringList hidden;
        QString selectedPlate;
        bool onlySelected;
        bool free;
        QStringList expected;
    } cases[] = {
        {"all", {}, "", false, false, {"t1@A@10", "t2@B@10", "t3@Sin asignar@11", "t4@A@11"}},
        {"free rows",
         {},
         "",
         false,
         true,
         {"t1@A@10", "t2@B@10", "t3@Sin asignar@11", "t4@A@11", "Libre@B@11"}},
        // A hidden task frees its day and plate, but its day stays.
        {"hidden",
         {"T2"},
         "",
         false,
         true,
         {"t1@A@10", "t3@Sin asignar@11", "t4@A@11", "Libre@B@10", "Libre@B@11"}},
        // Only the selected vehicle's tasks, and the unassigned ones.
        {"plate filter",
         {},
         "A",
         true,
         true,
         {"t1@A@10", "t3@Sin asignar@11", "t4@A@11", "Libre@B@10", "Libre@B@11"}},
        // The check box without a selected vehicle filters nothing.
        {"no plate", {}, "", true, false, {"t1@A@10", "t2@B@10", "t3@Sin asignar@11", "t4@A@11"}},
        {"filter unchecked",
         {},
         "A",
         false,
         false,
         {"t1@A@10", "t2@B@10", "t3@Sin asignar@11", "t4@A@11"}},
    };
    for (const auto& c : cases) {
        TaskRowsInput input;
        input.tasks = &tasks;
        input.plates = {QStringLiteral("A"), QStringLiteral("B")};
        input.hidden = c.hidden;
        input.selectedPlate = c.selectedPlate;
        input.onlySelectedPlate = c.onlySelected;
        input.addFreePlates = c.free;
        EXPECT_EQ(Describe(BuildTaskRows(input, kSameTime)), c.expected) << c.name;
    }
    // A day whose only task is hidden gets a free row for every plate.
    const ArrayOfRouteWithAdditionalInfo one{RouteWithAdditionalInfo(Task("x", "A", day1))};
    TaskRowsInput input;
    input.tasks = &one;
    input.plates = {QStringLiteral("A"), QStringLiteral("B")};
    input.hidden = {QStringLiteral("X")};
    input.addFreePlates = true;
    const auto rows = BuildTaskRows(input, kSameTime);
    EXPECT_EQ(Describe(rows), QStringList({"Libre@A@10", "Libre@B@10"}));
    EXPECT_EQ(rows[0].time, kNullDate);
    EXPECT_EQ(TaskTimeText(rows[0].time), QString());
    // A plate listed twice keeps the free row its task does not take.
    const ArrayOfRouteWithAdditionalInfo other{RouteWithAdditionalInfo(Task("y", "A", day1))};
    input.tasks = &other;
    input.hidden.clear();
    input.plates = {QStringLiteral("A"), QStringLiteral("A")};
    EXPECT_EQ(Describe(BuildTaskRows(input, kSameTime)), QStringList({"y@A@10", "Libre@A@10"}));
}

TEST_F(InspectorRowsTest, RowCellsAndTimes) {
    RouteWithAdditionalInfo task(Task("t1", "A", Day(2024, 3, 10, 23.99)));
    task.additionalInfo = {QStringLiteral("uno")};
    const ArrayOfRouteWithAdditionalInfo tasks{task};
    TaskRowsInput input;
    input.tasks = &tasks;
    input.additionalColumns = 2;
    const auto rows = BuildTaskRows(input, [](double utc) { return utc + 1.0 / 24; });
    ASSERT_EQ(rows.size(), 1u);
    // The local time moves the task into the next day.
    EXPECT_EQ(rows[0].dayText, "11/03/2024");
    EXPECT_EQ(TaskTimeText(rows[0].time), "00:59");
    EXPECT_EQ(rows[0].place, "Almacén");
    EXPECT_EQ(rows[0].description, "tarea t1");
    EXPECT_EQ(rows[0].additional, QStringList({"uno", ""}));
    EXPECT_EQ(TaskTimeText(0), QString());
    EXPECT_EQ(TaskTimeText(Day(2024, 3, 10, 0)), "00:00"); // midnight is a time
}

TEST_F(InspectorRowsTest, ATaskWithoutADateShowsNoTimeInAZoneAheadOfUtc) {
    // A task saved without a date holds day 0; the local zone must not turn
    // it into a time of 30 December 1899.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Madrid");
    tzset();
    const ArrayOfRouteWithAdditionalInfo tasks{
        RouteWithAdditionalInfo(Task("t1", "A", 0)),
        RouteWithAdditionalInfo(Task("t2", "A", Day(2024, 7, 1, 10)))};
    TaskRowsInput input;
    input.tasks = &tasks;
    const auto rows = BuildTaskRows(input, SystemToLocal());
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].time, 0);
    EXPECT_EQ(TaskTimeText(rows[0].time), QString());
    EXPECT_EQ(rows[0].dayText, "30/12/1899");
    // A real date is still shown in local time (summer time, two hours on).
    EXPECT_EQ(TaskTimeText(rows[1].time), "12:00");
}

WebServiceGPS::msgGps Read(qint64 stamp, double when, float km, int status) {
    WebServiceGPS::msgGps read;
    read.Timestamp = stamp;
    read.dateGPS = WebServiceGPS::TXSDateTime::fromDayCount(when);
    read.Distance = km;
    read.vehicleStatus = WebServiceGPS::GPSVehicleStatus(status);
    return read;
}

TEST_F(InspectorRowsTest, RouteDetail) {
    const double now = Day(2024, 3, 20, 12);
    WebServiceGPS::PlateTramaGPS first;
    first.Plate = QStringLiteral("A");
    first.trama = {Read(1, Day(2024, 3, 8, 10), 2.5f, 1), Read(2, Day(2024, 3, 9, 10), 1.0f, 0)};
    WebServiceGPS::msgGpsDetails event;
    event.Action_ = WebServiceGPS::MenuAction(1);
    event.textMessage = QStringLiteral("cargado");
    event.ActivateDate = WebServiceGPS::TXSDateTime::fromDayCount(Day(2024, 3, 8, 11));
    first.Details_ = {event};
    WebServiceGPS::PlateTramaGPS second;
    second.Plate = QStringLiteral("B");
    second.trama = {Read(3, Day(2024, 3, 10, 10), 10.0f, 2)};

    const RouteDetail detail = BuildRouteDetail({first, second}, now, kSameTime);
    ASSERT_EQ(detail.rows.size(), 3u); // the event and the two reads with a status
    EXPECT_FALSE(detail.rows[0].timestamp);
    EXPECT_EQ(detail.rows[0].status, 6);
    EXPECT_TRUE(detail.rows[0].statusText.endsWith(QStringLiteral(" - cargado")));
    EXPECT_EQ(detail.rows[1].timestamp, 1);
    EXPECT_EQ(detail.rows[2].plate, "B");
    // The period and the distance cover both vehicles.
    EXPECT_EQ(detail.label, "Lecturas encontradas desde: 08/03/2024 hasta: 10/03/2024");
    EXPECT_EQ(detail.distanceText, "13,5 km.");

    const RouteDetail oneDay = BuildRouteDetail({second}, now, kSameTime);
    EXPECT_EQ(oneDay.label, "Lecturas encontradas del día 10/03/2024");
    EXPECT_EQ(oneDay.distanceText, "10 km.");

    // Reads without a status: only the events, all the distance, the bare label.
    first.trama = {Read(1, Day(2024, 3, 8, 10), 2.5f, 0)};
    const RouteDetail noStatus = BuildRouteDetail({first}, now, kSameTime);
    EXPECT_EQ(noStatus.rows.size(), 1u);
    EXPECT_EQ(noStatus.label, "Lecturas encontradas");
    EXPECT_EQ(noStatus.distanceText, "2,5 km.");

    // A long route: no digit grouping.
    second.trama = {Read(3, Day(2024, 3, 10, 10), 12345.7f, 2)};
    EXPECT_EQ(BuildRouteDetail({second}, now, kSameTime).distanceText, "12345,7 km.");
}

// ---- The window with a small design ---------------------------------------------

class MapDesign : public DesignSource {
public:
    QMap<QString, QString> designs;
    // When set, a read lasts until the GUI thread has turned a few times, and
    // tells whether it did; how many reads were made, and whether one was
    // made on the GUI thread.
    std::atomic<const qevtest::GuiTurns*> holdUntilTurned{nullptr};
    std::atomic<bool> guiTurnedWhileRead{false};
    std::atomic<int> reads{0};
    std::atomic<bool> readOnGui{false};
    std::optional<QString> design(const QString& key) override {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            readOnGui = true;
        if (const qevtest::GuiTurns* turns = holdUntilTurned)
            guiTurnedWhileRead = turns->turnsWhileHeld(5, 5000);
        std::optional<QString> found;
        if (designs.contains(key))
            found = designs.value(key);
        // Counted last: a test that waits for the count may then drop the source.
        ++reads;
        return found;
    }
};

class FakeMessages : public InspectorMessages {
public:
    struct Post {
        bool toMap;
        MessageId message;
        WParam wParam;
        LParam lParam;
    };
    QStringList shared;
    std::vector<Post> posts;
    int nextBlock = 7;
    int shareXml(const QString& xml) override {
        shared.append(xml);
        return nextBlock;
    }
    bool postToMapWindow(MessageId message, WParam wParam, LParam lParam) override {
        posts.push_back({true, message, wParam, lParam});
        return true;
    }
    bool postToMainWindow(MessageId message, WParam wParam, LParam lParam) override {
        posts.push_back({false, message, wParam, lParam});
        return true;
    }
};

QString DesignText(const QString& script) {
    QString attribute = script.toHtmlEscaped();
    attribute.replace(QLatin1Char('\n'), QStringLiteral("&#10;"));
    return QStringLiteral("<TfrxReport ScriptText=\"") + attribute +
           QStringLiteral("\"><TfrxDialogPage Name=\"Panel\" Caption=\"Resumen\" "
                          "ClientWidth=\"300\" ClientHeight=\"28\" OnHide=\"PanelHide\">"
                          "<TfrxcxLabel Name=\"Resumen\" Caption=\"\" Left=\"8\" Top=\"6\" "
                          "Width=\"284\" Height=\"17\"/></TfrxDialogPage></TfrxReport>");
}

const char* kDesignScript = R"(procedure AddAdditionalInfo;
var i: Integer; T: RouteWithAdditionalInfo;
begin
  SetAdditionalColumnsTitles('Obs;Extra');
  for i := 0 to <TASKSCOUNT> - 1 do
  begin
    T := GetTask(i);
    T.additionalInfo.Clear;
    T.additionalInfo.Add(T.destination_.Observation);
  end;
  HideTask('t2');
  SetAddFreePlates(True);
end;
function Probe: string;
begin
  Result := <FOCUSEDTASKID> + '/' + <FOCUSEDPLATE> + '/' + IntToStr(<TASKSCOUNT>);
end;
procedure Group; begin GroupBy('Destino'); end;
procedure NoGroup; begin GroupBy('Nada'); end;
procedure ShowAll; begin ClearHideTaskList; ReloadTaskGrid; end;
procedure Routes;
begin
  CalcRoute(45000.5, 45000.5);
  CalcRoute2(3, 4);
  SelectPlate('');
  SelectPlate('1234ABC');
end;
procedure PanelHide(Sender: TfrxDialogPage);
begin
  SelectPlate(GetTask(0).Plate);
end;
begin
end.)";

class InspectorWindowTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        designs.designs[QStringLiteral("FRF_INS_LIST")] =
            DesignText(QString::fromUtf8(kDesignScript));
        TfRuntimeFRF::setDesignSource(&designs);
        seams.searchRoute = [this](const WebServiceGPS::SearchGPSFilter& filter,
                                   WebServiceGPS::ArrayOfRoute& found) {
            filters.push_back(filter);
            found = searchResult;
            return searchSucceeds;
        };
        seams.messages = &messages;
        seams.today = [] { return Day(2024, 3, 31); };
        seams.toLocal = kSameTime;
    }
    void TearDown() override {
        TfRuntimeFRF::setDesignSource(nullptr);
        qevtest::Test::TearDown();
    }
    // Runs a user's action and waits until the grid made with its search's
    // answer is shown.
    static void searchedBy(TfInspector& window, const std::function<void()>& action) {
        int shown = 0;
        window.OnTaskGridShown = [&] { ++shown; };
        action();
        EXPECT_TRUE(window.searching());
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown > 0 && !window.searching(); }, 5000));
        window.OnTaskGridShown = nullptr;
    }
    WebServiceGPS::ArrayOfRoute handedIn() const {
        return {Task("t1", "A", Day(2024, 3, 10, 9), "Almacén"),
                Task("t2", "B", Day(2024, 3, 10, 11), "Puerto"),
                Task("t3", "", Day(2024, 3, 11, 8), "Taller")};
    }

    ScopedScriptedDialogs dialogs;
    MapDesign designs;
    FakeMessages messages;
    TfInspector::Seams seams;
    std::vector<WebServiceGPS::SearchGPSFilter> filters;
    WebServiceGPS::ArrayOfRoute searchResult;
    bool searchSucceeds = true;
};

TEST_F(InspectorWindowTest, TheDesignFillsColumnsHidesTasksAndAddsFreeRows) {
    TfInspector window(nullptr, seams);
    window.AddPlates({QStringLiteral("A"), QStringLiteral("B")});
    window.SetTasks(handedIn());
    EXPECT_FALSE(window.pcAdditional()->isHidden());
    // The tasks handed in got their extra texts from the design.
    ASSERT_EQ(window.tasks().size(), 3u);
    EXPECT_EQ(window.tasks()[0].additionalInfo, WebServiceGPS::ArrayOfString{"obs t1"});
    QStandardItemModel* model = window.taskModel();
    ASSERT_EQ(model->columnCount(), TfInspector::ColFirstExtra + 2);
    EXPECT_EQ(model->headerData(TfInspector::ColFirstExtra + 1, Qt::Horizontal), "Extra");
    EXPECT_EQ(Describe(window.rows()), QStringList({"t1@A@10", "t3@Sin asignar@11", "Libre@B@10",
                                                    "Libre@A@11", "Libre@B@11"}));
    EXPECT_EQ(window.rows()[0].additional, QStringList({"obs t1", ""}));
    // Grouped by day and then plate, the two grouped columns hidden.
    EXPECT_EQ(window.groupColumns(),
              std::vector<int>({TfInspector::ColDay, TfInspector::ColPlate}));
    EXPECT_TRUE(window.taskView()->isColumnHidden(TfInspector::ColPlate));
    EXPECT_EQ(model->rowCount(), 2); // two days
    EXPECT_EQ(model->item(0)->text(), "Fecha: 10/03/2024");
    EXPECT_EQ(model->item(0)->child(0)->text(), "Matrícula: A");

    // The variables follow the focused row.
    script::Engine* engine = window.frxReport1().engine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->call(QStringLiteral("Probe"))->toString(), "//3");
    ASSERT_TRUE(window.focusTask(QStringLiteral("t3")));
    EXPECT_EQ(engine->call(QStringLiteral("Probe"))->toString(), "t3/Sin asignar/3");

    // Grouping by a caption; one that matches nothing changes nothing.
    engine->call(QStringLiteral("NoGroup"));
    EXPECT_EQ(window.groupColumns().size(), 2u);
    engine->call(QStringLiteral("Group"));
    EXPECT_EQ(window.groupColumns(), std::vector<int>({TfInspector::ColPlace}));
    EXPECT_TRUE(window.taskView()->isColumnHidden(TfInspector::ColPlace));
    EXPECT_FALSE(window.taskView()->isColumnHidden(TfInspector::ColPlate));

    engine->call(QStringLiteral("ShowAll"));
    EXPECT_TRUE(window.hiddenTasks().isEmpty());
    EXPECT_EQ(window.rows().size(), 5u); // t1, t2, t3 and the two free rows of the 11th
}

TEST_F(InspectorWindowTest, AHeldTaskGridIsMadeOnceWhenReleased) {
    TfInspector window(nullptr, seams);
    window.AddPlates({QStringLiteral("A"), QStringLiteral("B")});
    window.HoldTaskGrid(true);
    window.SetTasks(handedIn());
    window.ReloadTaskGrid();
    EXPECT_TRUE(window.rows().empty());
    EXPECT_EQ(window.taskModel()->rowCount(), 0);
    window.HoldTaskGrid(false);
    EXPECT_EQ(window.rows().size(), 5u);
    EXPECT_EQ(window.taskModel()->rowCount(), 2); // two days
}

// A large fleet's hand-over: a search asked for while held is not made when
// tasks are handed in after it (they win over its answer); released away,
// the rows are made on a worker and shown when they come, unless the grid
// was rebuilt first.
TEST_F(InspectorWindowTest, AHandOverMakesTheRowsAwayFromTheWindow) {
    std::atomic<bool> searched{false};
    seams.searchRoute = [&](const WebServiceGPS::SearchGPSFilter&,
                            WebServiceGPS::ArrayOfRoute& found) {
        found = {Task("s1", "A", Day(2024, 3, 12, 9), "Otro")};
        searched = true;
        return true;
    };
    TfInspector window(nullptr, seams);
    window.AddPlates({QStringLiteral("A"), QStringLiteral("B")});
    int shown = 0;
    window.OnTaskGridShown = [&] { ++shown; };
    window.HoldTaskGrid(true);
    window.SetSelectedPlate(QString());
    EXPECT_FALSE(searched);
    window.SetTasks(handedIn());
    // The design (and its extra texts) comes with the release, in a turn of
    // its own.
    EXPECT_TRUE(window.pcAdditional()->isHidden());
    window.ReleaseTaskGridAway();
    EXPECT_TRUE(window.pcAdditional()->isHidden());
    EXPECT_TRUE(window.rows().empty());
    EXPECT_EQ(window.taskModel()->rowCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 1; }, 5000));
    qevtest::WaitForWorkAway({&window});
    EXPECT_FALSE(searched);
    EXPECT_EQ(window.tasks().size(), 3u);
    EXPECT_EQ(window.rows().size(), 5u);
    EXPECT_EQ(window.taskModel()->rowCount(), 2); // two days
    EXPECT_FALSE(window.pcAdditional()->isHidden());
    EXPECT_TRUE(window.focusTask(QStringLiteral("t1")));
    EXPECT_FALSE(window.focusTask(QStringLiteral("s1")));

    // A rebuild after the release wins over the grid made away.
    window.HoldTaskGrid(true);
    window.ReloadTaskGrid();
    window.ReleaseTaskGridAway();
    window.ReloadTaskGrid();
    EXPECT_EQ(window.rows().size(), 5u);
    qevtest::WaitForWorkAway({&window});
    EXPECT_EQ(shown, 1);
}

// A hand-over reads its design away from the window, which goes on with its
// events meanwhile; a window closed before its design came gets nothing.
TEST_F(InspectorWindowTest, AHandOverReadsItsDesignAwayFromTheWindow) {
    const auto handOver = [this](TfInspector& window) {
        window.HoldTaskGrid(true);
        window.SetTasks(handedIn());
        window.ReleaseTaskGridAway();
    };
    TfInspector window(nullptr, seams);
    window.AddPlates({QStringLiteral("A"), QStringLiteral("B")});
    int shown = 0;
    window.OnTaskGridShown = [&] { ++shown; };
    const qevtest::GuiTurns turns;
    designs.holdUntilTurned = &turns;
    handOver(window);
    EXPECT_TRUE(window.pcAdditional()->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 1; }, 5000));
    designs.holdUntilTurned = nullptr;
    EXPECT_FALSE(designs.readOnGui);
    EXPECT_EQ(designs.reads, 1);
    EXPECT_TRUE(designs.guiTurnedWhileRead);
    EXPECT_EQ(turns.deepestLoop, 0);
    EXPECT_FALSE(window.pcAdditional()->isHidden());
    EXPECT_EQ(window.tasks()[0].additionalInfo, WebServiceGPS::ArrayOfString{"obs t1"});
    EXPECT_EQ(window.rows().size(), 5u);

    auto closed = std::make_unique<TfInspector>(nullptr, seams);
    closed->OnTaskGridShown = [&] { ++shown; };
    handOver(*closed);
    closed.reset();
    qevtest::SettleOrphanedWork(qev::SharedWorkerPool(), [&] { return designs.reads == 2; });
    EXPECT_EQ(shown, 1);
}

// The answer of a search asked for while held, with no tasks handed in
// since, is stored and its rows made away from the window as well.
TEST_F(InspectorWindowTest, AHeldSearchsAnswerHasItsRowsMadeAwayFromTheWindow) {
    seams.searchRoute = [&](const WebServiceGPS::SearchGPSFilter&,
                            WebServiceGPS::ArrayOfRoute& found) {
        QThread::msleep(100);
        found = {Task("s1", "A", Day(2024, 3, 12, 9), "Otro")};
        return true;
    };
    TfInspector window(nullptr, seams);
    window.AddPlates({QStringLiteral("A")});
    bool answerShown = false; // a grid made away showed the answer's task
    window.OnTaskGridShown = [&] { answerShown = window.focusTask(QStringLiteral("s1")); };
    window.HoldTaskGrid(true);
    window.SetSelectedPlate(QString());
    window.ReleaseTaskGridAway();
    EXPECT_TRUE(QTest::qWaitFor([&] { return answerShown; }, 5000));
    EXPECT_EQ(window.tasks().size(), 1u);
    EXPECT_EQ(window.rows().size(), 1u);
}

// Tasks handed in again: the rows shown leave in one turn and the new come in
// a later one, with the window's timers run between (a large fleet's list is
// long both to take away and to show).
TEST_F(InspectorWindowTest, AHandOverAgainTakesTheOldRowsAndShowsTheNewInTurnsOfTheirOwn) {
    TfInspector window(nullptr, seams);
    window.AddPlates({QStringLiteral("A"), QStringLiteral("B")});
    int shown = 0;
    window.OnTaskGridShown = [&] { ++shown; };
    const auto handOver = [&](const WebServiceGPS::ArrayOfRoute& tasks) {
        window.HoldTaskGrid(true);
        window.SetTasks(tasks);
        window.ReleaseTaskGridAway();
    };
    handOver(handedIn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 1; }, 5000));
    ASSERT_EQ(window.taskModel()->rowCount(), 2);

    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);
    int ticksAtRemoval = -1;
    int ticksAtInsertion = -1;
    QObject::connect(window.taskModel(), &QStandardItemModel::rowsRemoved, &window,
                     [&](const QModelIndex& parent) {
                         if (!parent.isValid())
                             ticksAtRemoval = ticks;
                     });
    QObject::connect(window.taskModel(), &QStandardItemModel::rowsInserted, &window,
                     [&](const QModelIndex& parent) {
                         if (!parent.isValid())
                             ticksAtInsertion = ticks;
                     });
    handOver({Task("n1", "B", Day(2024, 3, 12, 9))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 2; }, 5000));
    ASSERT_GE(ticksAtRemoval, 0);
    EXPECT_GT(ticksAtInsertion, ticksAtRemoval);
    EXPECT_EQ(window.taskModel()->rowCount(), 1);
    EXPECT_TRUE(window.focusTask(QStringLiteral("n1")));
    EXPECT_FALSE(window.focusTask(QStringLiteral("t1")));
}

TEST_F(InspectorWindowTest, AHeaderClickSortsTheTasksOfEachGroup) {
    designs.designs.clear();
    TfInspector window(nullptr, seams);
    window.SetTasks({Task("a", "A", Day(2024, 3, 10, 9)), Task("b", "A", Day(2024, 3, 10, 8))});
    EXPECT_TRUE(window.pcAdditional()->isHidden()); // no design, no panel
    const auto firstTask = [&] {
        return window.taskModel()->item(0)->child(0)->child(0, TfInspector::ColId)->text();
    };
    EXPECT_EQ(firstTask(), "a"); // stored order
    window.taskView()->header()->setSortIndicator(TfInspector::ColTime, Qt::AscendingOrder);
    EXPECT_EQ(firstTask(), "b");
    window.ReloadTaskGrid(); // the user's order stays
    EXPECT_EQ(firstTask(), "b");
}

TEST_F(InspectorWindowTest, UnassignedRowsAreYellow) {
    TfInspector window(nullptr, seams);
    window.SetTasks(handedIn());
    ASSERT_TRUE(window.focusTask(QStringLiteral("t3")));
    const QModelIndex current = window.taskView()->currentIndex();
    EXPECT_EQ(current.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0xff, 0xff, 0x80));
    ASSERT_TRUE(window.focusTask(QStringLiteral("t1")));
    EXPECT_FALSE(window.taskView()->currentIndex().data(Qt::BackgroundRole).isValid());
}

TEST_F(InspectorWindowTest, MessagesToTheMapWindows) {
    TfInspector window(nullptr, seams);
    window.SetTasks(handedIn());
    script::Engine* engine = window.frxReport1().engine();
    ASSERT_TRUE(engine);
    engine->call(QStringLiteral("Routes"));
    ASSERT_EQ(messages.posts.size(), 3u);
    // CalcRoute: a filter of two minutes around the moment, message 1046 (0, block).
    EXPECT_TRUE(messages.posts[0].toMap);
    EXPECT_EQ(messages.posts[0].message, 1046u);
    EXPECT_EQ(messages.posts[0].wParam, 0u);
    EXPECT_EQ(messages.posts[0].lParam, 7);
    WebServiceGPS::SearchGPSFilter expected;
    SetFromDateTime(expected, 45000.5 - 1.0 / 1440);
    SetToDateTime(expected, 45000.5 + 1.0 / 1440);
    EXPECT_TRUE(messages.shared[0].contains(expected.FromDate)) << messages.shared[0].toStdString();
    EXPECT_TRUE(messages.shared[0].contains(expected.ToDate)) << messages.shared[0].toStdString();
    // CalcRoute2 goes to the main window.
    EXPECT_FALSE(messages.posts[1].toMap);
    EXPECT_EQ(messages.posts[1].message, 1046u);
    EXPECT_EQ(messages.posts[1].wParam, 3u);
    EXPECT_EQ(messages.posts[1].lParam, 4);
    // SelectPlate: nothing for an empty plate; else message 1035 (4, block).
    EXPECT_EQ(messages.posts[2].message, 1035u);
    EXPECT_EQ(messages.posts[2].wParam, 4u);
    EXPECT_EQ(messages.shared.size(), 2u);
    EXPECT_EQ(messages.shared[1], SelectPlateXml(QStringLiteral("1234ABC")));
}

TEST_F(InspectorWindowTest, TheMapWindowGetsDataObjectsAndIsToldWhenNoBlockWasMade) {
    // The plate goes as the route request does: the XML text of a data object.
    const QString ns = QString::fromUtf8(WebServiceGPS::kMakerNamespace);
    EXPECT_EQ(SelectPlateXml(QStringLiteral("12<34")),
              QStringLiteral("<NodeName xmlns=\"") + ns +
                  QStringLiteral("\"><aString>12&lt;34</aString></NodeName>"));

    TfInspector window(nullptr, seams);
    window.SetTasks(handedIn());
    script::Engine* engine = window.frxReport1().engine();
    ASSERT_TRUE(engine);
    engine->call(QStringLiteral("Routes"));
    ASSERT_EQ(messages.shared.size(), 2u);
    const QString root = QStringLiteral("<NodeName xmlns=\"") + ns + QStringLiteral("\">");
    EXPECT_TRUE(messages.shared[0].startsWith(root)) << messages.shared[0].toStdString();
    EXPECT_TRUE(messages.shared[1].startsWith(root)) << messages.shared[1].toStdString();

    // A block that could not be made: both messages still go to the map
    // window, with block 0.
    messages.nextBlock = 0;
    messages.posts.clear();
    engine->call(QStringLiteral("Routes"));
    ASSERT_EQ(messages.posts.size(), 3u);
    EXPECT_TRUE(messages.posts[0].toMap);
    EXPECT_EQ(messages.posts[0].message, 1046u);
    EXPECT_EQ(messages.posts[0].lParam, 0);
    EXPECT_TRUE(messages.posts[2].toMap);
    EXPECT_EQ(messages.posts[2].message, 1035u);
    EXPECT_EQ(messages.posts[2].wParam, 4u);
    EXPECT_EQ(messages.posts[2].lParam, 0);
}

TEST_F(InspectorWindowTest, SearchesAndPeriods) {
    searchResult = {Task("s1", "A", Day(2024, 3, 20, 9))};
    TfInspector window(nullptr, seams);
    EXPECT_TRUE(filters.empty()); // no search before the main window hands a vehicle in
    searchedBy(window, [&] { window.SetSelectedPlate(QString()); });
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters.back().TypeRoute_, WebServiceGPS::TypeRoute::TypeRoutePending);
    EXPECT_TRUE(filters.back().Plates.empty());
    EXPECT_EQ(Describe(window.rows()), QStringList({"s1@A@20"}));

    searchedBy(window, [&] { window.SetSelectedPlate(QStringLiteral("A")); });
    EXPECT_FALSE(window.onlySelectedPlate()->isHidden());
    EXPECT_EQ(window.topPanel()->height(), 70);
    window.onlySelectedPlate()->setChecked(true);
    window.finishedTasks()->setChecked(true);
    window.periods()->setCurrentIndex(2); // "último mes"
    searchedBy(window, [&] { window.ApplyPeriod(); });
    EXPECT_EQ(window.fromEdit()->date(), QDate(2024, 2, 29));
    EXPECT_EQ(window.toEdit()->date(), QDate(2024, 3, 31));
    const auto& filter = filters.back();
    EXPECT_EQ(filter.TypeRoute_, WebServiceGPS::TypeRoute::TypeRouteFinish);
    EXPECT_EQ(filter.Plates, WebServiceGPS::ArrayOfString{"A"});
    EXPECT_EQ(filter.FromDate, FilterDateText(Day(2024, 2, 29)));
    EXPECT_EQ(filter.ToDate, FilterDateText(EndOfDay(Day(2024, 3, 31))));
    EXPECT_TRUE(window.fromEdit()->isHidden()); // only "entre fechas" shows the dates

    // A failed search keeps the tasks shown.
    searchSucceeds = false;
    searchResult.clear();
    searchedBy(window, [&] { window.SetSelectedPlate(QString()); });
    EXPECT_TRUE(window.onlySelectedPlate()->isHidden());
    EXPECT_EQ(window.topPanel()->height(), 50);
    EXPECT_EQ(window.tasks().size(), 1u);
    EXPECT_EQ(Describe(window.rows()), QStringList({"s1@A@20"}));
}

// The window's own searches, asked for by the user, are made on a worker while
// the window goes on with its events (no loop of their own), and their rows
// are made away from the window too. Only the latest search's answer is
// shown; a window closed meanwhile gets nothing.
TEST_F(InspectorWindowTest, AUsersSearchRunsAwayAndOnlyTheLatestAnswerIsShown) {
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<bool> searchedHere{false};
    std::atomic<bool> heldTheWindow{false};
    std::atomic<bool> latestShown{false};
    std::atomic<int> calls{0};
    const qevtest::GuiTurns turns;
    // The searches are told apart by what they ask for (pending tasks first,
    // then finished ones), never by the order the workers happen to start in.
    // The latest answer comes once the window has turned a few times, and the
    // first answer only after the latest was shown.
    seams.searchRoute = [&, gui](const WebServiceGPS::SearchGPSFilter& filter,
                                 WebServiceGPS::ArrayOfRoute& found) {
        ++calls;
        const bool latest = filter.TypeRoute_ == WebServiceGPS::TypeRoute::TypeRouteFinish;
        if (std::this_thread::get_id() == gui)
            searchedHere = true;
        else if (latest && !turns.turnsWhileHeld(5, 5000))
            heldTheWindow = true;
        for (int i = 0; !latest && !latestShown && i < 1000; ++i)
            QThread::msleep(5);
        found = {Task(latest ? "new" : "old", "A", Day(2024, 3, 12, 9))};
        return true;
    };
    TfInspector window(nullptr, seams);
    window.AddPlates({QStringLiteral("A")});
    int shown = 0;
    window.OnTaskGridShown = [&] {
        ++shown;
        latestShown = window.tasks().size() == 1 && window.tasks()[0].Id == "new";
    };
    window.SetSelectedPlate(QString());
    EXPECT_TRUE(window.searching());
    window.finishedTasks()->setChecked(true);
    window.ApplyPeriod();
    EXPECT_TRUE(window.rows().empty());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return calls == 2 && !window.searching() && shown > 0; }, 15000));
    EXPECT_FALSE(searchedHere);
    EXPECT_EQ(turns.deepestLoop, 0);
    EXPECT_FALSE(heldTheWindow);
    // The first search's answer, come after the latest one, is handed back
    // in a later turn and left unshown.
    qev::SharedWorkerPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Describe(window.rows()), QStringList({"new@A@12"}));
    ASSERT_EQ(window.tasks().size(), 1u);
    EXPECT_EQ(window.tasks()[0].Id, "new");

    auto closed = std::make_unique<TfInspector>(nullptr, seams);
    closed->OnTaskGridShown = [&] { ++shown; };
    closed->SetSelectedPlate(QString());
    closed.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 3; }, 15000));
    qev::SharedWorkerPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 1);
}

TEST_F(InspectorWindowTest, PagesGoBeforeTheTasks) {
    WebServiceGPS::ArrayOfRoute tasks = handedIn();
    {
        TfInspector window(nullptr, seams);
        window.SetTasks(tasks);
        ASSERT_TRUE(window.frxReport1().engine());
    }
    // The page's OnHide reached the tasks while they were still there.
    EXPECT_EQ(messages.shared, QStringList{SelectPlateXml(QStringLiteral("A"))});
}

TEST_F(InspectorWindowTest, TheRouteSheetGoesWithTheWindowShownOrNot) {
    for (const bool shown : {false, true}) {
        QPointer<QWidget> sheet;
        {
            TfInspector window(nullptr, seams);
            sheet = window.routeSheet();
            WebServiceGPS::PlateTramaGPS reads;
            reads.Plate = QStringLiteral("A");
            reads.trama = {Read(11, Day(2024, 3, 8, 10), 2.5f, 1)};
            if (shown)
                window.ShowRouteDetail({reads});
            EXPECT_EQ(window.pageControl()->indexOf(sheet) >= 0, shown);
        }
        EXPECT_TRUE(sheet.isNull()) << shown;
    }
}

TEST_F(InspectorWindowTest, RouteSheet) {
    TfInspector window(nullptr, seams);
    EXPECT_EQ(window.pageControl()->indexOf(window.routeSheet()), -1);
    window.ShowRouteDetail({});
    EXPECT_EQ(window.pageControl()->indexOf(window.routeSheet()), -1);
    WebServiceGPS::PlateTramaGPS reads;
    reads.Plate = QStringLiteral("A");
    reads.trama = {Read(11, Day(2024, 3, 8, 10), 2.5f, 1), Read(12, Day(2024, 3, 8, 9), 1.0f, 2)};
    window.ShowRouteDetail({reads});
    EXPECT_EQ(window.pageControl()->currentWidget(), window.routeSheet());
    EXPECT_EQ(window.windowTitle(), "Detalle de ruta");
    EXPECT_EQ(window.totalDistance()->text(), "3,5 km.");
    // Plate, then day, then the reads by time.
    QStandardItem* day = window.routeModel()->item(0)->child(0);
    ASSERT_EQ(day->rowCount(), 2);
    EXPECT_EQ(day->child(0)->text(), "09:00");
    qint64 focused = 0;
    window.OnGpsReadFocused = [&](qint64 stamp) { focused = stamp; };
    window.routeView()->setCurrentIndex(day->child(1)->index());
    EXPECT_EQ(focused, 11);
    window.ClearRouteDetail();
    EXPECT_EQ(window.pageControl()->indexOf(window.routeSheet()), -1);
    EXPECT_EQ(window.routeModel()->rowCount(), 0);
}

} // namespace
