// The places and tasks layer: the picture table, the place popup's text, and
// the dialogs' results turned into service calls against the stand-in.

#include "tests/mainwindow/FetchWait.h"
#include "tests/mainwindow/LayersFixture.h"
#include "tests/support/WorkAway.h"

#include "mainwindow/BackgroundFetch.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PlaceDialogs.h"
#include "mainwindow/uMainWindowState.h"
#include "mainwindow/uPlaces.h"
#include "reports/vDestination.h"
#include "session/uCommonFunctions.h"
#include "webservice/uGPSWS.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

namespace ws = WebServiceGPS;

namespace {

// RouteCreate must return a task with a destination object, since destination_ is dereferenced
// here. Only the place id and the plate are set.
ws::Route taskAt(int placeId, const QString& plate) {
    ws::Route task = RouteCreate();
    task.destination_->Id = placeId;
    task.Plate = plate;
    return task;
}

TEST(PlacePictures, FollowTheTasksOfThePlaceAndTheSelectedVehicle) {
    struct Case {
        QStringList plates; // of the tasks at place 1
        QString selected;
        const char* picture;
    };
    const Case cases[] = {
        {{}, "", "gps_lugar"},
        {{""}, "", "gps_lugar_amarillo"},
        {{"", ""}, "1234ABC", "gps_lugar_amarillo"}, // unassigned tasks are never highlighted
        {{"1234ABC"}, "5678DEF", "gps_lugar_verde"},
        {{"1234ABC"}, "1234ABC", "gps_lugar_verde_resaltado"},
        {{"1234ABC"}, "", "gps_lugar_verde"}, // the selection cleared
        {{"1234ABC", ""}, "5678DEF", "gps_lugar_amarillo_verde"},
        {{"", "1234ABC"}, "1234ABC", "gps_lugar_amarillo_verde_resaltado"},
    };
    for (const Case& c : cases) {
        // Tasks at other places never count.
        ws::ArrayOfRoute tasks = {taskAt(2, ""), taskAt(3, "1234ABC")};
        for (const QString& plate : c.plates)
            tasks.push_back(taskAt(1, plate));
        const TaskCounts counts = CountTasksAtDestination(tasks, c.selected, 1);
        // TaskCountIndex counts every place at once and must agree with the per-place count.
        const TaskCounts indexed = TaskCountIndex(tasks, c.selected).at(1);
        EXPECT_EQ(PlaceIconFile(counts), QString(c.picture) + ".png")
            << c.plates.join(',').toStdString();
        EXPECT_EQ(PlaceMenuPicture(counts), QString(c.picture) + ".bmp");
        EXPECT_EQ(PlaceIconFile(indexed), PlaceIconFile(counts));
        // Every task at place 1 is counted exactly once, as either assigned or unassigned.
        EXPECT_EQ(indexed.assigned + indexed.unassigned, int(c.plates.size()));
    }
}

// Up to 102 characters a hint is returned whole. At 103 characters it is cut to 100 plus "...", so
// both results are 102 or 103 characters long. An empty hint stays empty.
TEST(PlaceTexts, TaskHintsAreCutOnlyBeyondOneHundredTwoCharacters) {
    const QString of103(103, QLatin1Char('a'));
    const QString of102(102, QLatin1Char('b'));
    EXPECT_EQ(TaskMenuHint(of103), QString(100, QLatin1Char('a')) + "...");
    EXPECT_EQ(TaskMenuHint(of102), of102);
    EXPECT_EQ(TaskMenuHint(QString()), QString());
}

TEST(PlaceTexts, ATaskMenuShowsItsDateAndNoneForATaskWithout) {
    ws::Route task;
    EXPECT_EQ(TaskMenuDate(task), QString());
    // A day count of 0 or below shows no date, the same as a task with no date at all.
    for (const double day : {0.0, -1.0, -700000.0}) {
        task.DatePending = ws::TXSDateTime::fromDayCount(day);
        EXPECT_EQ(TaskMenuDate(task), QString()) << day;
    }
    // 15/03/2024 10:30 in UTC, shown in local time.
    const QDateTime utc(QDate(2024, 3, 15), QTime(10, 30), Qt::UTC);
    task.DatePending = ws::TXSDateTime::fromQDateTime(utc);
    // The expected text follows the machine's time zone, because the date is shown in local time.
    EXPECT_EQ(TaskMenuDate(task), utc.toLocalTime().toString(QStringLiteral("dd/MM/yyyy hh:mm")));
}

TEST(PlaceTexts, ThePopupShowsServerTextsAsText) {
    ws::Destination place;
    place.Description = "<b>Muelle & Cía</b>";
    place.Observation = "Entrada por \"C/ Sur\"<script>";
    // Description and observation are HTML-escaped. The description goes in strong after a blank,
    // and the observation in gray after two line breaks.
    const QString html = PlacePopupHtml(place);
    EXPECT_EQ(html, "<html><body><p class='popupFont'><strong> &lt;b&gt;Muelle &amp; "
                    "Cía&lt;/b&gt;</strong><br /><br /><font color='gray'>Entrada por "
                    "&quot;C/ Sur&quot;&lt;script&gt;</font></p></body></html>");
}

class PlacesLayerTest : public StandinLayersTest {
protected:
    void SetUp() override {
        StandinLayersTest::SetUp();
        // The layer is given the fake dialogs, and two callbacks: one reads the selected vehicle
        // from selected_, the other returns the fixed list of plates offered to the task dialog.
        places_.setDialogs(&dialogs_);
        places_.setVehicleSource([this] { return selected_; },
                                 [] {
                                     return QStringList{"1234ABC", "5678DEF"};
                                 });
    }
    // Runs act, which loads the places again, and waits for that load.
    void loaded(const std::function<void()>& act) {
        // act is passed to WaitForSignal rather than run first, so the wait covers a load that act
        // itself starts.
        qevtest::WaitForSignal(places_, &PlacesLayer::placesLoaded, act);
    }
    const ws::Destination* placeNamed(const QString& name) const {
        return places_.FindDestinationByDescription(name);
    }
    // The test server holds the next call of this operation, so the tests can watch the window
    // while that call waits.
    void stall(const char* operation) { StallNext(*server_, operation); }

    FakePlaceDialogs dialogs_;
    // Built with the fixture's batcher and an empty link opener; its callbacks are set in SetUp.
    PlacesLayer places_{batcher_, {}};
    QString selected_;
};

// One reload makes one SearchRoute, emits pendingTasksChanged once and sends one script. The
// script clears the map and adds each place with its popup and picture. Its expected calls are
// built by the same builders, so the match is exact.
TEST_F(PlacesLayerTest, LoadingDrawsEveryPlaceWithItsPictureInOneScript) {
    QSignalSpy tasksHanded(&places_, &PlacesLayer::pendingTasksChanged);
    ASSERT_TRUE(qevtest::Reload(places_));
    EXPECT_EQ(tasksHanded.count(), 1);
    ASSERT_FALSE(places_.places().empty());
    EXPECT_EQ(count("SearchRoute"), 1);
    ASSERT_EQ(page_.scripts().size(), 1);
    const QString script = page_.scripts().front();
    EXPECT_TRUE(script.contains("clearDestinations()"));
    const QString folder = PageFolder(GetIconsFolder());
    // The counts are taken with no selection, matching the load made while selected_ was empty.
    const TaskCountIndex counts(places_.pendingTasks(), QString());
    for (const ws::Destination& p : places_.places())
        EXPECT_TRUE(script.contains(
            PageCalls::addDestination(p.Id, p.Longitude, p.Latitude, PlacePopupHtml(p),
                                      folder + PlaceIconFile(counts.at(p.Id)), p.Description)))
            << p.Description.toStdString();
    // The demo fleet has pending tasks with plates.
    EXPECT_TRUE(script.contains("gps_lugar_verde.png"));

    // A selected vehicle's places are drawn again, the tasks fetched again.
    page_.clearScripts();
    // Selecting the plate of a pending task makes that task's place highlighted.
    selected_ = places_.pendingTasks().front().Plate;
    // vehicleSelected fetches tasks and draws again. pendingTasksChanged is not emitted again,
    // because only the vehicle changed.
    loaded([&] { places_.vehicleSelected(); });
    EXPECT_EQ(count("SearchRoute"), 2);
    EXPECT_TRUE(page_.scripts().join("").contains("gps_lugar_verde_resaltado.png"));
    // The task list keeps its tasks when only the vehicle changed.
    EXPECT_EQ(tasksHanded.count(), 1);
}

TEST_F(PlacesLayerTest, APlaceIsMadeOnlyWithADescriptionAndThePlacesAreReloadedEitherWay) {
    ASSERT_TRUE(qevtest::Reload(places_));
    const size_t before = places_.places().size();
    QSignalSpy picked(&places_, &PlacesLayer::placePicked);
    // The first answer saves with an empty description, so nothing is inserted, but the places are
    // still loaded again.
    dialogs_.placeAnswers.push_back([](ws::Destination&) { return kPlaceDialogSave; });
    loaded([&] { places_.CreateDestinationAt(40.5, -3.6); });
    EXPECT_EQ(count("InsertDestination"), 0);
    // Two lists: the initial reload and the one after the dialog closed.
    EXPECT_EQ(count("ListDestination"), 2);
    ASSERT_EQ(dialogs_.placesShown.size(), 1u);
    // A new place reaches the dialog with id 0 at the clicked point, and with no delete offered.
    EXPECT_EQ(dialogs_.placesShown[0].Id, 0);
    EXPECT_FLOAT_EQ(dialogs_.placesShown[0].Latitude, 40.5f);
    EXPECT_FLOAT_EQ(dialogs_.placesShown[0].Longitude, -3.6f);
    EXPECT_FALSE(dialogs_.deleteOffered[0]);

    dialogs_.placeAnswers.push_back([](ws::Destination& p) {
        p.Description = "Almacén Norte";
        return kPlaceDialogSave;
    });
    page_.clearScripts();
    loaded([&] { places_.CreateDestinationAt(40.5, -3.6); });
    EXPECT_EQ(count("InsertDestination"), 1);
    ASSERT_EQ(places_.places().size(), before + 1);
    ASSERT_NE(placeNamed("Almacén Norte"), nullptr);
    // The new description reaches the page as the last argument of its addDestination call.
    EXPECT_TRUE(page_.scripts().join("").contains("\"Almacén Norte\")"));
    // Made outside place selection, it is picked by nobody.
    EXPECT_EQ(picked.count(), 0);
}

TEST_F(PlacesLayerTest, ThePlaceDialogSavesDeletesOrLeavesAPlace) {
    ASSERT_TRUE(qevtest::Reload(places_));
    const ws::Destination first = places_.places().front();

    // An answer of 2 sends nothing and leaves the list unchanged. No load follows, so this step
    // waits for the dialog instead.
    dialogs_.placeAnswers.push_back([](ws::Destination& p) {
        p.Description = "Cambiado";
        return 2;
    });
    places_.EditDestination(first.Id);
    ASSERT_TRUE(dialogs_.waitForPlaces(1));
    EXPECT_EQ(count("UpdateDestination") + count("DeleteDestination"), 0);
    EXPECT_EQ(places_.places().front().Description, first.Description);

    dialogs_.placeAnswers.push_back([](ws::Destination& p) {
        p.Description = "Cambiado";
        return kPlaceDialogSave;
    });
    loaded([&] { places_.EditDestination(first.Id); });
    EXPECT_EQ(count("UpdateDestination"), 1);
    ASSERT_NE(placeNamed("Cambiado"), nullptr);
    // An existing place is offered deletion, unlike a new one.
    EXPECT_TRUE(dialogs_.deleteOffered.back());

    dialogs_.placeAnswers.push_back([](ws::Destination&) { return kPlaceDialogDelete; });
    loaded([&] { places_.EditDestination(first.Id); });
    EXPECT_EQ(count("DeleteDestination"), 1);
    // A delete answer removes the place from the loaded list.
    EXPECT_EQ(FindDestinationById(places_.places(), first.Id), nullptr);

    // A place that is not loaded opens nothing.
    places_.EditDestination(first.Id);
    EXPECT_EQ(dialogs_.placesShown.size(), 3u);
}

TEST_F(PlacesLayerTest, ANewTaskIsAddedOnSaveAndDeletingItBeforeSavingSendsNothing) {
    ASSERT_TRUE(qevtest::Reload(places_));
    ws::Destination place = places_.places().back();
    const int pendingBefore = int(places_.pendingTasks().size());
    ASSERT_TRUE(places_.SelectDestinationById(place.Id));
    selected_ = "5678DEF";

    // A delete answer on a new, unsaved task closes it with no AddRoute or DeleteRoute sent.
    dialogs_.taskAnswers.push_back([](ws::Route&) { return kPlaceDialogDelete; });
    places_.NewTaskAtSelectedDestination();
    ASSERT_TRUE(dialogs_.waitForTasks(1));
    EXPECT_EQ(count("DeleteRoute") + count("AddRoute"), 0);

    dialogs_.taskAnswers.push_back([](ws::Route& t) {
        t.Description = "Descargar palés";
        return kPlaceDialogSave;
    });
    QSignalSpy tasksHanded(&places_, &PlacesLayer::pendingTasksChanged);
    loaded([&] { places_.NewTaskAtSelectedDestination(); });
    EXPECT_EQ(count("AddRoute"), 1);
    EXPECT_EQ(tasksHanded.count(), 1);
    ASSERT_EQ(dialogs_.tasksShown.size(), 2u);
    // The dialog gets a new task with a 32-character upper-case hex id. Its place is copied from
    // the selected one and its pending date lies within 14 hours of now. It also gets every plate,
    // with the selected one as the default.
    const ws::Route shown = dialogs_.tasksShown[1];
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(shown.Id).hasMatch())
        << shown.Id.toStdString();
    EXPECT_EQ(shown.destination_->Id, place.Id);
    EXPECT_EQ(shown.destination_->Description, place.Description);
    ASSERT_TRUE(shown.DatePending.has_value());
    EXPECT_LT(std::abs(shown.DatePending->utcMSecs() - QDateTime::currentMSecsSinceEpoch()),
              60 * 60 * 1000 * 14);
    EXPECT_EQ(dialogs_.lastPlates, QStringList({"1234ABC", "5678DEF"}));
    EXPECT_EQ(dialogs_.lastDefaultPlate, "5678DEF");
    ASSERT_EQ(int(places_.pendingTasks().size()), pendingBefore + 1);
    // The pending copy holds the text the dialog set.
    const auto added = places_.CopyPendingTaskById(shown.Id);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->Description, "Descargar palés");
    EXPECT_EQ(added->destination_->Id, place.Id);

    // The customer's own action takes the place of the dialog.
    QString actionPlate;
    int actionPlace = 0;
    // Once set, this action is called with the selected plate and place id in place of the dialog,
    // so tasksShown stays at 2.
    places_.setNewTaskAction([&](const QString& plate, int id) {
        actionPlate = plate;
        actionPlace = id;
        return true;
    });
    places_.NewTaskAtSelectedDestination();
    EXPECT_EQ(dialogs_.tasksShown.size(), 2u);
    EXPECT_EQ(actionPlate, "5678DEF");
    EXPECT_EQ(actionPlace, place.Id);
}

TEST_F(PlacesLayerTest, TasksAreEditedByIdentifierPendingOrFromTheServer) {
    ASSERT_TRUE(qevtest::Reload(places_));
    ASSERT_FALSE(places_.pendingTasks().empty());
    // A pending task is taken from memory, while any other is fetched from the server in the
    // background.
    const ws::Route pending = places_.pendingTasks().front();

    // A finished task of the demo fleet is fetched by its identifier.
    ws::SearchGPSFilter all = SearchGPSFilterCreate();
    all.TypeRoute_ = ws::TypeRoute::TypeRouteFinish;
    ws::ArrayOfRoute finished;
    // This direct search counts too, which is why searches is read after it.
    ASSERT_TRUE(TGPSWS().SearchRoute(all, finished));
    ASSERT_FALSE(finished.empty());
    // It comes away from the window: nothing opens before the answer.
    const int searches = count("SearchRoute");
    // EditTaskById returns before the answer, so no dialog exists yet.
    places_.EditTaskById(finished.front().Id);
    EXPECT_TRUE(dialogs_.tasksShown.empty());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !dialogs_.tasksShown.empty(); }, qevtest::kFetchWaitMs));
    EXPECT_EQ(count("SearchRoute"), searches + 1);
    ASSERT_EQ(dialogs_.tasksShown.size(), 1u);
    EXPECT_EQ(dialogs_.tasksShown[0].Id, finished.front().Id);

    // Another task asked for before the answer came is the one that opens
    // (a pending one without a search); an identifier nobody knows opens nothing.
    places_.EditTaskById(finished.back().Id);
    places_.EditTaskById(pending.Id);
    ASSERT_TRUE(dialogs_.waitForTasks(2));
    ASSERT_EQ(dialogs_.tasksShown.size(), 2u);
    EXPECT_EQ(dialogs_.tasksShown[1].Id, pending.Id);
    places_.EditTaskById("NO-SUCH-TASK");
    // Waiting for the layer's background work makes the search count final and shows the unknown
    // id opened nothing.
    ASSERT_TRUE(qevtest::WaitForWorkAway({&places_}));
    EXPECT_EQ(count("SearchRoute"), searches + 3);
    EXPECT_EQ(dialogs_.tasksShown.size(), 2u);

    dialogs_.taskAnswers.push_back([](ws::Route& t) {
        // Clearing the plate and saving sends UpdateRoute, and the pending copy is left
        // unassigned.
        t.Plate.clear();
        return kPlaceDialogSave;
    });
    loaded([&] { places_.EditTaskById(pending.Id); });
    EXPECT_EQ(count("UpdateRoute"), 1);
    ASSERT_TRUE(places_.CopyPendingTaskById(pending.Id).has_value());
    EXPECT_TRUE(places_.CopyPendingTaskById(pending.Id)->Plate.isEmpty());

    dialogs_.taskAnswers.push_back([](ws::Route&) { return kPlaceDialogDelete; });
    loaded([&] { places_.EditTaskById(pending.Id); });
    EXPECT_EQ(count("DeleteRoute"), 1);
    // A delete answer removes the task from the pending list.
    EXPECT_FALSE(places_.CopyPendingTaskById(pending.Id).has_value());
}

// Each save is made away from the window while its dialog waits open: the GUI
// thread's timers go on, no event loop of its own waits for the server, and
// the dialog closes (the places then loaded again) once the server answered.
TEST_F(PlacesLayerTest, ASlowSaveLeavesTheWindowTurningWhileItsDialogWaits) {
    ASSERT_TRUE(qevtest::Reload(places_));
    const ws::Destination place = places_.places().front();
    const ws::Route pending = places_.pendingTasks().front();
    ASSERT_TRUE(places_.SelectDestinationById(place.Id));
    const auto saveTask = [](ws::Route& t) {
        t.Description = "Revisado";
        return kPlaceDialogSave;
    };
    const auto savePlace = [](ws::Destination& p) {
        p.Description = "Muelle 4";
        return kPlaceDialogSave;
    };
    // Each case pairs an operation the server will hold with the steps that queue the dialog's
    // answer and open it.
    struct Case {
        const char* operation;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"UpdateDestination",
         [&] {
             dialogs_.placeAnswers.push_back(savePlace);
             places_.EditDestination(place.Id);
         }},
        {"InsertDestination",
         [&] {
             dialogs_.placeAnswers.push_back([](ws::Destination& p) {
                 p.Description = "Muelle 9";
                 return kPlaceDialogSave;
             });
             places_.CreateDestinationAt(40.1, -3.2);
         }},
        {"UpdateRoute",
         [&] {
             dialogs_.taskAnswers.push_back(saveTask);
             places_.EditTask(pending);
         }},
        {"AddRoute",
         [&] {
             dialogs_.taskAnswers.push_back(saveTask);
             ASSERT_TRUE(places_.SelectDestinationById(place.Id));
             places_.NewTaskAtSelectedDestination();
         }},
        {"DeleteRoute",
         [&] {
             dialogs_.taskAnswers.push_back([](ws::Route&) { return kPlaceDialogDelete; });
             places_.EditTask(pending);
         }},
    };
    // Each case holds its operation and counts GUI turns during the load. At least 20 ticks show
    // timers ran, deepestLoop 0 shows no nested event loop, and failedCommits 0 shows the dialog
    // took the save as done.
    for (const Case& c : cases) {
        stall(c.operation);
        const int before = count(c.operation);
        qevtest::GuiTurns turns;
        loaded(c.open);
        EXPECT_EQ(count(c.operation), before + 1) << c.operation;
        EXPECT_GE(turns.ticks, 20) << c.operation;
        EXPECT_EQ(turns.deepestLoop, 0) << c.operation;
        EXPECT_EQ(dialogs_.failedCommits, 0) << c.operation;
    }
    // Both place saves reached the store.
    EXPECT_NE(placeNamed("Muelle 4"), nullptr);
    EXPECT_NE(placeNamed("Muelle 9"), nullptr);
}

// The dialogs' designs are read away from the window: the window goes on
// turning while the server holds the read, and the dialog then opens with the
// design's pages.
TEST_F(PlacesLayerTest, TheDialogsOpenWithTheirDesignReadAwayFromTheWindow) {
    ASSERT_TRUE(qevtest::Reload(places_));
    const ws::Destination place = places_.places().front();
    const ws::Route pending = places_.pendingTasks().front();
    DesignedPlaceDialogs designed(nullptr);
    places_.setDialogs(&designed);
    struct Case {
        const char* what;
        std::function<void()> open;
        // shown returns the open dialog of that kind, or null when none is open.
        std::function<qev::reports::TfRuntimeFRF*()> shown;
    };
    const Case cases[] = {
        {"place", [&] { places_.EditDestination(place.Id); },
         [] { return qev::reports::TfDestination::current(); }},
        {"task", [&] { places_.EditTask(pending); },
         [] { return qev::reports::TfRoute::current(); }},
    };
    for (const Case& c : cases) {
        std::optional<int> ticksAtOpen;
        int sheets = -1;
        qevtest::GuiTurns turns;
        QTimer watch;
        watch.setInterval(10);
        // Every 10 ms, the first time a dialog is open, the tick count and number of pages are
        // recorded and the dialog is closed. ticksAtOpen keeps this to once.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            qev::reports::TfRuntimeFRF* dialog = c.shown();
            if (!dialog || ticksAtOpen)
                return;
            ticksAtOpen = turns.ticks.load();
            sheets = dialog->pcAdditional()->count();
            dialog->close();
        });
        watch.start();
        // The design read is held, so 20 ticks before the dialog opens show the window kept
        // turning during the read.
        stall("GetConfig");
        const int reads = count("GetConfig");
        c.open();
        // Waits until the dialog has opened and been closed again.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return ticksAtOpen && !c.shown(); }, qevtest::kFetchWaitMs))
            << c.what;
        EXPECT_GE(*ticksAtOpen, 20) << c.what;
        EXPECT_GT(sheets, 0) << c.what;
        // Exactly one design read per dialog.
        EXPECT_EQ(count("GetConfig"), reads + 1) << c.what;
    }
}

// Asked for again while its design is read, a dialog opens once, for what was
// asked last; the two kinds are read apart. A failed read or an empty design
// opens the dialog with none, and a layer that went opens nothing.
TEST_F(PlacesLayerTest, ADialogAskedForWhileItsDesignIsReadOpensOnce) {
    ASSERT_TRUE(qevtest::Reload(places_));
    ASSERT_GE(places_.places().size(), 2u);
    const ws::Destination first = places_.places()[0];
    const ws::Destination second = places_.places()[1];
    const ws::Route pending = places_.pendingTasks().front();
    ASSERT_TRUE(places_.SelectDestinationById(second.Id));
    const QString placeDesign =
        QString::fromStdString(server_->store().config("FRF_DESTINATION").value_or(""));
    const QString taskDesign =
        QString::fromStdString(server_->store().config("FRF_TASK").value_or(""));
    ASSERT_FALSE(placeDesign.isEmpty());

    // One read is held while four dialogs are asked for, two of each kind. Only the last of each
    // kind opens: the second place, and the new task at the second place. Two reads are made, one
    // per kind, and the designs differ.
    StallNext(*server_, "GetConfig", 1);
    places_.EditDestination(first.Id);
    places_.EditTask(pending);
    places_.EditDestination(second.Id);
    places_.NewTaskAtSelectedDestination();
    ASSERT_TRUE(dialogs_.waitForPlaces(1));
    ASSERT_TRUE(dialogs_.waitForTasks(1));
    ASSERT_TRUE(qevtest::WaitForWorkAway({&places_}));
    EXPECT_EQ(count("GetConfig"), 2);
    ASSERT_EQ(dialogs_.placesShown.size(), 1u);
    EXPECT_EQ(dialogs_.placesShown[0].Id, second.Id);
    ASSERT_EQ(dialogs_.tasksShown.size(), 1u);
    // The new task has a fresh id, so it is not the pending task asked for earlier.
    EXPECT_NE(dialogs_.tasksShown[0].Id, pending.Id);
    EXPECT_EQ(dialogs_.tasksShown[0].destination_->Id, second.Id);
    ASSERT_EQ(dialogs_.designs.size(), 2u);
    for (const auto& design : dialogs_.designs)
        EXPECT_TRUE(design == placeDesign || design == taskDesign);
    EXPECT_NE(dialogs_.designs[0], dialogs_.designs[1]);

    standin::Fault down;
    down.mode = standin::FaultMode::HttpFault;
    down.message = "caído";
    down.count = 1;
    // One HTTP failure of GetConfig shows one retry box, and the place dialog still opens, with no
    // design.
    server_->setFault("GetConfig", down);
    places_.EditDestination(first.Id);
    ASSERT_TRUE(dialogs_.waitForPlaces(2));
    EXPECT_EQ(boxes_.retryBoxes.size(), 1);
    EXPECT_EQ(dialogs_.designs.back(), std::nullopt);

    // An empty stored design also opens the dialog with none.
    server_->store().setConfig("FRF_TASK", "");
    places_.EditTask(pending);
    ASSERT_TRUE(dialogs_.waitForTasks(2));
    EXPECT_EQ(dialogs_.designs.back(), std::nullopt);

    // A second layer is destroyed while its design read is held.
    auto gone = std::make_unique<PlacesLayer>(batcher_, PlacesLayer::LinkOpener());
    gone->setDialogs(&dialogs_);
    ASSERT_TRUE(qevtest::Reload(*gone));
    const int reads = count("GetConfig");
    StallNext(*server_, "GetConfig", 1);
    gone->EditDestination(first.Id);
    gone.reset();
    // Its design is still read; once back, nothing opens with it.
    qevtest::SettleOrphanedWork(FetchPool(), [&] { return count("GetConfig") == reads + 1; });
    EXPECT_EQ(count("GetConfig"), reads + 1);
    EXPECT_EQ(dialogs_.placesShown.size(), 2u);
}

// A refused save leaves its dialog open and changes nothing here; a dialog
// that goes before the answer drops it, the save made once all the same.
TEST_F(PlacesLayerTest, AFailedSaveKeepsItsDialogAndALateAnswerIsDropped) {
    ASSERT_TRUE(qevtest::Reload(places_));
    const ws::Destination place = places_.places().front();
    QSignalSpy loads(&places_, &PlacesLayer::placesLoaded);
    standin::Fault down;
    down.mode = standin::FaultMode::HttpFault;
    down.message = "caído";
    down.count = 1;
    // One refused UpdateDestination counts as a failed commit and shows a retry box. The local
    // description keeps its old value.
    server_->setFault("UpdateDestination", down);
    dialogs_.placeAnswers.push_back([](ws::Destination& p) {
        p.Description = "Muelle 4";
        return kPlaceDialogSave;
    });
    places_.EditDestination(place.Id);
    ASSERT_TRUE(dialogs_.waitForPlaces(1));
    EXPECT_EQ(dialogs_.failedCommits, 1);
    EXPECT_EQ(boxes_.retryBoxes.size(), 1);
    EXPECT_EQ(places_.places().front().Description, place.Description);

    stall("UpdateDestination");
    // The dialog is let go while the held save is still waiting.
    dialogs_.goBeforeAnswer = true;
    dialogs_.placeAnswers.push_back([](ws::Destination& p) {
        p.Description = "Muelle 5";
        return kPlaceDialogSave;
    });
    places_.EditDestination(place.Id);
    // The save still reaches the service; its answer, once back, is dropped
    // and starts nothing here.
    qevtest::SettleOrphanedWork(FetchPool(), [&] { return count("UpdateDestination") == 2; });
    qevtest::WaitForWorkAway({&places_});
    EXPECT_EQ(count("UpdateDestination"), 2);
    EXPECT_EQ(loads.count(), 0);
    EXPECT_EQ(count("ListDestination"), 1);
}

// Moving places from the map's menu: the saves go away from the window one
// after the other, the newest point of a place replacing one still waiting,
// and a place's move never lost to another place's.
TEST_F(PlacesLayerTest, MovesAreSavedAwayFromTheWindowInTheOrderGiven) {
    ASSERT_TRUE(qevtest::Reload(places_));
    ASSERT_GE(places_.places().size(), 2u);
    const int a = places_.places()[0].Id;
    const int b = places_.places()[1].Id;
    // An id that is not loaded (-5) is refused and returns false.
    EXPECT_FALSE(places_.MoveDestinationHere(-5, 1, 1));
    stall("UpdateDestination");
    QSignalSpy loads(&places_, &PlacesLayer::placesLoaded);
    const qevtest::GuiTurns turns;
    const float before = places_.places()[0].Latitude;
    // The first save goes out and is held by the server. The place keeps its old latitude until an
    // answer arrives.
    EXPECT_TRUE(places_.MoveDestinationHere(a, 41.0, -3.0));
    // Until the server has it, the place stays where it was.
    EXPECT_EQ(FindDestinationById(places_.places(), a)->Latitude, before);
    // Trace: a→41 is in flight, a→42 waits, and b→43 waits beside it. a→44 then replaces a→42, so
    // three saves are sent and the reload reads 44 for a and 43 for b.
    EXPECT_TRUE(places_.MoveDestinationHere(a, 42.0, -3.0));
    EXPECT_TRUE(places_.MoveDestinationHere(b, 43.0, -3.0));
    EXPECT_TRUE(places_.MoveDestinationHere(a, 44.0, -3.0));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return FindDestinationById(places_.places(), b)->Latitude == 43.0f; },
                        qevtest::kFetchWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !loads.isEmpty(); }, qevtest::kFetchWaitMs));
    EXPECT_GE(turns.ticks, 20);
    EXPECT_EQ(turns.deepestLoop, 0);
    EXPECT_EQ(count("UpdateDestination"), 3);
    // Reloading from the server shows the stored points, not just local edits.
    ASSERT_TRUE(qevtest::Reload(places_));
    EXPECT_FLOAT_EQ(FindDestinationById(places_.places(), a)->Latitude, 44.0f);
    EXPECT_FLOAT_EQ(FindDestinationById(places_.places(), b)->Latitude, 43.0f);

    // A layer gone before the answer is told nothing.
    stall("UpdateDestination");
    // A layer destroyed before the answer still has its save counted (4 in all), and nothing is
    // told of the answer.
    auto gone = std::make_unique<PlacesLayer>(batcher_, PlacesLayer::LinkOpener{});
    ASSERT_TRUE(qevtest::Reload(*gone));
    gone->MoveDestinationHere(a, 45.0, -3.0);
    gone.reset();
    qevtest::SettleOrphanedWork(FetchPool(), [&] { return count("UpdateDestination") == 4; });
    EXPECT_EQ(count("UpdateDestination"), 4);
}

TEST_F(PlacesLayerTest, LocatingByDescriptionSelectsThePlaceAndKeepsTheZoom) {
    ASSERT_TRUE(qevtest::Reload(places_));
    const ws::Destination place = places_.places().back();
    page_.clearScripts();
    // An unknown description sends no script and selects nothing.
    places_.LocateDestinationByDescription("Nadie se llama así");
    EXPECT_TRUE(page_.scripts().isEmpty());
    places_.LocateDestinationByDescription(place.Description);
    ASSERT_NE(places_.selectedPlace(), nullptr);
    EXPECT_EQ(places_.selectedPlace()->Id, place.Id);
    // A known description selects the place and sends only a jumpTo to it, with -1 as the third
    // argument.
    EXPECT_EQ(page_.scripts(), QStringList{PageCalls::jumpTo(place.Longitude, place.Latitude, -1)});
}

} // namespace
