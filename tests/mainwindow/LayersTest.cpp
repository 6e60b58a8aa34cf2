// The map layers without a window, against the stand-in fleet service: a
// reload that fails keeps what was shown, and the selected place is held by
// its identifier, never by a pointer into a list a reload replaces.

#include "tests/mainwindow/LayersFixture.h"

#include "mainwindow/VehiclesLayer.h"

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
    ASSERT_TRUE(vehicles.reload());
    const WebServiceGPS::ArrayOfPlateInfo plates = vehicles.plates();
    ASSERT_EQ(plates.size(), 4u);
    QSignalSpy platesChanged(&vehicles, &VehiclesLayer::platesChanged);
    failNext("ListPlates");
    EXPECT_FALSE(vehicles.reload());
    EXPECT_EQ(vehicles.plates(), plates);
    EXPECT_EQ(platesChanged.count(), 0);

    PlacesLayer places(batcher_, {});
    ASSERT_TRUE(places.reload());
    const WebServiceGPS::ArrayOfDestination shown = places.places();
    ASSERT_FALSE(shown.empty());
    failNext("ListDestination");
    EXPECT_FALSE(places.reload());
    EXPECT_EQ(places.places(), shown);
}

TEST_F(LayersTest, TheVehicleListIsFetchedAwayFromTheWindowAndOnceMorePerSi) {
    VehiclesLayer vehicles(batcher_);
    // The window's events go on while the list is fetched; a reload asked
    // for meanwhile is made once more after it.
    bool ranMeanwhile = false;
    QTimer::singleShot(0, &vehicles, [&] {
        ranMeanwhile = true;
        EXPECT_TRUE(vehicles.reload());
    });
    ASSERT_TRUE(vehicles.reload());
    EXPECT_TRUE(ranMeanwhile);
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
        EXPECT_EQ(vehicles.reload(), c.loaded) << c.failures << " " << c.yes;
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
    EXPECT_FALSE(vehicles.reload());
    ASSERT_EQ(boxes_.calls.size(), 1u);
    EXPECT_EQ(boxes_.calls[0].text,
              QStringLiteral("No se encuentra la dirección del servidor. Imposible continuar."));
    ASSERT_EQ(boxes_.retryBoxes.size(), 1);
    EXPECT_TRUE(
        boxes_.retryBoxes[0].startsWith(QStringLiteral("Error de cliente: Operation aborted")));
    EXPECT_EQ(count("ListPlates"), 0);
}

TEST_F(LayersTest, TheSelectedPlaceIsHeldByItsIdentifier) {
    PlacesLayer places(batcher_, {});
    ASSERT_TRUE(places.reload());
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
    EXPECT_FALSE(places.reload());
    ASSERT_NE(places.selectedPlace(), nullptr);
    EXPECT_EQ(places.selectedPlace()->Id, id);
    ASSERT_TRUE(places.reload());
    EXPECT_EQ(places.selectedPlace(), nullptr);
}

} // namespace
