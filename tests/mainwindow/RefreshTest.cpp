// The periodic positions refresh against the stand-in fleet service: the
// worker's search and notification, the events shown as alerts in order, a
// failed search, one refresh at a time, closing while one runs, the timer
// coming back and the debug-mode texts; the memory a refresh gives back.

#include "tests/mainwindow/FetchWait.h"
#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitFor.h"

#include "mainwindow/JvQEVDesktopAlert.h"
#include "mainwindow/MainWindowWidgets.h"
#include "mainwindow/MessageAlerts.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "mainwindow/thActualPositions.h"
#include "mainwindow/vMainQEVTRAK.h"
#include "session/IDialogs.h"
#include "session/uMyRegistry.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/SoapHttpTransport.h"
#include "webservice/uGPSWS.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ws = WebServiceGPS;

namespace {

constexpr int kWaitMs = 10000;
constexpr int kDriverMessage =
    int(ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_OPEN_CLIENT_TO_SERVER);
constexpr int kAcknowledgement = int(ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_ACKNOWLEDGEMENT);
constexpr int kYesNo = int(ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_D602_SERVER_TO_CLIENT_YES_NO);

// A main window that records what its please-wait panel is asked to show
// and can be made to fail there.
class RecordingWindow : public TfMainQEVTRAK {
public:
    using TfMainQEVTRAK::TfMainQEVTRAK;
    QStringList pleaseWaitTexts;
    QString failOn;
    void ShowPleaseWaitWindow(const QString& text) override {
        pleaseWaitTexts.append(text);
        if (!failOn.isEmpty() && text == failOn)
            throw std::runtime_error("panel roto");
        TfMainQEVTRAK::ShowPleaseWaitWindow(text);
    }
};

class RefreshTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        server_ = std::make_unique<standin::Server>();
        const standin::DemoLogin login = standin::createDemoData(server_->store(), 4);
        StartStandinSession(*server_, login);
        if (HasFatalFailure())
            return;
        plates_ = demoPlates();
        window_ = std::make_unique<RecordingWindow>(QStringList{}, &page_);
        qevtest::WaitForInitialData(
            *window_, [this] { page_.sendFromPage(QStringLiteral("QEVJS_FINISHINIT")); });
        ASSERT_TRUE(window_->isMapReady());
        server_->clearRequests();
        page_.clearScripts();
    }

    void TearDown() override {
        // A stalled answer ends when the server stops; the window waits for
        // nothing after that.
        server_->stop();
        window_.reset();
        server_.reset();
        EndStandinSession();
        qevtest::Test::TearDown();
    }

    std::vector<std::string> demoPlates() {
        std::vector<std::string> plates;
        auto st = server_->store().db().prepare("SELECT plate FROM vehicles ORDER BY plate");
        while (st.step())
            plates.push_back(st.text(0));
        return plates;
    }

    // A pending event; created at increasing times in the order of the calls.
    std::string addEvent(bool fromVehicle, int type, const std::string& body, int answer = 0) {
        standin::VehicleMessage m;
        m.plate = plates_.at(std::size_t(created_ % 4));
        m.fromVehicle = fromVehicle;
        m.created = standin::Store::nowMs() - 60000 + ++created_;
        m.type = type;
        m.body = body;
        m.popup = true;
        const std::string id = server_->store().addMessage(m);
        if (answer)
            server_->store()
                .db()
                .prepare("UPDATE messages SET response = ? WHERE id = ?")
                .with(answer, id)
                .run();
        return id;
    }

    // Ticks and waits for the refresh's end handling.
    void refresh() {
        window_->tActualPositionsTimer();
        ASSERT_TRUE(window_->vehicles().isRefreshRunning());
        QEV_WAIT_TRUE(!window_->vehicles().isRefreshRunning(), kWaitMs);
    }

    // Two ticks whose answers are refused for their size: the vehicles drawn
    // stay, the timer goes on, and the operator is told at the first tick
    // only (told counts the boxes that tell it).
    void twoRefusedTicksKeepTheVehicles(const std::function<long()>& told) {
        for (int tick = 0; tick < 2; ++tick) {
            SCOPED_TRACE(tick);
            page_.clearScripts();
            refresh();
            EXPECT_EQ(window_->vehicles().lastPositions().size(), 4u);
            EXPECT_FALSE(page_.scripts().join("\n").contains(PageCalls::clearActualPositions()));
            EXPECT_EQ(told(), 1);
            EXPECT_TRUE(window_->refreshTimer().isActive());
        }
        EXPECT_EQ(dialogs_.calls.size(), 1u);
    }

    // The next search is answered a second late: the thread runs meanwhile.
    void holdNextSearch() {
        standin::Fault stall;
        stall.mode = standin::FaultMode::Stall;
        stall.seconds = 1;
        stall.count = 1;
        server_->setFault("SearchLastPosition", stall);
    }

    // Selects the vehicle as a click on its marker does.
    // Waits for the places drawn again for the vehicle.
    void selectPlate(const std::string& plate) {
        qevtest::WaitForSignal(window_->placesAndTasks(), &PlacesLayer::placesLoaded, [&] {
            page_.sendFromPage(QStringLiteral("QEVJS_SELE_PLATE") + QString::fromStdString(plate));
        });
        ASSERT_EQ(window_->vehicles().selectedPlate(), QString::fromStdString(plate));
    }
    // Shows all vehicles (false) or only the selected one (true).
    void showOnlySelected(bool only) {
        auto* group = window_->findChild<QActionGroup*>(QStringLiteral("cxBarEditItem4"));
        ASSERT_NE(group, nullptr);
        group->actions().at(only ? 1 : 0)->trigger();
        ASSERT_EQ(int(window_->vehicles().showsOnlySelected()), only ? 1 : 0);
    }
    // What ShowLastPositions sends for the stored positions as things stand.
    QStringList redrawScripts() {
        page_.clearScripts();
        window_->vehicles().ShowLastPositions(window_->vehicles().lastPositions());
        return page_.scripts();
    }

    int count(const std::string& op) const { return int(server_->requests(op).size()); }
    std::string body(const std::string& op) const {
        const auto r = server_->requests(op);
        return r.empty() ? std::string() : r.back().body;
    }
    // The known identifiers in the order they appear inside the element.
    static std::vector<std::string> idsIn(const std::string& body, const std::string& element,
                                          const std::vector<std::string>& known) {
        const auto open = body.find("<" + element);
        const auto close = body.find("</" + element);
        std::vector<std::pair<std::size_t, std::string>> found;
        if (open == std::string::npos || close == std::string::npos)
            return {};
        for (const std::string& id : known)
            if (auto at = body.find(id, open); at != std::string::npos && at < close)
                found.emplace_back(at, id);
        std::sort(found.begin(), found.end());
        std::vector<std::string> ids;
        for (auto& f : found)
            ids.push_back(f.second);
        return ids;
    }

    ScopedScriptedDialogs dialogs_;
    RecordingMapPage page_;
    std::unique_ptr<standin::Server> server_;
    std::vector<std::string> plates_;
    std::unique_ptr<RecordingWindow> window_;
    int created_ = 0;
};

} // namespace

TEST_F(RefreshTest, EventsAreShownAnswersFirstLastFirstFlaggedAndTheMapRedrawn) {
    RecordingWindow& w = *window_;
    w.refreshTimer().setInterval(45000);
    const std::string r1 = addEvent(true, kDriverMessage, "uno");
    const std::string s1 = addEvent(false, kAcknowledgement, "vale");
    const std::string r2 = addEvent(true, kDriverMessage, "dos");
    const std::string s2 =
        addEvent(false, kYesNo, "¿Descargado?",
                 int(ws::TypeMessageGarminClientToServer::GarminClientToServerYes));
    const std::string r3 = addEvent(true, kDriverMessage, "tres");

    refresh();

    // Answers last to first, then driver messages last to first.
    ASSERT_EQ(w.alerts().count(), 5);
    const QStringList texts{"¿Descargado?\nSI", "vale", "tres", "dos", "uno"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(w.alerts().at(i)->messageText(), texts[i]) << i;
    EXPECT_TRUE(w.alerts().at(0)->headerText().startsWith("Contestación de: "));
    EXPECT_TRUE(w.alerts().at(2)->headerText().startsWith("Enviado por: "));

    // The search asked for every vehicle over the default hours; all five
    // events were flagged, each list last to first.
    ASSERT_EQ(count("SearchLastPosition"), 1);
    EXPECT_NE(body("SearchLastPosition").find("<LastHours>200</LastHours>"), std::string::npos);
    ASSERT_EQ(count("TogglePopup"), 1);
    const std::vector<std::string> known{r1, r2, r3, s1, s2};
    EXPECT_EQ(idsIn(body("TogglePopup"), "SendMessages", known),
              (std::vector<std::string>{s2, s1}));
    EXPECT_EQ(idsIn(body("TogglePopup"), "ReceivedMessages", known),
              (std::vector<std::string>{r3, r2, r1}));

    // The vehicles were drawn from the refresh's result, and the timer runs
    // again with its interval.
    EXPECT_EQ(w.vehicles().lastPositions().size(), 4u);
    EXPECT_EQ(page_.scripts().join("\n").count("addActualPosition("), 4);
    EXPECT_TRUE(w.refreshTimer().isActive());
    EXPECT_EQ(w.refreshTimer().interval(), 45000);
    EXPECT_FALSE(w.widgets().isPleaseWaitShown());

    // Flagged events do not come back.
    refresh();
    EXPECT_EQ(w.alerts().count(), 5);
    EXPECT_EQ(count("TogglePopup"), 2);
    EXPECT_TRUE(idsIn(body("TogglePopup"), "ReceivedMessages", known).empty());
}

TEST_F(RefreshTest, ARefreshSendsOneScriptWithTheCallsShowLastPositionsWouldSend) {
    // Descriptions with line breaks and the only-selected call at the end
    // show that options and order are the same.
    selectPlate(plates_.at(1));
    for (const bool only : {false, true}) {
        SCOPED_TRACE(only);
        showOnlySelected(only);
        page_.clearScripts();
        refresh();
        ASSERT_EQ(page_.scripts().size(), 1);
        const QString sent = page_.scripts().first();
        EXPECT_TRUE(sent.contains(PageCalls::clearActualPositions()));
        EXPECT_EQ(sent.count(QStringLiteral("addActualPosition(")), 4);
        EXPECT_EQ(
            sent.contains(PageCalls::onlyVisibleThisVehicle(QString::fromStdString(plates_.at(1)))),
            only);
        EXPECT_EQ(redrawScripts(), QStringList{sent});
    }
}

TEST_F(RefreshTest, ASelectionChangedDuringTheRefreshIsDrawnFresh) {
    struct Case {
        const char* name;
        bool onlyAtStart; // only the selected vehicle shown as the thread starts
        std::size_t plateAtStart;
        std::size_t plateAtEnd;
    };
    const Case cases[] = {
        {"another vehicle chosen", true, 0, 2},
        {"only-selected switched on", false, 3, 3},
        {"only-selected switched off", true, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectPlate(plates_.at(c.plateAtStart));
        showOnlySelected(c.onlyAtStart);
        holdNextSearch();
        window_->tActualPositionsTimer();
        ASSERT_TRUE(window_->vehicles().isRefreshRunning());
        // While the worker waits for the held answer.
        selectPlate(plates_.at(c.plateAtEnd));
        const bool onlyAtEnd = c.plateAtStart == c.plateAtEnd ? !c.onlyAtStart : c.onlyAtStart;
        showOnlySelected(onlyAtEnd);
        page_.clearScripts();
        QEV_WAIT_TRUE(!window_->vehicles().isRefreshRunning(), kWaitMs);
        ASSERT_EQ(page_.scripts().size(), 1);
        const QString sent = page_.scripts().first();
        const QString onlyEnd =
            PageCalls::onlyVisibleThisVehicle(QString::fromStdString(plates_.at(c.plateAtEnd)));
        EXPECT_EQ(sent.contains(onlyEnd), onlyAtEnd);
        EXPECT_EQ(sent.count(QStringLiteral("onlyVisibleThisVehicle(")), onlyAtEnd ? 1 : 0);
        EXPECT_EQ(redrawScripts(), QStringList{sent});
    }
}

TEST_F(RefreshTest, StoredHoursAreSearchedAndZeroMeansTheDefault) {
    for (const auto& [stored, asked] : {std::pair{0, 200}, std::pair{48, 48}}) {
        WriteReg(RegValues::LastPosHours, stored);
        EXPECT_EQ(TGetActualPositions::GetLastHours(), asked);
        refresh();
        EXPECT_NE(
            body("SearchLastPosition").find("<LastHours>" + std::to_string(asked) + "</LastHours>"),
            std::string::npos);
    }
}

TEST_F(RefreshTest, AFailedSearchClearsTheVehiclesFlagsNothingAndShowsNoBox) {
    RecordingWindow& w = *window_;
    ASSERT_FALSE(w.vehicles().lastPositions().empty());
    addEvent(true, kDriverMessage, "perdido no");
    for (const char* fault : {"http500", "drop"}) {
        SCOPED_TRACE(fault);
        server_->setFault("SearchLastPosition", *standin::parseFault(fault));
        page_.clearScripts();
        refresh();
        EXPECT_TRUE(w.vehicles().lastPositions().empty());
        ASSERT_FALSE(page_.scripts().isEmpty());
        EXPECT_TRUE(page_.scripts().last().contains(PageCalls::clearActualPositions()));
        EXPECT_FALSE(page_.scripts().join("\n").contains("addActualPosition("));
        EXPECT_EQ(count("TogglePopup"), 0);
        EXPECT_EQ(w.alerts().count(), 0);
        // One silent attempt.
        EXPECT_EQ(count("SearchLastPosition"), 1);
        EXPECT_TRUE(dialogs_.calls.empty());
        EXPECT_TRUE(w.refreshTimer().isActive());
        server_->clearRequests();
    }
    // The next good refresh brings vehicles and the event back.
    server_->clearFaults();
    refresh();
    EXPECT_EQ(w.vehicles().lastPositions().size(), 4u);
    EXPECT_EQ(w.alerts().count(), 1);
    EXPECT_EQ(count("TogglePopup"), 1);
}

// An answer with more items than the limit would come again at every tick:
// the vehicles drawn stay, and the operator is told once, not at every
// refresh; a refresh that ends otherwise lets the next refusal be told. A
// search the user asks for is told every time and leaves the map as it was.
TEST_F(RefreshTest, AnAnswerRefusedForItsSizeKeepsTheVehiclesAndIsToldOnce) {
    struct Restore {
        ~Restore() { ws::setMaxAnswerItems(ws::kDefaultMaxAnswerItems); }
    } restore;
    RecordingWindow& w = *window_;
    const ws::ArrayOfPlateTramaGPS before = w.vehicles().lastPositions();
    ASSERT_EQ(before.size(), 4u);
    const auto refusals = [this] {
        return std::count_if(dialogs_.calls.begin(), dialogs_.calls.end(), [](const DialogCall& c) {
            return c.caption == QStringLiteral("Error") &&
                   c.text == QStringLiteral("La respuesta del servidor tiene demasiados elementos "
                                            "(más de 3) y no se ha leído.\r\r") +
                                 kPositionsKeptText;
        });
    };
    ws::setMaxAnswerItems(3);
    twoRefusedTicksKeepTheVehicles(refusals);

    // The user's own search: told again, and the vehicles drawn as before.
    page_.clearScripts();
    EXPECT_FALSE(qevtest::LoadLastPositions(w.vehicles()));
    EXPECT_EQ(refusals(), 2);
    EXPECT_EQ(w.vehicles().lastPositions().size(), 4u);
    EXPECT_EQ(page_.scripts().join("\n").count("addActualPosition("), 4);
    EXPECT_EQ(count("SearchLastPosition"), 3);

    // A good refresh, then a refused one: told again.
    ws::setMaxAnswerItems(ws::kDefaultMaxAnswerItems);
    refresh();
    ws::setMaxAnswerItems(3);
    refresh();
    EXPECT_EQ(refusals(), 3);
    EXPECT_EQ(w.vehicles().lastPositions().size(), 4u);
}

// An answer past the transport's byte cap is refused for its size as well: the
// vehicles drawn stay and the operator is told once.
TEST_F(RefreshTest, AnAnswerPastTheByteCapKeepsTheVehiclesAsWell) {
    struct Restore {
        ~Restore() { qev::setMaxSoapAnswerBytes(qev::kMaxSoapAnswerBytes); }
    } restore;
    ASSERT_EQ(window_->vehicles().lastPositions().size(), 4u);
    qev::setMaxSoapAnswerBytes(64);
    twoRefusedTicksKeepTheVehicles([this] {
        return std::count_if(dialogs_.calls.begin(), dialogs_.calls.end(), [](const DialogCall& c) {
            return c.caption == QStringLiteral("Error") &&
                   c.text.startsWith(
                       QStringLiteral("La respuesta del servidor es demasiado grande")) &&
                   c.text.endsWith(kPositionsKeptText);
        });
    });
}

// The box that tells of an answer refused for its size stays open as long as
// the operator leaves it: the periodic refresh goes on meanwhile, its timer
// armed and its ticks searching, and a refusal met then is not told again.
TEST_F(RefreshTest, RefreshesGoOnWhileTheSizeRefusalIsOpen) {
    struct Restore {
        ~Restore() { ws::setMaxAnswerItems(ws::kDefaultMaxAnswerItems); }
    } restore;
    // A box that, while open, looks at the timer and lets a tick run.
    struct OpenBox : ScopedScriptedDialogs {
        std::function<void()> whileOpen;
        int messageBox(const QString& text, const QString& caption, int type) override {
            if (whileOpen)
                std::exchange(whileOpen, nullptr)();
            return ScopedScriptedDialogs::messageBox(text, caption, type);
        }
    } box;
    bool armedInTheBox = false;
    int searchesInTheBox = 0;
    box.whileOpen = [&] {
        armedInTheBox = window_->refreshTimer().isActive();
        const int before = count("SearchLastPosition");
        refresh();
        searchesInTheBox = count("SearchLastPosition") - before;
    };
    ws::setMaxAnswerItems(3);
    refresh();
    EXPECT_TRUE(armedInTheBox);
    EXPECT_EQ(searchesInTheBox, 1);
    // One box for both refusals; the vehicles stay and the timer runs.
    EXPECT_EQ(box.calls.size(), 1u);
    EXPECT_EQ(window_->vehicles().lastPositions().size(), 4u);
    EXPECT_TRUE(window_->refreshTimer().isActive());
}

TEST_F(RefreshTest, ATickWhileARefreshRunsStartsNone) {
    RecordingWindow& w = *window_;
    holdNextSearch();
    w.tActualPositionsTimer();
    ASSERT_TRUE(w.vehicles().isRefreshRunning());
    // The answer is held for a second: these come while the thread waits.
    // The settings and vehicles windows start a refresh directly, too.
    w.tActualPositionsTimer();
    w.tActualPositionsTimer();
    EXPECT_FALSE(w.refreshTimer().isActive());
    QEV_WAIT_TRUE(!w.vehicles().isRefreshRunning(), kWaitMs);
    EXPECT_EQ(count("SearchLastPosition"), 1);
    EXPECT_EQ(w.vehicles().lastPositions().size(), 4u);
    EXPECT_TRUE(w.refreshTimer().isActive());
}

TEST_F(RefreshTest, ClosingDuringARefreshCompletesWhenItEnds) {
    RecordingWindow& w = *window_;
    w.show();
    holdNextSearch();
    w.tActualPositionsTimer();
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isClosePending());
    QEV_WAIT_TRUE(!w.isVisible(), kWaitMs);
    EXPECT_FALSE(w.vehicles().isRefreshRunning());
    EXPECT_FALSE(w.refreshTimer().isActive());
}

TEST_F(RefreshTest, ClosingWhileARefreshWaitsOnASlowServerEndsWithinASecond) {
    RecordingWindow& w = *window_;
    w.show();
    standin::Fault stall;
    stall.mode = standin::FaultMode::Stall;
    stall.seconds = 60;
    stall.count = 1;
    server_->setFault("SearchLastPosition", stall);
    w.tActualPositionsTimer();
    ASSERT_TRUE(w.vehicles().isRefreshRunning());
    // The server holds the request: the close comes while the worker waits.
    QEV_WAIT_EQ(server_->stalledRequests(), 1, kWaitMs);
    QElapsedTimer closing;
    closing.start();
    EXPECT_FALSE(w.close());
    QEV_WAIT_TRUE(!w.isVisible(), 2000);
    EXPECT_LT(closing.elapsed(), 2000);
    EXPECT_FALSE(w.vehicles().isRefreshRunning());
    EXPECT_TRUE(dialogs_.calls.empty()); // silently
    ResumeServiceCalls();
}

TEST_F(RefreshTest, AWindowFreedDuringARefreshWaitsForTheThreadAndGetsNothingDelivered) {
    addEvent(true, kDriverMessage, "tarde");
    holdNextSearch();
    window_->tActualPositionsTimer();
    ASSERT_TRUE(window_->vehicles().isRefreshRunning());
    window_.reset();
    // The thread had ended by then: its calls were all made.
    EXPECT_EQ(count("SearchLastPosition"), 1);
    EXPECT_EQ(count("TogglePopup"), 1);
    // Its end would have come as a queued call to the freed window.
    QCoreApplication::processEvents();
}

TEST_F(RefreshTest, DebugModeShowsItsTextsAndAFailingEndHandlingKeepsTheRefreshAlive) {
    RecordingWindow& w = *window_;
    WriteReg(RegValues::Debug, 1);
    w.pleaseWaitTexts.clear();
    refresh();
    EXPECT_EQ(w.pleaseWaitTexts.join('|'), "Recalculando últimas posiciones.|FIN PROCESAMIENTO");
    EXPECT_FALSE(w.widgets().isPleaseWaitShown());

    // The drawing step fails: the panel is hidden and the timer runs again.
    w.pleaseWaitTexts.clear();
    w.failOn = QStringLiteral("Recalculando últimas posiciones.");
    refresh();
    EXPECT_EQ(w.pleaseWaitTexts.join('|'), "Recalculando últimas posiciones.");
    EXPECT_FALSE(w.widgets().isPleaseWaitShown());
    EXPECT_TRUE(w.refreshTimer().isActive());
    EXPECT_FALSE(w.vehicles().isRefreshRunning());

    // Outside debug mode the panel is left alone.
    WriteReg(RegValues::Debug, 0);
    w.pleaseWaitTexts.clear();
    refresh();
    EXPECT_TRUE(w.pleaseWaitTexts.isEmpty());
}

TEST(RefreshOrder, EventsAreShownAndFlaggedLastToFirstAnswersBeforeDriverMessages) {
    const auto make = [](const char* id) {
        ws::msgGarmin m;
        m.Id = QString::fromLatin1(id);
        return m;
    };
    const ws::ArrayOfMsgGarmin sent{make("s1"), make("s2")};
    const ws::ArrayOfMsgGarmin received{make("r1"), make("r2"), make("r3")};
    EXPECT_EQ(NotifiedIds(received), (ws::ArrayOfString{"r3", "r2", "r1"}));
    EXPECT_TRUE(NotifiedIds({}).empty());
    QStringList order;
    ForEachMessageEvent(sent, received, [&order](const ws::msgGarmin& m) { order.append(m.Id); });
    EXPECT_EQ(order, (QStringList{"s2", "s1", "r3", "r2", "r1"}));
}

namespace {

// This process's resident memory in MB, from /proc/self/status.
double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

} // namespace

TEST(RefreshMemory, WhatAWorkerMadeAndFreedIsGivenBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
    GTEST_SKIP() << "another allocator keeps freed memory by its own rules";
#endif
    // Many small blocks, as a decoded answer is made of, freed but for the
    // last: the allocator keeps the space below it for reuse.
    std::vector<std::unique_ptr<char[]>> blocks;
    std::thread worker([&blocks] {
        for (int i = 0; i < 200000; ++i) {
            blocks.emplace_back(new char[500]);
            std::memset(blocks.back().get(), 1, 500);
        }
    });
    worker.join();
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
        blocks[i].reset();
    const double kept = residentMb();
    ReturnFreedMemory();
    EXPECT_LT(residentMb(), kept - 50);
}
