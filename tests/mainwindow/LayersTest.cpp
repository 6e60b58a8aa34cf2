// The map layers without a window, against the stand-in fleet service: a
// reload that fails keeps what was shown, and the selected place is held by
// its identifier, never by a pointer into a list a reload replaces.

#include "tests/mainwindow/LayersFixture.h"

#include "mainwindow/VehiclesLayer.h"

#include <QSignalSpy>

#include <memory>

namespace {

class LayersTest : public StandinLayersTest {
protected:
    // The next calls of the operation fail; their retry boxes are answered No.
    // The places are fetched off the window's thread first, where no box can
    // be asked, then once more on it: two calls fail for one reload.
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
    failNext("ListDestination", 2);
    EXPECT_FALSE(places.reload());
    EXPECT_EQ(places.places(), shown);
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
    failNext("ListDestination", 2);
    EXPECT_FALSE(places.reload());
    ASSERT_NE(places.selectedPlace(), nullptr);
    EXPECT_EQ(places.selectedPlace()->Id, id);
    ASSERT_TRUE(places.reload());
    EXPECT_EQ(places.selectedPlace(), nullptr);
}

} // namespace
