// The map layers without a window, against the stand-in fleet service: a
// reload that fails keeps what was shown, and the selected place is held by
// its identifier, never by a pointer into a list a reload replaces.

#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"

#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/PlacesLayer.h"
#include "mainwindow/RecordingMapPage.h"
#include "mainwindow/VehiclesLayer.h"
#include "session/IDialogs.h"

#include <QSignalSpy>

#include <memory>

namespace {

class LayersTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        server_ = std::make_unique<standin::Server>();
        StartStandinSession(*server_, standin::createDemoData(server_->store(), 4));
    }
    void TearDown() override {
        server_.reset();
        EndStandinSession();
        qevtest::Test::TearDown();
    }
    // The next call of the operation fails; its retry box is answered No.
    void failNext(const char* operation) {
        standin::Fault fault;
        fault.mode = standin::FaultMode::HttpFault;
        fault.message = "caído";
        fault.count = 1;
        server_->setFault(operation, fault);
        dialogs_.answers.push_back(DialogAnswer::messageResult(IDNO));
    }

    ScopedScriptedDialogs dialogs_;
    std::unique_ptr<standin::Server> server_;
    RecordingMapPage page_;
    PageScriptBatcher batcher_{page_};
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
