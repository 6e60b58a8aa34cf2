// The main window offscreen against the stand-in fleet service, with a
// recording map page in place of the browser: the ready sequence, the
// place-selection mode, the window messages, closing while a refresh runs and
// the enabling of the actions.

#include "tests/mainwindow/FetchWait.h"
#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WorkAway.h"

#include "mainwindow/MainWindowRules.h"
#include "mainwindow/MainWindowWidgets.h"
#include "mainwindow/MessageAlerts.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/TaskListDock.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "mainwindow/uMainWindowState.h"
#include "mainwindow/vMainQEVTRAK.h"
#include "reports/vInspector.h"
#include "session/IDialogs.h"
#include "session/myMessageBoxes.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/uGPSWS.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWidgetAction>

#include <memory>
#include <stdexcept>

namespace ws = WebServiceGPS;

namespace {

// Upper bound in milliseconds for every polling wait below (QTest::qWaitFor, QEV_WAIT_TRUE,
// QEV_WAIT_EQ). Fifteen seconds leaves room for worker-thread replies and for the one- and
// two-second server stalls that some tests set.
constexpr int kWaitMs = 15000;

using TestDialogs = RetryRefusingDialogs;

// Each test gets a fresh fixture: a server filled with demo data, a session started against it,
// and a window that exists only once open() is called. Subclasses shape the fleet by overriding
// vehicles() and addVehicles() before the session starts.
class MainWindowTest : public qevtest::Test {
protected:
    // The order matters: base setup, then the server, then its demo data, then the extra vehicles,
    // and only then the session. As a result, the first ListPlates of any test already sees every
    // vehicle a subclass added.
    void SetUp() override {
        qevtest::Test::SetUp();
        server_ = std::make_unique<standin::Server>();
        login_ = standin::createDemoData(server_->store(), vehicles());
        addVehicles(server_->store());
        StartStandinSession(*server_, login_);
        // A fatal assertion inside StartStandinSession ends the setup here, so the test body does
        // not run against a half-made session.
        if (HasFatalFailure())
            return;
        // Requests logged while the session was started are dropped. This way operations() and
        // count() report only what the window itself asks for. For example, the ready sequence
        // expects exactly six operations, starting with ListPlates.
        server_->clearRequests();
    }

    // The window is destroyed first, while the server and the session it used still exist. The
    // session is ended only after both are gone, and the base teardown runs last.
    void TearDown() override {
        window_.reset();
        server_.reset();
        EndStandinSession();
        qevtest::Test::TearDown();
    }

    // The number of demo vehicles createDemoData makes. The default is 4, which the ready-sequence
    // test checks as plates().size() == 4. Subclasses return 0 so that only their own vehicles
    // exist.
    virtual int vehicles() const { return 4; }
    // Hook for subclasses to add vehicles or reads to the store. It runs after the demo data and
    // before the session starts.
    virtual void addVehicles(standin::Store&) {}

    // Builds the window with the given command-line arguments and the recording page in place of
    // the browser. With make_unique assigned to window_, a previous window is destroyed only after
    // the new one is built. That is why the looping tests reset window_ at the end of each round.
    TfMainQEVTRAK& open(const QStringList& args = {}) {
        window_ = std::make_unique<TfMainQEVTRAK>(args, &page_);
        return *window_;
    }
    // open() followed by the ready sequence. Most tests need it because the ribbon and most
    // actions stay disabled until the map is ready.
    TfMainQEVTRAK& openReady(const QStringList& args = {}) {
        open(args);
        ready();
        return *window_;
    }
    // The page's ready message, and the loading it starts waited for with
    // the work it left on its way.
    void ready() {
        qevtest::WaitForInitialData(*window_, [this] { sendReady(); });
    }
    // Sends only the page's ready message, without waiting. Tests use it when they need the
    // loading still running, as in the close during start-up, or a second message landing inside a
    // load.
    void sendReady() { page_.sendFromPage(QStringLiteral("QEVJS_FINISHINIT")); }

    // Operation names of the logged requests in arrival order, skipping entries without an
    // operation. The ready-sequence and reload tests compare this whole list, so any extra call
    // shows up as a failure.
    std::vector<std::string> operations() const {
        std::vector<std::string> ops;
        for (const standin::LoggedRequest& r : server_->requests())
            if (!r.operation.empty())
                ops.push_back(r.operation);
        return ops;
    }
    // Number of logged requests for one operation, as an int so it compares directly with the int
    // literals in the expectations.
    int count(const std::string& op) const { return int(server_->requests(op).size()); }

    // Looks an action up by objectName among the window's children. It returns nullptr for an
    // unknown name, and most callers dereference the result directly.
    QAction* action(const char* name) const {
        return window_->findChild<QAction*>(QLatin1String(name));
    }
    // Only the recorded scripts that centre the map. For example, a ready window with Nation 999
    // yields exactly one entry: "jumpTo(-3.75, 40.12, 6)".
    QStringList jumps() const { return page_.scripts().filter(QStringLiteral("jumpTo(")); }
    // Waits until the work the window handed away has finished. An example is the task list's
    // GetConfig read on a worker. Without it, operation lists compared right after could still be
    // missing that call.
    void settle() { qevtest::WaitForWindowWorkAway(*window_); }

    // Records every dialog the window opens (calls, retryBoxes) and returns the answers queued in
    // answers. retriesLeft is how many retry boxes get a yes: 1 gives one more request, 0 gives
    // none, as the failing-search test shows.
    TestDialogs dialogs_;
    // Collects the scripts the window runs and the pages it loads, and sends messages as if from
    // the page. It is declared before window_, so it is destroyed after the window that points to
    // it.
    RecordingMapPage page_;
    // Held by pointer so TearDown can destroy it after the window. setFault, clearRequests and
    // requests() act on it during the tests.
    std::unique_ptr<standin::Server> server_;
    standin::DemoLogin login_;
    // Declared last, so even without TearDown's explicit reset it would be destroyed before the
    // page and the server it uses.
    std::unique_ptr<TfMainQEVTRAK> window_;
};

// ---- Creation, first show, ready sequence -------------------------------------

TEST_F(MainWindowTest, CreationSetsCaptionHandleAndServiceAddressAndLoadsThePageOnFirstShowOnly) {
    // The address is cleared first. The check that follows then shows that creating the window
    // alone sets it to this server's service URL.
    qev::CurrentServiceSession().setAddress({});
    TfMainQEVTRAK& w = open();
    EXPECT_EQ(w.windowTitle(), "Qevtrak");
    EXPECT_EQ(qev::CurrentServiceSession().address(),
              QString::fromStdString(server_->serviceUrl()));
    // The message handle must be non-zero and registered as MainWindowHandle. Its window info must
    // carry the same title and kMainWindowClassName, which is what the window messages in later
    // tests are addressed through.
    ASSERT_NE(w.messageHandle(), 0);
    EXPECT_EQ(MainWindowHandle(), w.messageHandle());
    const auto info = qev::GetWindowInfo(w.messageHandle());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "Qevtrak");
    EXPECT_EQ(info->className, kMainWindowClassName);
    // Before the first show, nothing is loaded and the map is not ready; the page is loaded on
    // show, not at construction.
    EXPECT_FALSE(w.isMapReady());
    EXPECT_TRUE(page_.loadedPages().isEmpty());

    w.show();
    EXPECT_TRUE(w.isMaximized());
    // The first show maximises the window and loads ol.html from the program path. The hide and
    // show at the end check that a second show does not load it again (size stays 1).
    ASSERT_EQ(page_.loadedPages(), QStringList{GetAppPath() + "ol.html"});
    // Once the page reports that it started loading, the please-wait panel shows the map-loading
    // text until the ready sequence ends.
    page_.startLoad();
    EXPECT_TRUE(w.widgets().isPleaseWaitShown());
    EXPECT_TRUE(w.widgets().pleaseWaitText().startsWith(QString(rsLoadingMap)));
    ready();
    EXPECT_FALSE(w.widgets().isPleaseWaitShown());
    w.hide();
    w.show();
    EXPECT_EQ(page_.loadedPages().size(), 1);
}

// Sixty entries are more than fit, so the popup must scroll. Its height is held between 19 and 21
// row heights, which allows for frame and margins around twenty visible rows.
TEST_F(MainWindowTest, ThePlateListDropsDownTwentyRows) {
    TfMainQEVTRAK& w = open();
    w.show();
    auto* combo = w.findChild<QComboBox*>("cbPlates");
    for (int i = 0; i < 60; ++i)
        combo->addItem(QStringLiteral("%1 :: Vehículo").arg(1000 + i));
    combo->showPopup();
    const QAbstractItemView* list = combo->view();
    // The first row's height is the unit. The ASSERT keeps a zero height from making both bounds 0
    // and passing trivially.
    const int row = list->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    EXPECT_LE(list->height(), 21 * row);
    EXPECT_GE(list->height(), 19 * row);
    combo->hidePopup();
}

// Builds only the widgets on a bare QMainWindow, without the main window's logic or the server, so
// setPlateEntries is tested alone.
TEST_F(MainWindowTest, ThePlateListShowsEveryEntryAndSharesOneIconPerPicture) {
    QMainWindow window;
    MainWindowWidgets ui(window, false);
    QComboBox* combo = window.findChild<QComboBox*>("cbPlates");
    ASSERT_NE(combo, nullptr);
    QImage picture(20, 20, QImage::Format_ARGB32);
    picture.fill(qRgb(200, 0, 0));
    // The arguments are entries, picture names per entry, pictures by name, and the current index.
    // Entries 0 and 2 both name "a.bmp", so equal cacheKeys show one icon shared between them.
    // Entry 1 has no name and no icon. The second round checks that filling again replaces the
    // list rather than appending six entries.
    for (int round = 0; round < 2; ++round) { // filled again, the list is replaced
        ui.setPlateEntries({"1 :: Uno", "2 :: Dos", "3 :: Tres"}, {"a.bmp", "", "a.bmp"},
                           {{"a.bmp", picture}}, 1);
        ASSERT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->itemText(2), "3 :: Tres");
        EXPECT_EQ(combo->currentIndex(), 1);
        EXPECT_TRUE(combo->itemIcon(1).isNull());
        ASSERT_FALSE(combo->itemIcon(0).isNull());
        EXPECT_EQ(combo->itemIcon(0).cacheKey(), combo->itemIcon(2).cacheKey());
    }
    // The narrow box opens a list wide enough to read its longest entry.
    const QString longest = QStringLiteral("4 :: Furgoneta de servicio técnico");
    // Two entries with no pictures. The popup's minimum width must exceed both the longest text's
    // advance and the box's own width.
    ui.setPlateEntries({"1 :: Uno", longest}, {"", ""}, {}, 0);
    EXPECT_GT(combo->view()->minimumWidth(),
              combo->view()->fontMetrics().horizontalAdvance(longest));
    EXPECT_GT(combo->view()->minimumWidth(), combo->width());

    // Empty lists with index -1 leave the box with no entries.
    ui.setPlateEntries({}, {}, {}, -1);
    EXPECT_EQ(combo->count(), 0);
}

TEST_F(MainWindowTest, TheDayBoxOfTheReadsMenuShowsItsCaption) {
    QMainWindow window;
    MainWindowWidgets ui(window, false);
    ui.applyTexts();
    // The day box in the reads menu is a QWidgetAction. Its default widget holds the caption label
    // and a QDateEdit named cbSearchForDateEdit.
    auto* day = window.findChild<QWidgetAction*>("cbSearchForDate");
    ASSERT_NE(day, nullptr);
    ASSERT_NE(day->defaultWidget(), nullptr);
    // The menu shows the box's widget, not the action's text: the caption
    // stands beside the date in it.
    QStringList shown;
    // Collects the texts of every label inside the box's widget. On failure, they are printed
    // joined with '|'.
    for (const QLabel* label : day->defaultWidget()->findChildren<QLabel*>())
        shown << label->text();
    EXPECT_TRUE(shown.contains(QString::fromUtf8(rsSelectDate))) << shown.join('|').toStdString();
    EXPECT_NE(day->defaultWidget()->findChild<QDateEdit*>("cbSearchForDateEdit"), nullptr);
}

TEST_F(MainWindowTest, ReadySequenceCentresLoadsAndMarksTheSession) {
    // Registry set before the window exists: a nation code and a ticket. After the ready sequence,
    // the first script is that nation's centring at zoom 7, and the ticket value has been emptied.
    WriteReg(RegValues::Nation, QStringLiteral("193"));
    WriteReg(RegValues::Ticket, QStringLiteral("TICKET-DEL-TRASPASO"));
    TfMainQEVTRAK& w = openReady();

    // Page: the country first, the scale line last.
    ASSERT_FALSE(page_.scripts().isEmpty());
    EXPECT_EQ(page_.scripts().first(), "jumpTo(-7.502, 39.399, 7)");
    EXPECT_TRUE(page_.scripts().contains("showScaleLine()"));
    // Service, in the order of the sequence; the task list then reads its
    // design (on a worker). Its search for the selected vehicle is not made:
    // the tasks handed in right after win over it.
    const std::vector<std::string> expected{"ListPlates",      "SearchLastPosition", "GetConfig",
                                            "ListDestination", "SearchRoute",        "GetConfig"};
    // Settling first makes sure the second GetConfig, made on a worker, has been logged before the
    // whole list is compared.
    settle();
    EXPECT_EQ(operations(), expected);
    EXPECT_TRUE(dialogs_.retryBoxes.isEmpty());

    EXPECT_TRUE(w.isMapReady());
    EXPECT_TRUE(w.isInitialised());
    EXPECT_FALSE(w.placeSelectionMode());
    // Ready marks the session. The registry Handle holds the window's message handle, and the
    // running atom is added and can be found by kRunningAtomName.
    EXPECT_EQ(ReadReg(RegValues::Handle), w.messageHandle());
    EXPECT_EQ(ReadReg(RegValues::Ticket), "");
    EXPECT_NE(w.runningAtom(), 0);
    EXPECT_EQ(qev::GlobalFindAtom(kRunningAtomName), w.runningAtom());

    // Plate entries follow the plates' order in "plate :: description" form (PlateListEntry).
    // Nothing is selected yet, so the box has no current index.
    EXPECT_EQ(w.vehicles().plates().size(), 4u);
    ASSERT_EQ(w.vehicles().plateEntries().size(), 4);
    EXPECT_EQ(w.vehicles().plateEntries().first(),
              PlateListEntry(w.vehicles().plates().front().Plate,
                             w.vehicles().plates().front().Description));
    EXPECT_EQ(w.findChild<QComboBox*>("cbPlates")->currentIndex(), -1);
    EXPECT_EQ(w.vehicles().lastPositions().size(), 4u);
    EXPECT_FALSE(w.placesAndTasks().places().empty());
    EXPECT_FALSE(w.placesAndTasks().pendingTasks().empty());

    // Refresh timer on, task list collapsed, please-wait panel gone.
    EXPECT_TRUE(w.refreshTimer().isActive());
    // With no LastPosRefreshTime stored, the refresh interval is 120000 ms. Compare the 30-second
    // value in the configured-interval test.
    EXPECT_EQ(w.refreshTimer().interval(), 120000);
    EXPECT_FALSE(w.widgets().isTaskListOpen());
    // VerticalCaption puts one letter per line. For "MOSTRAR" that is "M\nO\nS\nT\nR\nA\nR", as
    // the strip test spells out.
    EXPECT_EQ(w.findChild<QToolButton*>("sbSplitter")->text(), VerticalCaption("MOSTRAR"));
    EXPECT_FALSE(w.widgets().isPleaseWaitShown());
    // The task list is docked in the left panel with the pending tasks.
    QPointer<qev::reports::TfInspector> list = w.taskList().inspector();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->parentWidget(), w.findChild<QWidget*>("pTaskList"));
    EXPECT_EQ(list->tasks().size(), w.placesAndTasks().pendingTasks().size());
    // A new task-list design makes a new window.
    ASSERT_TRUE(qev::SendMessage(w.messageHandle(), WM_RECREATETASKLIST, 0, 0));
    EXPECT_FALSE(list);
    ASSERT_TRUE(w.taskList().inspector());
    EXPECT_EQ(w.taskList().inspector()->parentWidget(), w.findChild<QWidget*>("pTaskList"));
    // The debug log got the raw message.
    EXPECT_TRUE(w.findChild<QPlainTextEdit*>("mJSMsg")->toPlainText().contains("FINISHINIT"));
}

// The pending tasks fetched again (each places reload) reach the task list
// as the first ones do: its rows are made on a worker and shown when they come.
TEST_F(MainWindowTest, APlacesReloadMakesTheTaskRowsAwayFromTheWindow) {
    TfMainQEVTRAK& w = openReady();
    QPointer<qev::reports::TfInspector> list = w.taskList().inspector();
    ASSERT_TRUE(list);
    // Rows from the start-up's tasks must exist first, so that the counters below see only what
    // the reload causes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->taskModel()->rowCount() > 0; }, kWaitMs));
    settle(); // the first grid's groups are opened in a later turn
    int shown = 0;
    // Counts each time the grid is shown. The connection records that count when the tasks are
    // handed over. A value of 0 means the grid was shown only after the handover, so the rows were
    // not built during it.
    list->OnTaskGridShown = [&] { ++shown; };
    int shownAtHandOver = -1;
    int tasksChanged = 0;
    // The list is the context object of the connection, so the lambda is dropped if the inspector
    // is deleted.
    QObject::connect(&w.placesAndTasks(), &PlacesLayer::pendingTasksChanged, list, [&] {
        ++tasksChanged;
        shownAtHandOver = shown;
    });
    // reload() returns true on success. The wait then needs both the handover and at least one
    // grid show.
    ASSERT_TRUE(w.placesAndTasks().reload());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tasksChanged > 0 && shown > 0; }, kWaitMs));
    EXPECT_EQ(shownAtHandOver, 0);
    EXPECT_EQ(list->tasks().size(), w.placesAndTasks().pendingTasks().size());
    EXPECT_GT(list->taskModel()->rowCount(), 0);
    EXPECT_FALSE(list->rows().empty());
}

TEST_F(MainWindowTest, TheRealPageStartsTheReadySequence) {
    // Skipped when the built map page is absent. The Chromium flags are set only if the
    // environment has not already set them.
    if (!QFileInfo::exists(GetAppPath() + "ol.html"))
        GTEST_SKIP() << "the map page has not been built";
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    // No recording page is passed, so the window uses its own browser page. The 60-second wait
    // allows for a real page load.
    window_ = std::make_unique<TfMainQEVTRAK>(QStringList{}, nullptr);
    window_->show();
    QEV_WAIT_TRUE(window_->isMapReady(), 60000);
    EXPECT_EQ(count("ListPlates"), 1);
    EXPECT_NE(qev::GlobalFindAtom(kRunningAtomName), 0);
}

TEST_F(MainWindowTest, UnknownCountryAndConfiguredRefreshInterval) {
    // An unknown nation falls back to "jumpTo(-3.75, 40.12, 6)". A stored refresh time of 30 is
    // read as seconds: 30 × 1000 = 30000 ms.
    WriteReg(RegValues::Nation, QStringLiteral("999"));
    WriteReg(RegValues::LastPosRefreshTime, 30);
    TfMainQEVTRAK& w = openReady();
    EXPECT_EQ(jumps(), QStringList{"jumpTo(-3.75, 40.12, 6)"});
    EXPECT_EQ(w.refreshTimer().interval(), 30000);
}

TEST_F(MainWindowTest, CustomActionsAreKeptAsText) {
    // The SCRIPTS configuration value comes back from customActionsText() exactly as stored,
    // unparsed.
    server_->store().setConfig("SCRIPTS", "newplate|VALUE|begin end;|SCRIPT|newtask|VALUE|");
    TfMainQEVTRAK& w = openReady();
    EXPECT_EQ(w.customActionsText(), "newplate|VALUE|begin end;|SCRIPT|newtask|VALUE|");
}

TEST_F(MainWindowTest, SecondReadyMessageWhileLoadingIsIgnoredButALaterOneReloads) {
    open();
    // Loading processes pending events: the page's second message lands
    // in the middle of it.
    QTimer::singleShot(0, &page_, [this] { sendReady(); });
    ready();
    EXPECT_EQ(jumps().size(), 1);
    EXPECT_EQ(count("ListPlates"), 1);
    EXPECT_EQ(count("ListDestination"), 1);
    // After settling the loading is over and ListPlates is still 1, so the ignored message did not
    // start a load later either.
    settle();
    EXPECT_FALSE(window_->isLoading());
    EXPECT_EQ(count("ListPlates"), 1);

    // A reload of the page after the loading ended runs it all again.
    ready();
    EXPECT_EQ(jumps().size(), 2);
    EXPECT_EQ(count("ListPlates"), 2);
    EXPECT_TRUE(window_->isMapReady());
}

// A slow server at start-up: the window goes on handling its events, a close
// is obeyed at once and ends the loading, and the answer that comes later
// starts nothing more.
TEST_F(MainWindowTest, ACloseWhileTheStartUpWaitsForTheServerIsObeyedAtOnce) {
    // ListPlates stalls one second. The ready message is sent without waiting, so the test runs
    // while the window waits for that answer.
    standin::Fault stall;
    stall.mode = standin::FaultMode::Stall;
    stall.seconds = 1;
    server_->setFault("ListPlates", stall);
    TfMainQEVTRAK& w = open();
    w.show();
    sendReady();
    EXPECT_TRUE(w.isLoading());
    // isLoading is true while the loop level is 0. The load returned to the test without running a
    // nested event loop, so a close can be handled at once.
    EXPECT_EQ(QThread::currentThread()->loopLevel(), 0);
    // close() returns true and the window hides even though the loading has not finished.
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    // The loading ends once the late answer came back.
    QEV_WAIT_TRUE(!w.isLoading(), kWaitMs);
    settle();
    EXPECT_EQ(count("ListPlates"), 1);
    EXPECT_EQ(count("SearchLastPosition") + count("ListDestination"), 0);
    EXPECT_FALSE(w.isMapReady());
}

TEST_F(MainWindowTest, FailedCallsLetTheSequenceGoOn) {
    // ListPlates answers with an HTTP fault. The refused retry box is counted once, the plates
    // stay empty, and the rest of the sequence still loads places and marks the map ready.
    server_->setFault("ListPlates", standin::Fault{standin::FaultMode::HttpFault, 0, "caído"});
    TfMainQEVTRAK& w = openReady();
    EXPECT_EQ(dialogs_.retryBoxes.size(), 1);
    EXPECT_TRUE(w.vehicles().plates().empty());
    EXPECT_TRUE(w.vehicles().plateEntries().isEmpty());
    EXPECT_FALSE(w.placesAndTasks().places().empty());
    EXPECT_TRUE(w.isMapReady());
    EXPECT_NE(w.runningAtom(), 0);
}

TEST_F(MainWindowTest, DestructionGivesUpTheAtomAndTheHandleEvenWhenAnotherInstanceAddedIt) {
    // Adding the atom once beforehand makes it appear added twice. After the window is destroyed,
    // no atom by that name can be found, and the Handle value is 0.
    qev::GlobalAddAtom(kRunningAtomName); // a first instance
    openReady();
    window_.reset();
    EXPECT_EQ(qev::GlobalFindAtom(kRunningAtomName), 0);
    EXPECT_EQ(ReadReg(RegValues::Handle), 0);
}

// ---- Place-selection mode -------------------------------------------------------

TEST_F(MainWindowTest, PlaceSelectionLoadsOnlyPlacesAndLeavesTheSessionAlone) {
    // Preset values that place-selection mode must leave alone, both while running and after
    // destruction (4242 stays).
    WriteReg(RegValues::Handle, 4242);
    WriteReg(RegValues::Ticket, QStringLiteral("T-1"));
    // Extra arguments after "ticket" select place-selection mode. They make the search text, here
    // "Calle Mayor 5". The ribbon is hidden from creation, before any ready message.
    TfMainQEVTRAK& w = open({"ticket", "Calle Mayor", " 5"});
    EXPECT_TRUE(w.findChild<QToolBar*>("dxRibbon1")->isHidden());
    ready();

    EXPECT_TRUE(w.placeSelectionMode());
    EXPECT_EQ(w.windowTitle(), "Qevtrak - Creación de lugar");
    EXPECT_EQ(qev::GetWindowInfo(w.messageHandle())->title, "Qevtrak - Creación de lugar");
    EXPECT_EQ(w.placeSearchText(), "Calle Mayor 5");
    // Only places are loaded: no plates, no positions, no pending tasks, and no refresh timer.
    EXPECT_EQ(operations(), std::vector<std::string>{"ListDestination"});
    EXPECT_FALSE(w.placesAndTasks().places().empty());
    EXPECT_TRUE(w.placesAndTasks().pendingTasks().empty());
    EXPECT_FALSE(w.refreshTimer().isActive());
    EXPECT_EQ(ReadReg(RegValues::Handle), 4242);
    EXPECT_EQ(ReadReg(RegValues::Ticket), "T-1");
    // The running atom is still added in this mode and removed when the window is destroyed.
    EXPECT_NE(qev::GlobalFindAtom(kRunningAtomName), 0);

    window_.reset();
    EXPECT_EQ(qev::GlobalFindAtom(kRunningAtomName), 0);
    EXPECT_EQ(ReadReg(RegValues::Handle), 4242);
}

TEST_F(MainWindowTest, PickingAPlaceAsksThenWritesItAndCloses) {
    TfMainQEVTRAK& w = open({"ticket", "Mercamadrid"});
    w.show();
    ready();
    // Index 1 is used, so the demo data must provide at least two places.
    const ws::Destination place = w.placesAndTasks().places().at(1);
    const QString id = QString::number(place.Id);

    // Unknown, unreadable and refused picks change nothing.
    page_.sendFromPage("QEVJS_DEST_CLICK987654");
    page_.sendFromPage("QEVJS_DEST_CLICKabc");
    EXPECT_TRUE(dialogs_.calls.empty());
    // Answers are queued before the click that asks. IDNO leaves the window shown. The question
    // quotes the place's description.
    dialogs_.answers.push_back(DialogAnswer::messageResult(IDNO));
    page_.sendFromPage("QEVJS_DEST_CLICK" + id);
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].text, "¿Desea seleccionar \"" + place.Description + "\"?");
    EXPECT_EQ(dialogs_.calls[0].caption, "Seleccionar destino");
    EXPECT_TRUE(w.isVisible());

    // IDYES hides the window. The exit code, the "exitCode" property and the SelectedDestination
    // registry value all become the place's id.
    dialogs_.answers.push_back(DialogAnswer::messageResult(IDYES));
    page_.sendFromPage("QEVJS_DEST_CLICK" + id);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.exitCode(), place.Id);
    EXPECT_EQ(w.property("exitCode").toInt(), place.Id);
    EXPECT_EQ(ReadReg(RegValues::SelectedDestination), place.Id);
}

TEST_F(MainWindowTest, PlacePicksAreIgnoredOutsidePlaceSelection) {
    TfMainQEVTRAK& w = openReady();
    page_.sendFromPage("QEVJS_DEST_CLICK" +
                       QString::number(w.placesAndTasks().places().front().Id));
    // Outside place selection, a valid place id opens no question, and the exit code stays 0.
    EXPECT_TRUE(dialogs_.calls.empty());
    EXPECT_EQ(w.exitCode(), 0);
}

// ---- Privileges of a ticket start ------------------------------------------------

TEST_F(MainWindowTest, TicketStartTakesThePrivilegesOfTheLoginNamesGroup) {
    struct Case {
        const char* login;
        bool plates, messages, reports;
    };
    // For each login name stored in the registry, a ticket start looks up the user and the group
    // and enables the three actions from that group's privileges. Reports stay enabled in every
    // case, even for an unknown user.
    const Case cases[] = {
        {"admin", true, true, true},
        {"operador", false, true, true},    // Operadores: no vehicle administration
        {"conductor1", false, false, true}, // a group without privileges
        {"nadie", false, false, true},      // no such user
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        // Each round starts with an unrelated privilege set, so the expectations show it was
        // replaced, not kept.
        qev::CurrentServiceSession().setPrivileges(
            {ws::UserPrivilege::UPAdminVehicles}); // whatever was there
        WriteReg(RegValues::LoginName, QString::fromUtf8(c.login));
        // Cleared in each round so that ops holds only this round's calls, whose first two must be
        // SearchUsers then SearchGroups.
        server_->clearRequests();
        openReady({"ticket"});
        // A plain "ticket" start keeps the ribbon, unlike the place-selection start with extra
        // arguments.
        EXPECT_TRUE(window_->findChild<QToolBar*>("dxRibbon1")->isVisibleTo(window_.get()));
        // The lookup comes first, before the start-up's calls.
        const std::vector<std::string> ops = operations();
        ASSERT_GE(ops.size(), 2u) << ::testing::PrintToString(ops);
        EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 2),
                  (std::vector<std::string>{"SearchUsers", "SearchGroups"}))
            << ::testing::PrintToString(ops);
        EXPECT_EQ(action("acPlates")->isEnabled(), c.plates);
        EXPECT_EQ(action("acShowMessagesAll")->isEnabled(), c.messages);
        EXPECT_EQ(action("acReports")->isEnabled(), c.reports);
        // Destroyed before the next round's openReady, so two windows never exist at once.
        window_.reset();
    }
}

TEST_F(MainWindowTest, TicketStartWithoutALoginNameKeepsThePrivileges) {
    qev::CurrentServiceSession().setPrivileges({ws::UserPrivilege::UPViewMessages});
    // Only open(): with no LoginName stored, creating the window makes no user lookup and leaves
    // the privileges exactly as set.
    open({"ticket"});
    EXPECT_EQ(count("SearchUsers"), 0);
    EXPECT_EQ(qev::CurrentServiceSession().privileges(),
              ws::ArrayOfUserPrivilege{ws::UserPrivilege::UPViewMessages});
}

// ---- Enabling and layout ----------------------------------------------------------

TEST_F(MainWindowTest, DebugLogAndDebugActionsShowOnlyInDebugMode) {
    for (const int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        WriteReg(RegValues::Debug, debug);
        TfMainQEVTRAK& w = openReady();
        // isVisibleTo(&w) is used because the window is never shown here. Debug 1 shows the log
        // and both debug actions; 0 hides them.
        EXPECT_EQ(w.findChild<QPlainTextEdit*>("mJSMsg")->isVisibleTo(&w), debug == 1);
        EXPECT_EQ(action("acShowHideVoiceNotes")->isVisible(), debug == 1);
        EXPECT_EQ(action("acCreateGPSReadsMode")->isVisible(), debug == 1);
        window_.reset();
    }
}

TEST_F(MainWindowTest, BeforeReadyOnlyCloseAndHelpAreEnabled) {
    TfMainQEVTRAK& w = open();
    // The expected states for an empty input, the state before ready. Each listed control must
    // exist, must be visible as stated, and counts as enabled only when both enabled and visible.
    const MainWindowControlStates states = ComputeControlStates({});
    int checked = 0;
    for (const ControlState& s : states.controls) {
        QAction* a = action(s.name.toUtf8().constData());
        ASSERT_NE(a, nullptr) << s.name.toStdString();
        // A hidden action counts as disabled.
        EXPECT_EQ(a->isEnabled(), s.enabled && s.visible) << s.name.toStdString();
        EXPECT_EQ(a->isVisible(), s.visible) << s.name.toStdString();
        ++checked;
    }
    // Guards against an empty control list passing the loop without checking anything.
    EXPECT_GT(checked, 0);
    for (const char* name : {"acPlates", "acGroups", "acUsers", "acReports", "acShowConfigWindow",
                             "acSearchLocation", "acGoToPlate", "acClearSearch"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    for (const char* name : {"acClose", "acHelp", "acShareTo", "acGOTOQEVTRAKWeb"})
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    // Until the ready sequence, the ribbon itself is disabled and the area-panel action is hidden.
    EXPECT_FALSE(w.findChild<QToolBar*>("dxRibbon1")->isEnabled());
    EXPECT_FALSE(action("acShowHideAreaPanel")->isVisible());

    // After ready, the ribbon and acPlates are enabled. acGoToPlate still waits for a selected
    // vehicle. The texts and hints are the Spanish captions.
    ready();
    EXPECT_TRUE(w.findChild<QToolBar*>("dxRibbon1")->isEnabled());
    EXPECT_TRUE(action("acPlates")->isEnabled());
    EXPECT_FALSE(action("acGoToPlate")->isEnabled()); // no vehicle chosen yet
    EXPECT_EQ(action("acPlates")->text(), "Gestión de matrículas");
    EXPECT_EQ(action("acClose")->toolTip(), "Salir");
}

TEST_F(MainWindowTest, NoPrivilegesLeaveOnlyTheUnprivilegedActionsAndMessagingFollowsGarmin) {
    // No privileges and Garmin 0. The privileged actions are disabled, while reports,
    // configuration and address search stay enabled. The messaging actions, label and separator
    // are hidden.
    qev::CurrentServiceSession().setPrivileges({});
    WriteReg(RegValues::Garmin, 0);
    openReady();
    for (const char* name : {"acPlates", "acGroups", "acUsers", "acShowMessagesAll"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
    for (const char* name : {"acReports", "acShowConfigWindow", "acSearchLocation"})
        EXPECT_TRUE(action(name)->isEnabled()) << name;
    for (const char* name : {"acSendMessage", "acShowMessagesAll", "acShowMessagesFrom",
                             "acShowMessagesTo", "acEditMenu", "beiMsgLabel", "beiMsgSep1"})
        EXPECT_FALSE(action(name)->isVisible()) << name;

    // Switched on again, they show once the visibility is applied again (as
    // the configuration window's acceptance does), not before.
    WriteReg(RegValues::Garmin, 1);
    window_->UpdateActions();
    EXPECT_FALSE(action("acSendMessage")->isVisible());
    window_->ApplyMessagingVisibility();
    EXPECT_TRUE(action("acSendMessage")->isVisible());
    EXPECT_TRUE(action("beiMsgLabel")->isVisible());
}

TEST_F(MainWindowTest, SelectedPlateEnablesThePlateActions) {
    TfMainQEVTRAK& w = openReady();
    const QString plate = w.vehicles().plates().at(2).Plate;
    // Selecting from the page sets the plate. The box moves to index 2, since entries follow the
    // plates' order, and the plate actions are enabled.
    page_.sendFromPage("QEVJS_SELE_PLATE" + plate);
    EXPECT_EQ(w.vehicles().selectedPlate(), plate);
    EXPECT_EQ(w.findChild<QComboBox*>("cbPlates")->currentIndex(), 2);
    EXPECT_TRUE(action("acGoToPlate")->isEnabled());
    EXPECT_TRUE(action("acSendMessage")->isEnabled());

    // Clearing the selection reloads the places. The test waits for placesLoaded so the scripts
    // below are complete.
    qevtest::WaitForSignal(w.placesAndTasks(), &PlacesLayer::placesLoaded,
                           [&] { action("acClearPlate")->trigger(); });
    EXPECT_EQ(w.vehicles().selectedPlate(), "");
    EXPECT_EQ(w.findChild<QComboBox*>("cbPlates")->currentIndex(), -1);
    // Every vehicle shows again; then the places are drawn again for no vehicle.
    const qsizetype shown = page_.scripts().lastIndexOf("onlyVisibleThisVehicle(\"\")");
    ASSERT_GE(shown, 0);
    EXPECT_TRUE(page_.scripts().last().contains("clearDestinations()"));
    EXPECT_LT(shown, page_.scripts().size() - 1);
    EXPECT_FALSE(action("acGoToPlate")->isEnabled());

    // Choosing in the list selects too.
    w.findChild<QComboBox*>("cbPlates")->setCurrentIndex(1);
    EXPECT_EQ(w.vehicles().selectedPlate(), w.vehicles().plates().at(1).Plate);
}

TEST_F(MainWindowTest, ApplicationMenuListsItsEntriesInOrder) {
    // Only open(): the menu is built at creation. Separators are listed as "-" so their positions
    // are part of the comparison.
    TfMainQEVTRAK& w = open();
    auto* button = w.findChild<QToolButton*>("dxBarApplicationMenu1");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);
    QStringList entries;
    for (const QAction* a : button->menu()->actions())
        entries.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList{"Gestión de matrículas", "Mensajes", "-", "Grupos", "Usuarios",
                                    "-", "Buscar dirección", "-", "Informes", "-",
                                    "Mostrar la lista de tareas", "Configuración", "-", "Salir"}));
}

TEST_F(MainWindowTest, TaskListStripTogglesItsCaption) {
    TfMainQEVTRAK& w = openReady();
    auto* strip = w.findChild<QToolButton*>("sbSplitter");
    // Each click toggles the list. The strip's vertical caption and the menu action's text always
    // name the next action: OCULTAR when open, MOSTRAR when shut.
    strip->click();
    EXPECT_TRUE(w.widgets().isTaskListOpen());
    EXPECT_EQ(strip->text(), "O\nC\nU\nL\nT\nA\nR");
    EXPECT_EQ(action("blbShowHideTasks")->text(), "Ocultar la lista de tareas");
    strip->click();
    EXPECT_FALSE(w.widgets().isTaskListOpen());
    EXPECT_EQ(strip->text(), "M\nO\nS\nT\nR\nA\nR");
    EXPECT_EQ(action("blbShowHideTasks")->text(), "Mostrar la lista de tareas");
}

TEST_F(MainWindowTest, EscapeInTheDockedTaskListLeavesItOpen) {
    TfMainQEVTRAK& w = openReady();
    w.findChild<QToolButton*>("sbSplitter")->click();
    auto* list = w.findChild<qev::reports::TfInspector*>();
    ASSERT_NE(list, nullptr);
    // Escape goes to the focused child of the inspector, or to the inspector itself when nothing
    // inside has focus.
    QWidget* focused = list->focusWidget() ? list->focusWidget() : list;
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_FALSE(list->isHidden());
    EXPECT_TRUE(w.widgets().isTaskListOpen());
}

TEST_F(MainWindowTest, DraggingTheSplitterTogglesTheStripAndHintsStayOnTheirControls) {
    TfMainQEVTRAK& w = openReady();
    w.show();
    auto* strip = w.findChild<QToolButton*>("sbSplitter");
    auto* splitter = w.findChild<QSplitter*>("cxSplitter1");
    // Handle 1 sits between the task-list pane and the map.
    QSplitterHandle* handle = splitter->handle(1);
    // Dragged open by hand: the strip reads OCULTAR.
    const auto drag = [&](int dx) {
        const QPoint from(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QTest::mouseMove(handle, from + QPoint(dx, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(dx, 0));
    };
    drag(300);
    EXPECT_TRUE(w.widgets().isTaskListOpen());
    EXPECT_EQ(strip->text(), "O\nC\nU\nL\nT\nA\nR");
    // Dragged shut, it reads MOSTRAR and the panel keeps its strip.
    drag(-1000);
    EXPECT_FALSE(w.widgets().isTaskListOpen());
    EXPECT_EQ(strip->text(), "M\nO\nS\nT\nR\nA\nR");
    // Even dragged shut, the first pane stays at least as wide as the strip, so the strip can
    // still be clicked.
    EXPECT_GE(splitter->sizes().value(0), strip->width());
    EXPECT_EQ(handle->toolTip(), "Mostrar la lista de tareas");
    // The legend and the version label have no hint of the splitter's.
    EXPECT_TRUE(splitter->toolTip().isEmpty());
    for (const char* name : {"lbLegend", "lbVersion"}) {
        auto* label = w.findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        // A tooltip event is sent straight to each label. The shown tooltip text must not be the
        // splitter handle's hint, and it is hidden again before the next label.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(label, &help);
        EXPECT_NE(QToolTip::text(), "Mostrar la lista de tareas") << name;
        QToolTip::hideText();
    }
}

TEST_F(MainWindowTest, TheBarHasPicturesAndNoTwoSeparatorsTogether) {
    // Run without and with debug. The voice-notes action and the layers bar are visible only in
    // debug. QEV_WAIT_EQ is used because the bar's visibility may settle after ready.
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        WriteReg(RegValues::Debug, debug ? 1 : 0);
        TfMainQEVTRAK& w = openReady();
        QAction* voice = action("acShowHideVoiceNotes");
        EXPECT_EQ(voice->isVisible(), debug);
        EXPECT_EQ(voice->text(), "Notas de voz");
        // With neither map-layer button shown, one bar stands before the help.
        auto* bar = w.findChild<QAction*>("lbLayersBar");
        ASSERT_NE(bar, nullptr);
        QEV_WAIT_EQ(bar->isVisible(), debug, kWaitMs);
        for (const char* name :
             {"acPlates", "acGoToPlate", "acHelp", "acClose", "acShowHideVoiceNotes"})
            EXPECT_FALSE(action(name)->icon().isNull()) << name;
        window_.reset();
    }
}

// The voice-notes button's hint tells what a press does, from the start.
TEST_F(MainWindowTest, TheVoiceNotesHintSaysShowFirst) {
    WriteReg(RegValues::Debug, 1);
    openReady();
    // Before any press, the hint says "Mostrar notas de voz".
    EXPECT_EQ(action("acShowHideVoiceNotes")->toolTip(), QStringLiteral("Mostrar notas de voz"));
}

TEST_F(MainWindowTest, TheDebugLogSitsRightUnderTheMapWithNoBandBelow) {
    // Debug on and a fixed 1000×700 size. The log's bottom must reach the splitter's last pixel
    // row (height - 1), leaving no band below it, and the log is at most 120 pixels high.
    WriteReg(RegValues::Debug, 1);
    TfMainQEVTRAK& w = openReady();
    w.resize(1000, 700);
    w.show();
    auto* log = w.findChild<QPlainTextEdit*>("mJSMsg");
    auto* splitter = w.findChild<QSplitter*>("Splitter1");
    QEV_WAIT_TRUE(log->isVisible(), kWaitMs);
    QEV_WAIT_EQ(log->geometry().bottom(), splitter->height() - 1, kWaitMs);
    EXPECT_LE(log->height(), 120);
}

TEST_F(MainWindowTest, OnlyTextReplacesTheRawLogLine) {
    TfMainQEVTRAK& w = openReady();
    // An ISONLYTEXT message appends only its text after ": ", with no marker. The ready message's
    // own line, "FINISHINIT", stays as it was logged.
    page_.sendFromPage("QEVJS_ISONLYTEXThola mundo");
    const QStringList lines =
        w.findChild<QPlainTextEdit*>("mJSMsg")->toPlainText().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.last().endsWith(": hola mundo")) << lines.last().toStdString();
    EXPECT_FALSE(lines.join("|").contains("ISONLYTEXT"));
    EXPECT_TRUE(lines.contains("FINISHINIT"));
}

// ---- Closing while a refresh runs ---------------------------------------------

TEST_F(MainWindowTest, CloseWaitsForThePositionsThreadEvenWhenItsEndHandlingFails) {
    // One round with a delivery that succeeds and one where it throws. The window closes in both
    // rounds.
    for (const bool deliveryFails : {false, true}) {
        SCOPED_TRACE(deliveryFails);
        TfMainQEVTRAK& w = openReady();
        w.show();
        // Marks a positions refresh as running. close() is then refused: the window stays shown,
        // the close is pending, the timer stops, and the please-wait panel says the application is
        // closing.
        w.vehicles().setRefreshRunning(true);
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.isClosePending());
        EXPECT_FALSE(w.refreshTimer().isActive());
        EXPECT_TRUE(w.widgets().isPleaseWaitShown());
        EXPECT_TRUE(w.widgets().pleaseWaitText().startsWith("Cerrando la aplicación"));

        // The callback throws in the second round. The test has no EXPECT_NO_THROW around it, so
        // the window must absorb the exception and still hide.
        w.PositionsThreadEnded([deliveryFails] {
            if (deliveryFails)
                throw std::runtime_error("entrega fallida");
        });
        EXPECT_FALSE(w.isVisible());
        window_.reset();
    }
}

TEST_F(MainWindowTest, CloseWithoutARefreshClosesAtOnce) {
    TfMainQEVTRAK& w = openReady();
    w.show();
    // Triggered with no refresh running, acClose hides the window at once, leaves no close pending
    // and stops the timer.
    action("acClose")->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isClosePending());
    EXPECT_FALSE(w.refreshTimer().isActive());
}

// ---- Window messages ----------------------------------------------------------------

TEST_F(MainWindowTest, StoreTicketIsSentAndWaitedFor) {
    TfMainQEVTRAK& w = openReady();
    // The ticket must be non-empty, or the registry comparison could match two empty strings.
    ASSERT_FALSE(qev::CurrentServiceSession().ticket().isEmpty());
    EXPECT_TRUE(qev::SendMessage(w.messageHandle(), WM_STORETICKET, 0, 0));
    EXPECT_EQ(ReadReg(RegValues::Ticket), qev::CurrentServiceSession().ticket());
}

TEST_F(MainWindowTest, ReloadMessagesFetchVehiclesAndPlacesAgain) {
    TfMainQEVTRAK& w = openReady();
    // The task list's start (its design read away from the window) is over.
    QEV_WAIT_TRUE(w.taskList().inspector() && w.taskList().inspector()->taskModel()->rowCount() > 0,
                  kWaitMs);
    server_->clearRequests();
    // Posted messages are handled later from the event loop, hence the waits on the counts. Plates
    // reload alone; the destinations reload brings ListDestination, SearchRoute and the task
    // list's GetConfig.
    ASSERT_TRUE(qev::PostMessage(w.messageHandle(), WM_RELOADPLATES, 0, 0));
    QEV_WAIT_EQ(count("ListPlates"), 1, kWaitMs);
    ASSERT_TRUE(qev::PostMessage(w.messageHandle(), WM_RELOADDESTINATIONS, 0, 0));
    QEV_WAIT_EQ(count("SearchRoute"), 1, kWaitMs);
    // The task list, handed the tasks fetched with the places, reads its design
    // again, away from the window.
    QEV_WAIT_EQ(count("GetConfig"), 1, kWaitMs);
    settle();
    EXPECT_EQ(operations(), (std::vector<std::string>{"ListPlates", "ListDestination",
                                                      "SearchRoute", "GetConfig"}));
    EXPECT_EQ(w.vehicles().plateEntries().size(), 4);
}

TEST_F(MainWindowTest, GoToDestinationJumpsToALoadedPlaceOnly) {
    TfMainQEVTRAK& w = openReady();
    page_.clearScripts();
    // An id that is not loaded, posted and sent, adds no script and leaves no place selected.
    ASSERT_TRUE(qev::PostMessage(w.messageHandle(), WM_GOTODESTINATION, 987654, 0));
    ASSERT_TRUE(qev::SendMessage(w.messageHandle(), WM_GOTODESTINATION, 987654, 0));
    EXPECT_TRUE(page_.scripts().isEmpty());
    EXPECT_EQ(w.placesAndTasks().selectedPlace(), nullptr);

    const ws::Destination place = w.placesAndTasks().places().at(0);
    // A loaded place, passed in wParam, gives exactly one script: a jump to longitude then
    // latitude at zoom 14, with that place selected.
    ASSERT_TRUE(qev::PostMessage(w.messageHandle(), WM_GOTODESTINATION, qev::WParam(place.Id), 0));
    QEV_WAIT_EQ(page_.scripts().size(), 1, kWaitMs);
    EXPECT_EQ(page_.scripts().first(), PageCalls::jumpTo(place.Longitude, place.Latitude, 14));
    ASSERT_NE(w.placesAndTasks().selectedPlace(), nullptr);
    EXPECT_EQ(w.placesAndTasks().selectedPlace()->Id, place.Id);
}

TEST_F(MainWindowTest, CalcRouteOpensTheLinkForTwoLoadedPlaces) {
    TfMainQEVTRAK& w = openReady();
    QStringList opened;
    // Links are recorded instead of opened. The opener returns true, as if opening succeeded.
    w.setLinkOpener([&opened](const QString& link) {
        opened.append(link);
        return true;
    });
    const ws::Destination from = w.placesAndTasks().places().at(0);
    const ws::Destination to = w.placesAndTasks().places().at(1);
    page_.clearScripts();
    // From in wParam, to in lParam. An unloaded target opens nothing.
    ASSERT_TRUE(qev::SendMessage(w.messageHandle(), WM_CALCROUTE, qev::WParam(from.Id), 987654));
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(qev::SendMessage(w.messageHandle(), WM_CALCROUTE, qev::WParam(from.Id), to.Id));
    // RouteLink takes latitude before longitude, unlike jumpTo. Across both sends, the page got
    // exactly one script: "clearRouteCalc()".
    EXPECT_EQ(opened,
              QStringList{RouteLink(from.Latitude, from.Longitude, to.Latitude, to.Longitude)});
    EXPECT_EQ(page_.scripts(), QStringList{"clearRouteCalc()"});
}

TEST_F(MainWindowTest, GoToPlateCentresOnAVehicleWithAPosition) {
    TfMainQEVTRAK& w = openReady();
    const ws::PlateTramaGPS shown = w.vehicles().lastPositions().at(0);
    // The plate comes from the registry, and the message carries nothing. The jump uses that
    // vehicle's first read at zoom 12, and the box shows its entry.
    WriteReg(RegValues::GoToPlate, shown.Plate);
    page_.clearScripts();
    ASSERT_TRUE(qev::PostMessage(w.messageHandle(), WM_GOTOPLATE, 0, 0));
    QEV_WAIT_EQ(w.vehicles().selectedPlate(), shown.Plate, kWaitMs);
    EXPECT_EQ(jumps(), QStringList{PageCalls::jumpTo(shown.trama.front().Longitude,
                                                     shown.trama.front().Latitude, 12)});
    EXPECT_EQ(PlateFromListEntry(w.findChild<QComboBox*>("cbPlates")->currentText()), shown.Plate);
}

// Two vehicles of our own and none of the demo's: no positions at all.
class MainWindowPlatesTest : public MainWindowTest {
protected:
    // No demo vehicles, so none of them has a read. Both plates contain "123", which the text
    // search below relies on.
    int vehicles() const override { return 0; }
    void addVehicles(standin::Store& store) override {
        store.addVehicle("1234ABC", 350000000000001LL, "", "Furgoneta");
        store.addVehicle("5123XYZ", 350000000000002LL, "", "Camión");
    }
};

// With no position for any vehicle, the ready window opens one notice, checked before anything
// else.
TEST_F(MainWindowPlatesTest, GoToPlateSelectsTheFirstEntryContainingTheTextAndPassesItOn) {
    TfMainQEVTRAK& w = openReady();
    // No position for any vehicle: the user is told once.
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].text, "No tiene acceso a datos de ningún vehículo.");
    ASSERT_EQ(w.vehicles().plateEntries(),
              (QStringList{"1234ABC :: Furgoneta", "5123XYZ :: Camión"}));

    // Empty or not found: nothing.
    WriteReg(RegValues::GoToPlate, QString());
    // An empty value and a value no entry contains ("999") select nothing and open no dialog.
    ASSERT_TRUE(qev::SendMessage(w.messageHandle(), WM_GOTOPLATE, 0, 0));
    WriteReg(RegValues::GoToPlate, QStringLiteral("999"));
    ASSERT_TRUE(qev::SendMessage(w.messageHandle(), WM_GOTOPLATE, 0, 0));
    EXPECT_EQ(w.vehicles().selectedPlate(), "");
    EXPECT_EQ(dialogs_.calls.size(), 1u);

    // "123" is in both entries: the first is shown, and "123" itself goes on
    // to the selection and to the centring, which finds no position and asks.
    WriteReg(RegValues::GoToPlate, QStringLiteral("123"));
    ASSERT_TRUE(qev::SendMessage(w.messageHandle(), WM_GOTOPLATE, 0, 0));
    EXPECT_EQ(w.vehicles().selectedPlate(), "123");
    EXPECT_EQ(w.findChild<QComboBox*>("cbPlates")->currentIndex(), 0);
    ASSERT_EQ(dialogs_.calls.size(), 2u);
    EXPECT_EQ(dialogs_.calls[1].kind, DialogCall::Kind::Buttons);
    EXPECT_EQ(dialogs_.calls[1].caption, "No se encuentra posición del vehículo '123'");
    EXPECT_EQ(dialogs_.calls[1].items, NoPositionButtons("123"));
    EXPECT_TRUE(jumps().size() == 1); // only the country centring

    // The exact plate wins over an earlier entry that contains it.
    page_.sendFromPage("QEVJS_SELE_PLATE5123XYZ");
    EXPECT_EQ(w.findChild<QComboBox*>("cbPlates")->currentIndex(), 1);
}

// Button 1 is pressed in the no-position dialog. The wait on lastPositionsLoaded covers the search
// it starts, whose body carries the plate and the 9999-hour limit.
TEST_F(MainWindowPlatesTest, FetchingAMissingPositionSearchesThatPlateWithoutLimit) {
    TfMainQEVTRAK& w = openReady();
    server_->clearRequests();
    dialogs_.answers.push_back(DialogAnswer::press(1)); // "Obtener última posición de ..."
    qevtest::WaitForSignal(w.vehicles(), &VehiclesLayer::lastPositionsLoaded,
                           [&] { w.vehicles().CenterOnPlate("1234ABC"); });
    ASSERT_EQ(count("SearchLastPosition"), 1);
    const std::string body = server_->requests("SearchLastPosition").front().body;
    EXPECT_NE(body.find("1234ABC"), std::string::npos);
    EXPECT_NE(body.find("9999"), std::string::npos);
}

} // namespace

// ---- Vehicle layer ---------------------------------------------------------------

#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/PageText.h"
#include "mainwindow/uVehicles.h"
#include "session/uCommonFunctions.h"

#include <QActionGroup>
#include <QDateTime>
#include <QDir>
#include <QImage>

namespace {

// Two vehicles, "123" and "12", each with a recent read; "123" has an icon
// bitmap in the program folder of the test.
class MainWindowVehiclesTest : public MainWindowTest {
protected:
    // No demo vehicles. "12" is a prefix of "123", for the exact-match tests. The description
    // "Furgoneta\nroja" carries a line break, which appears as a space in one-line text.
    int vehicles() const override { return 0; }
    void addVehicles(standin::Store& store) override {
        store.addVehicle("123", 350000000000011LL, "camion.bmp", "Camión");
        store.addVehicle("12", 350000000000012LL, "", "Furgoneta\nroja");
        // Each read is one minute old (now - 60000 ms), inside any hour window the searches ask
        // for.
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        for (auto [plate, lat, lon] :
             {std::tuple{"123", 41.5, 2.25}, std::tuple{"12", 40.125, -3.5}}) {
            standin::GpsRead read;
            read.plate = plate;
            read.time = now - 60000;
            read.latitude = lat;
            read.longitude = lon;
            store.addRead(read);
        }
    }
    // The program path is set after the base setup and before any test opens its window. It points
    // to a folder under the test root, and camion.bmp is saved in the vehicle icons folder so
    // "123" has a picture.
    void SetUp() override {
        MainWindowTest::SetUp();
        const QString app = folders().root() + "/app/";
        ASSERT_TRUE(QDir().mkpath(app + "icons/vi"));
        WriteReg(RegValues::AppPath, app);
        QImage bitmap(8, 8, QImage::Format_RGB32);
        bitmap.fill(qRgb(255, 255, 255));
        bitmap.setPixel(4, 4, qRgb(0, 0, 200));
        // The save must succeed, or the icon and picture expectations below would fail for a
        // missing file instead.
        ASSERT_TRUE(bitmap.save(GetVehicleIconsFolder() + "camion.bmp", "BMP"));
    }
    QComboBox* combo() const { return window_->findChild<QComboBox*>("cbPlates"); }
    // Returns the first read of the plate's stored position. It throws when there is none, so a
    // failing test stops instead of using a missing read.
    const ws::msgGps& lastRead(const QString& plate) const {
        for (const ws::PlateTramaGPS& p : window_->vehicles().lastPositions())
            if (p.Plate == plate && !p.trama.empty())
                return p.trama.front();
        throw std::runtime_error("no position for " + plate.toStdString());
    }
    // The page calls that draw the stored positions (markers after a clear).
    QStringList drawing(bool keepLineBreaks, bool onlySelected, const QString& comboPlate) const {
        VehiclePictures pictures(window_->vehicles().plates(), GetVehicleIconsFolder(),
                                 GetTempFolder());
        return QStringList{PageCalls::clearActualPositions()} +
               VehicleMarkerCalls(window_->vehicles().lastPositions(), keepLineBreaks, pictures,
                                  onlySelected, comboPlate);
    }
};

// Case -2 writes nothing and must come first, because later cases leave their value stored. Stored
// values 0 and -1 both give 200 hours; 48 is used as it is.
TEST_F(MainWindowVehiclesTest, LoadLastPositionsAsksForTheStoredHourWindow) {
    TfMainQEVTRAK& w = openReady();
    struct Case {
        int stored; // -2: no value stored
        const char* hours;
    };
    for (const Case c : {Case{-2, "200"}, Case{0, "200"}, Case{-1, "200"}, Case{48, "48"}}) {
        if (c.stored != -2)
            WriteReg(RegValues::LastPosHours, c.stored);
        server_->clearRequests();
        qevtest::LoadLastPositions(w.vehicles());
        ASSERT_EQ(count("SearchLastPosition"), 1);
        const std::string body = server_->requests("SearchLastPosition").front().body;
        EXPECT_NE(body.find(std::string("LastHours>") + c.hours + "<"), std::string::npos) << body;
        // No <string> element means no plate list was sent, which asks for the whole fleet.
        EXPECT_EQ(body.find("<string>"), std::string::npos) << body; // no plates: the whole fleet
    }
    // With a plate: the vehicles shown and that plate, without hour limit.
    server_->clearRequests();
    // With a plate, the body lists every shown plate plus the given one and asks for 9999 hours.
    qevtest::LoadLastPositions(w.vehicles(), "5555ZZZ");
    const std::string body = server_->requests("SearchLastPosition").front().body;
    for (const char* plate : {"123", "12", "5555ZZZ"})
        EXPECT_NE(body.find(std::string(">") + plate + "<"), std::string::npos) << plate;
    EXPECT_NE(body.find("LastHours>9999<"), std::string::npos);
}

TEST_F(MainWindowVehiclesTest, LoadLastPositionsShowsTheDriverMessagesThatCameWithThem) {
    // A slow configuration read: the task list's design, whose read the
    // start-up leaves on its way, answers while the load below waits for its
    // own slower answer. A ready window has had it back, so it is not taken
    // for a call of that load.
    standin::Fault slow;
    slow.mode = standin::FaultMode::Stall;
    slow.seconds = 1;
    server_->setFault("GetConfig", slow);
    TfMainQEVTRAK& w = openReady();
    // The second fault stalls SearchLastPosition two seconds, and count 1 limits it to one
    // request. The task list's one-second GetConfig answers meanwhile.
    slow.seconds = 2;
    slow.count = 1;
    server_->setFault("SearchLastPosition", slow);
    // A popup message for "12" added to the store. The load brings one alert and a TogglePopup
    // request after the search. The next load brings neither.
    EXPECT_EQ(w.alerts().count(), 0);
    standin::VehicleMessage message;
    message.plate = "12";
    message.created = QDateTime::currentMSecsSinceEpoch();
    message.body = "Llegando";
    message.popup = true;
    server_->store().addMessage(message);
    server_->clearRequests();
    qevtest::LoadLastPositions(w.vehicles());
    EXPECT_EQ(w.alerts().count(), 1);
    EXPECT_EQ(operations(), (std::vector<std::string>{"SearchLastPosition", "TogglePopup"}));
    // Flagged as notified: the next load brings no alert.
    server_->clearRequests();
    qevtest::LoadLastPositions(w.vehicles());
    EXPECT_EQ(w.alerts().count(), 1);
    EXPECT_EQ(operations(), (std::vector<std::string>{"SearchLastPosition"}));
}

TEST_F(MainWindowVehiclesTest, LoadingDrawsEveryVehicleWithItsPopupAndPicture) {
    TfMainQEVTRAK& w = openReady();
    ASSERT_EQ(w.vehicles().lastPositions().size(), 2u);
    // The BMP picture was turned into camion.png in the temporary folder, and the markers refer to
    // that file.
    const QString png = GetTempFolder() + "camion.png";
    EXPECT_TRUE(QFileInfo::exists(png));
    // The synchronous load: a clear before the search, then the markers with
    // the descriptions on one line, as one script.
    const QStringList calls = drawing(false, false, QString());
    const QStringList scripts = page_.scripts();
    const qsizetype clear = scripts.indexOf(calls.first());
    ASSERT_GE(clear, 0);
    ASSERT_LT(clear + 1, scripts.size());
    // The markers are sent as one joined script right after the clear, with descriptions on one
    // line ("Furgoneta roja").
    EXPECT_EQ(scripts[clear + 1], PageScriptBatcher::join(calls.mid(1)));
    EXPECT_TRUE(scripts[clear + 1].contains(JsString(png)));
    EXPECT_TRUE(scripts[clear + 1].contains("Furgoneta roja"));
    // The list shows the entries with the icon where there is one.
    const QStringList entries = w.vehicles().plateEntries();
    ASSERT_EQ(entries.size(), 2);
    const int truck = int(entries.indexOf("123 :: Camión"));
    const int van = int(entries.indexOf("12 :: Furgoneta roja"));
    ASSERT_GE(truck, 0);
    ASSERT_GE(van, 0);
    // Only the vehicle with a picture gets an icon in the box.
    EXPECT_FALSE(combo()->itemIcon(truck).isNull());
    EXPECT_TRUE(combo()->itemIcon(van).isNull());
}

TEST_F(MainWindowVehiclesTest, ASearchThatFailsAwayFromTheWindowIsMadeAgainOncePerSi) {
    TfMainQEVTRAK& w = openReady();
    const QStringList calls = drawing(false, false, QString());
    // The failure's retry box is asked at once: Sí makes one more request, No
    // leaves the map without vehicles.
    struct Case {
        int yes;
        std::size_t positions;
        int requests;
    };
    // Each case is {yes answers, positions after, requests}. With one yes, the single faulty
    // request is retried: 2 requests, 2 positions, and the clear plus the markers. With no yes: 1
    // request, 0 positions, and only the clear.
    for (const Case c : {Case{1, 2, 2}, Case{0, 0, 1}}) {
        standin::Fault fault;
        fault.mode = standin::FaultMode::HttpFault;
        fault.message = "caído";
        fault.count = 1;
        server_->setFault("SearchLastPosition", fault);
        server_->clearRequests();
        dialogs_.retryBoxes.clear();
        dialogs_.retriesLeft = c.yes;
        page_.clearScripts();
        // LoadLastPositions reports true only when positions were loaded.
        EXPECT_EQ(qevtest::LoadLastPositions(w.vehicles()), c.positions > 0);
        EXPECT_EQ(count("SearchLastPosition"), c.requests);
        EXPECT_EQ(dialogs_.retryBoxes.size(), 1);
        EXPECT_EQ(w.vehicles().lastPositions().size(), c.positions);
        QStringList expected{calls.first()};
        if (c.positions)
            expected.append(PageScriptBatcher::join(calls.mid(1)));
        EXPECT_EQ(page_.scripts(), expected) << c.yes;
    }
}

TEST_F(MainWindowVehiclesTest, PositionsDrawnWhileASearchWaitsAreClearedBeforeItsAnswer) {
    TfMainQEVTRAK& w = openReady();
    const ws::ArrayOfPlateTramaGPS found = w.vehicles().lastPositions();
    ws::ArrayOfPlateTramaGPS older = found;
    older.pop_back();
    page_.clearScripts();
    // A refresh delivers while the search runs.
    QTimer::singleShot(0, &w, [&] { w.vehicles().ShowLastPositions(older); });
    qevtest::LoadLastPositions(w.vehicles());
    EXPECT_EQ(w.vehicles().lastPositions(), found);
    // Three scripts reach the page. The last is the answer's whole drawing, with its own clear
    // joined in front of the markers, so the refresh's markers are gone and the stored positions
    // are the search's.
    ASSERT_EQ(page_.scripts().size(), 3);
    EXPECT_EQ(page_.scripts().last(), PageScriptBatcher::join(drawing(false, false, QString())));
}

TEST_F(MainWindowVehiclesTest, ShowLastPositionsRedrawsInOneScriptAndTakesThePositions) {
    TfMainQEVTRAK& w = openReady();
    page_.sendFromPage("QEVJS_SELE_PLATE12");
    w.vehicles().setShowOnlySelected(true);
    ws::ArrayOfPlateTramaGPS positions = w.vehicles().lastPositions();
    std::reverse(positions.begin(), positions.end());
    // The first vehicle gets a second read, moved to latitude 42, so three reads make three
    // markers.
    positions.front().trama.push_back(positions.front().trama.front()); // two reads of one vehicle
    positions.front().trama.back().Latitude = 42;
    const ws::ArrayOfPlateTramaGPS given = positions;
    page_.clearScripts();
    w.vehicles().ShowLastPositions(std::move(positions));
    EXPECT_EQ(w.vehicles().lastPositions(), given);
    const QStringList calls = drawing(true, true, "12");
    // Five calls, all joined into one script: the clear, three markers and the call showing only
    // "12". Line breaks are kept, so the popup carries a br tag with its '<' escaped.
    ASSERT_EQ(calls.size(), 5); // clear, three markers, only the selected vehicle
    EXPECT_EQ(page_.scripts(), QStringList{PageScriptBatcher::join(calls)});
    // Line breaks of a description stay in the popup after a refresh.
    EXPECT_TRUE(page_.scripts().front().contains(R"(Furgoneta\u003Cbr />roja)"));
}

TEST_F(MainWindowVehiclesTest, ALargeFleetGoesInRunsOnePerTurnWithItsPopupsMadeWhenOpened) {
    TfMainQEVTRAK& w = openReady();
    page_.sendFromPage("QEVJS_SELE_PLATE12");
    // Two runs and a bit: the two listed vehicles' reads taking turns.
    const ws::ArrayOfPlateTramaGPS stored = w.vehicles().lastPositions();
    ASSERT_EQ(stored.size(), 2u);
    ws::ArrayOfPlateTramaGPS fleet;
    // 2 × kFleetSliceReads + 1 reads alternate between the two vehicles, and speeds differ so no
    // two reads match. That makes two full runs and a third with one read.
    for (int i = 0; i < 2 * kFleetSliceReads + 1; ++i) {
        fleet.push_back(stored[std::size_t(i % 2)]);
        fleet.back().trama.front().Speed = float(i);
    }
    // What reached the page for the vehicles (the other layers draw too).
    const auto sent = [this] {
        QStringList vehicles;
        for (const QString& script : page_.scripts())
            if (script.contains(QLatin1String("ActualPosition")) ||
                script.startsWith(QLatin1String("onlyVisibleThisVehicle")))
                vehicles.append(script);
        return vehicles;
    };
    settle(); // what the selection started
    const VehicleDrawing drawing = w.vehicles().drawing(true);
    // The drawing refers to the shown plate list itself. Popups built later therefore use the
    // current descriptions.
    EXPECT_EQ(drawing.plates.get(), &w.vehicles().plates()) << "the list shown, not a copy";
    const QStringList runs = VehicleSliceScripts(fleet, drawing, kFleetSliceReads);
    ASSERT_EQ(runs.size(), 3);
    page_.clearScripts();
    w.vehicles().ShowLastPositions(fleet);
    // Only the first run is sent at once. drawingSent() turns true once the later runs have gone
    // in later turns.
    EXPECT_EQ(sent(), runs.mid(0, 1)) << "one run at once";
    EXPECT_FALSE(w.vehicles().drawingSent());
    // The later runs go in later turns, however many the window takes for
    // its other events.
    QEV_WAIT_TRUE(w.vehicles().drawingSent(), kWaitMs);
    EXPECT_EQ(sent(), runs);
    EXPECT_TRUE(w.vehicles().drawingSent());

    // The popup of the read the page opened, as the vehicle's own call would
    // have carried it; a row that names another vehicle gets nothing.
    const qsizetype row = 2 * kFleetSliceReads - 1; // odd: a read of fleet[1]
    const QString plate = fleet[std::size_t(row)].Plate;
    page_.clearScripts();
    page_.sendFromPage(QStringLiteral("QEVJS_POSI_POPUP%1 %2").arg(row).arg(plate));
    page_.sendFromPage(QStringLiteral("QEVJS_POSI_POPUP%1 %2").arg(row - 1).arg(plate));
    page_.sendFromPage(QStringLiteral("QEVJS_POSI_POPUP%1 %2").arg(fleet.size()).arg(plate));
    settle();
    const ws::PlateInfo* info = FindPlateInfo(w.vehicles().plates(), plate);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(sent(), QStringList{PageCalls::setActualPositionPopup(
                          row, plate,
                          VehiclePopupHtml(plate, info->Description, true,
                                           fleet[std::size_t(row)].trama[0]))});

    // A newer drawing drops the runs of the one before that had not gone; a
    // change of what is shown while runs are still to go makes them again.
    page_.clearScripts();
    // Two drawings in a row each send their first run at once. The show-only change then sends
    // onlyVisibleThisVehicle("12"), and the latest drawing's runs are all made again from the
    // start (only), the last ending with that call.
    w.vehicles().ShowLastPositions(fleet);
    w.vehicles().ShowLastPositions(fleet);
    w.vehicles().setShowOnlySelected(true);
    QEV_WAIT_TRUE(w.vehicles().drawingSent(), kWaitMs);
    const QStringList only =
        VehicleSliceScripts(fleet, w.vehicles().drawing(true), kFleetSliceReads);
    EXPECT_TRUE(only.last().endsWith(PageCalls::onlyVisibleThisVehicle("12")));
    EXPECT_EQ(page_.scripts(),
              QStringList({runs[0], runs[0], PageCalls::onlyVisibleThisVehicle("12")}) + only);
}

TEST_F(MainWindowVehiclesTest, PlateTwelveIsNotPlateOneHundredTwentyThree) {
    TfMainQEVTRAK& w = openReady();
    // Selecting "12" must not match "123": the box shows "12"'s entry, and its hint puts the
    // description on a second line.
    page_.sendFromPage("QEVJS_SELE_PLATE12");
    EXPECT_EQ(w.vehicles().selectedPlate(), "12");
    EXPECT_EQ(combo()->currentText(), "12 :: Furgoneta roja");
    EXPECT_EQ(combo()->toolTip(), "12\nFurgoneta roja");

    page_.clearScripts();
    w.vehicles().CenterOnPlate("12");
    // "12"'s read has latitude 40.125 and longitude -3.5, so the jump is (-3.5, 40.125) at zoom
    // 12.
    EXPECT_EQ(page_.scripts(), QStringList{PageCalls::jumpTo(-3.5, 40.125, 12)});

    // From another program: the same.
    w.vehicles().SelectPlate(QString(), false);
    WriteReg(RegValues::GoToPlate, QStringLiteral("12"));
    page_.clearScripts();
    ASSERT_TRUE(qev::SendMessage(w.messageHandle(), WM_GOTOPLATE, 0, 0));
    EXPECT_EQ(w.vehicles().selectedPlate(), "12");
    EXPECT_EQ(combo()->currentText(), "12 :: Furgoneta roja");
    EXPECT_EQ(jumps(), QStringList{PageCalls::jumpTo(-3.5, 40.125, 12)});
    EXPECT_TRUE(dialogs_.calls.empty());

    page_.clearScripts();
    w.vehicles().CenterOnPlate("123");
    EXPECT_EQ(page_.scripts(), QStringList{PageCalls::jumpTo(lastRead("123").Longitude,
                                                             lastRead("123").Latitude, 12)});
}

TEST_F(MainWindowVehiclesTest, TheMapHighlightFollowsTheSelection) {
    TfMainQEVTRAK& w = openReady();
    // Only the highlight calls. After each kind of selection, the last one must name the plate
    // just chosen.
    const auto highlights = [this] {
        return page_.scripts().filter(QStringLiteral("highlightPlate("));
    };
    // A marker's popup, the map, the list and the clear button each move it.
    page_.sendFromPage("QEVJS_POPUP_VEHI10 10 123");
    EXPECT_EQ(highlights().last(), PageCalls::highlightPlate("123"));
    page_.sendFromPage("QEVJS_SELE_PLATE12");
    EXPECT_EQ(highlights().last(), PageCalls::highlightPlate("12"));
    w.findChild<QComboBox*>("cbPlates")
        ->setCurrentIndex(FindEntryContaining(w.vehicles().plateEntries(), "123 :: "));
    EXPECT_EQ(highlights().last(), PageCalls::highlightPlate("123"));
    const int before = highlights().size();
    // Clearing adds exactly one highlight, with an empty plate.
    action("acClearPlate")->trigger();
    ASSERT_EQ(highlights().size(), before + 1);
    EXPECT_EQ(highlights().last(), PageCalls::highlightPlate(""));
}

TEST_F(MainWindowVehiclesTest, PageSelectionFliesTheIconAndAPopupSelectsWithout) {
    TfMainQEVTRAK& w = openReady();
    w.show();
    // From a marker's popup: selected, no flight, nothing more on the page
    // than the redrawn places.
    page_.sendFromPage("QEVJS_POPUP_VEHI10 10 123");
    EXPECT_EQ(w.vehicles().selectedPlate(), "123");
    EXPECT_EQ(w.findChild<QLabel*>("flyingPlateIcon"), nullptr);
    // A plate that is not listed opens nothing.
    page_.sendFromPage("QEVJS_POPUP_VEHI10 10 999");
    EXPECT_EQ(w.vehicles().selectedPlate(), "123");

    // From the map: the icon of a vehicle that has one flies, then goes.
    w.vehicles().SelectPlate(QString(), false);
    // The selection is cleared so that choosing "123" from the map is a change. The cursor is put
    // over the window's centre. The label exists right after and is gone within the wait.
    QCursor::setPos(w.mapToGlobal(QPoint(w.width() / 2, w.height() / 2)));
    page_.sendFromPage("QEVJS_SELE_PLATE123");
    EXPECT_EQ(w.vehicles().selectedPlate(), "123");
    EXPECT_NE(w.findChild<QLabel*>("flyingPlateIcon"), nullptr);
    QEV_WAIT_TRUE(w.findChild<QLabel*>("flyingPlateIcon") == nullptr, kWaitMs);
    // A vehicle without an icon does not fly.
    page_.sendFromPage("QEVJS_SELE_PLATE12");
    EXPECT_EQ(w.findChild<QLabel*>("flyingPlateIcon"), nullptr);
}

TEST_F(MainWindowVehiclesTest, ShowingOnlyTheSelectedVehicleAndClearingTheSelection) {
    TfMainQEVTRAK& w = openReady();
    page_.sendFromPage("QEVJS_SELE_PLATE12");
    page_.clearScripts();
    auto* group = w.findChild<QActionGroup*>("cxBarEditItem4");
    ASSERT_NE(group, nullptr);
    // Action 1 of the group shows only the selected vehicle and action 0 shows all.
    // HighlightSelected sends the highlight and then the call matching the current option, here
    // all vehicles.
    group->actions().at(1)->trigger();
    EXPECT_EQ(int(w.vehicles().showsOnlySelected()), 1);
    group->actions().at(0)->trigger();
    w.vehicles().HighlightSelected();
    EXPECT_EQ(
        page_.scripts(),
        (QStringList{PageCalls::onlyVisibleThisVehicle("12"), PageCalls::onlyVisibleThisVehicle(""),
                     PageCalls::highlightPlate("12"), PageCalls::onlyVisibleThisVehicle("")}));

    // Clearing the selection with the option on turns it off.
    group->actions().at(1)->trigger();
    page_.clearScripts();
    qevtest::WaitForSignal(w.placesAndTasks(), &PlacesLayer::placesLoaded,
                           [&] { action("acClearPlate")->trigger(); });
    EXPECT_EQ(w.vehicles().selectedPlate(), "");
    EXPECT_EQ(int(w.vehicles().showsOnlySelected()), 0);
    EXPECT_EQ(group->checkedAction(), group->actions().at(0));
    EXPECT_EQ(combo()->currentIndex(), -1);
    EXPECT_TRUE(page_.scripts().contains(PageCalls::onlyVisibleThisVehicle("")));
}

} // namespace
