// The map layers without a window, against the stand-in fleet service: a
// reload that fails keeps what was shown, and the selected place is held by
// its identifier, never by a pointer into a list a reload replaces.

#include "tests/mainwindow/FetchWait.h"
#include "tests/mainwindow/LayersFixture.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WorkAway.h"

#include "mainwindow/BackgroundFetch.h"
#include "mainwindow/VehiclesLayer.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

namespace {

class LayersTest : public StandinLayersTest {
protected:
    // The next calls of the operation fail; their retry boxes are answered No
    // unless the test says otherwise.
    void failNext(const char* operation, int calls = 1) {
        standin::Fault fault;
        fault.mode = standin::FaultMode::HttpFault;
        fault.message = "caído";
        fault.count = calls;
        server_->setFault(operation, fault);
    }
};

TEST_F(LayersTest, AFailedReloadKeepsTheListsShown) {
    VehiclesLayer vehicles(batcher_);
    ASSERT_TRUE(qevtest::Reload(vehicles));
    const WebServiceGPS::ArrayOfPlateInfo plates = vehicles.plates();
    ASSERT_EQ(plates.size(), 4u);
    QSignalSpy platesChanged(&vehicles, &VehiclesLayer::platesChanged);
    failNext("ListPlates");
    EXPECT_FALSE(qevtest::Reload(vehicles));
    EXPECT_EQ(vehicles.plates(), plates);
    EXPECT_EQ(platesChanged.count(), 0);

    PlacesLayer places(batcher_, {});
    ASSERT_TRUE(qevtest::Reload(places));
    const WebServiceGPS::ArrayOfDestination shown = places.places();
    ASSERT_FALSE(shown.empty());
    failNext("ListDestination");
    EXPECT_FALSE(qevtest::Reload(places));
    EXPECT_EQ(places.places(), shown);
}

TEST_F(LayersTest, TheVehicleListIsFetchedAwayFromTheWindowAndOnceMorePerSi) {
    VehiclesLayer vehicles(batcher_);
    // The window's events go on while the list is fetched; a reload asked
    // for meanwhile is made once more after it, and the end is told once.
    bool ranMeanwhile = false;
    QTimer::singleShot(0, &vehicles, [&] {
        ranMeanwhile = true;
        EXPECT_TRUE(vehicles.reload());
    });
    QSignalSpy loaded(&vehicles, &VehiclesLayer::platesLoaded);
    ASSERT_TRUE(qevtest::Reload(vehicles));
    EXPECT_TRUE(ranMeanwhile);
    qevtest::WaitForWorkAway({&vehicles});
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(count("ListPlates"), 2);
    EXPECT_EQ(vehicles.plates().size(), 4u);
    EXPECT_EQ(vehicles.plateEntries().size(), 4);

    // Each failure asks; each Sí makes one more request, No ends the reload.
    struct Case {
        int failures;
        int yes;
        bool loaded;
        int requests;
        qsizetype boxes;
    };
    for (const Case c : {Case{1, 0, false, 1, 1}, Case{1, 1, true, 2, 1}, Case{2, 1, false, 2, 2},
                         Case{2, 2, true, 3, 2}}) {
        server_->clearRequests();
        boxes_.retryBoxes.clear();
        boxes_.retriesLeft = c.yes;
        failNext("ListPlates", c.failures);
        EXPECT_EQ(qevtest::Reload(vehicles), c.loaded) << c.failures << " " << c.yes;
        EXPECT_EQ(count("ListPlates"), c.requests) << c.failures << " " << c.yes;
        EXPECT_EQ(boxes_.retryBoxes.size(), c.boxes) << c.failures << " " << c.yes;
        EXPECT_EQ(vehicles.plates().size(), 4u);
    }
}

// Without a server address the fetch made away from the window shows the
// address box first, as a call made in place does, then the retry box.
TEST_F(LayersTest, AFetchWithoutAddressShowsTheAddressBoxThenAsks) {
    VehiclesLayer vehicles(batcher_);
    qev::CurrentServiceSession().setAddress({});
    EXPECT_FALSE(qevtest::Reload(vehicles));
    ASSERT_EQ(boxes_.calls.size(), 1u);
    EXPECT_EQ(boxes_.calls[0].text,
              QStringLiteral("No se encuentra la dirección del servidor. Imposible continuar."));
    ASSERT_EQ(boxes_.retryBoxes.size(), 1);
    EXPECT_TRUE(
        boxes_.retryBoxes[0].startsWith(QStringLiteral("Error de cliente: Operation aborted")));
    EXPECT_EQ(count("ListPlates"), 0);
}

// Without a current session a fetch fails as a call made in place does: its
// box, and no request.
TEST_F(LayersTest, AFetchWithoutASessionFailsWithTheBoxOfACallInPlace) {
    VehiclesLayer vehicles(batcher_);
    const qev::ScopedServiceSession none(nullptr);
    EXPECT_FALSE(qevtest::Reload(vehicles));
    ASSERT_EQ(boxes_.calls.size(), 1u);
    EXPECT_EQ(boxes_.calls[0].text,
              QStringLiteral("Error de cliente: No hay ninguna sesión abierta con el servidor."));
    EXPECT_EQ(boxes_.calls[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(boxes_.calls[0].type, MB_OK);
    EXPECT_TRUE(boxes_.retryBoxes.isEmpty());
    EXPECT_EQ(count("ListPlates"), 0);
}

// A slow answer: the fetch returns at once, the GUI thread's timers go on
// meanwhile and no event loop is entered to wait for it; a layer that goes
// before the answer comes is told nothing, and nothing breaks.
TEST_F(LayersTest, AFetchWaitsInNoLoopOfItsOwnAndOutlivesNoLayer) {
    standin::Fault stall;
    stall.mode = standin::FaultMode::Stall;
    stall.seconds = 1;
    stall.count = 2;
    server_->setFault("ListPlates", stall);

    VehiclesLayer vehicles(batcher_);
    const qevtest::GuiTurns turns;
    QSignalSpy loaded(&vehicles, &VehiclesLayer::platesLoaded);
    EXPECT_TRUE(vehicles.reload());
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_TRUE(vehicles.plates().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, qevtest::kFetchWaitMs));
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_EQ(vehicles.plates().size(), 4u);
    EXPECT_GE(turns.ticks, 20);
    EXPECT_EQ(turns.deepestLoop, 0);

    auto gone = std::make_unique<VehiclesLayer>(batcher_);
    gone->reload();
    gone.reset();
    // Its call still reaches the service; its outcome, once back, is dropped.
    QEV_WAIT_EQ(count("ListPlates"), 2, qevtest::kFetchWaitMs);
    FetchPool().waitForDone();
    QCoreApplication::processEvents();
}

TEST_F(LayersTest, TheSelectedPlaceIsHeldByItsIdentifier) {
    PlacesLayer places(batcher_, {});
    ASSERT_TRUE(qevtest::Reload(places));
    const int id = places.places().back().Id;
    EXPECT_FALSE(places.SelectDestinationById(-5));
    EXPECT_EQ(places.selectedPlace(), nullptr);
    ASSERT_TRUE(places.SelectDestinationById(id));
    ASSERT_NE(places.selectedPlace(), nullptr);
    EXPECT_EQ(places.selectedPlace()->Id, id);
    // A place that is not loaded leaves the selection as it was.
    EXPECT_FALSE(places.SelectDestinationById(-5));
    EXPECT_EQ(places.selectedPlace()->Id, id);

    // A failed reload keeps list and selection; a successful one replaces
    // the list and forgets the selection instead of pointing into the old list.
    failNext("ListDestination");
    EXPECT_FALSE(qevtest::Reload(places));
    ASSERT_NE(places.selectedPlace(), nullptr);
    EXPECT_EQ(places.selectedPlace()->Id, id);
    ASSERT_TRUE(qevtest::Reload(places));
    EXPECT_EQ(places.selectedPlace(), nullptr);
}

} // namespace
