// The main window's places and popups wired end to end: an instance started
// to pick a place (as the companion library starts it) makes a new place at a
// map point and hands its identifier over; right-clicks on the page open the
// popup menus.

#include "tests/mainwindow/FetchWait.h"
#include "tests/mainwindow/LayersFixture.h"
#include "tests/support/WaitFor.h"

#include "mainwindow/AddressBar.h"
#include "mainwindow/vMainQEVTRAK.h"
#include "session/uMyRegistry.h"

#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

namespace ws = WebServiceGPS;

namespace {

class MainWindowPlacesTest : public StandinLayersTest {
protected:
    void TearDown() override {
        window_.reset();
        StandinLayersTest::TearDown();
    }
    TfMainQEVTRAK& openReady(const QStringList& args) {
        window_ = std::make_unique<TfMainQEVTRAK>(args, &page_);
        window_->placesAndTasks().setDialogs(&dialogs_);
        window_->popupMenus().setPresenter(&presenter_);
        window_->show();
        qevtest::WaitForInitialData(
            *window_, [this] { page_.sendFromPage(QStringLiteral("QEVJS_FINISHINIT")); });
        return *window_;
    }

    FakePlaceDialogs dialogs_;
    RecordingPresenter presenter_;
    std::unique_ptr<TfMainQEVTRAK> window_;
};

TEST_F(MainWindowPlacesTest, APlaceMadeWhilePickingIsHandedOverAndTheWindowCloses) {
    // What the library does around the instance it starts: forget an old
    // choice, start the program with a ticket and an address, read the choice.
    WriteReg(RegValues::SelectedDestination, 0);
    TfMainQEVTRAK& w =
        openReady({qev::CurrentServiceSession().ticket(), QStringLiteral("Calle Mayor 5")});
    ASSERT_TRUE(w.placeSelectionMode());

    // Closed without a description: nothing made, nothing handed over.
    dialogs_.placeAnswers.push_back([](ws::Destination&) { return kPlaceDialogSave; });
    qevtest::WaitForSignal(w.placesAndTasks(), &PlacesLayer::placesLoaded, [this] {
        page_.sendFromPage(QStringLiteral("QEVJS_CREATE_DES40.42 -3.69"));
    });
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(ReadReg(RegValues::SelectedDestination), 0);

    dialogs_.placeAnswers.push_back([](ws::Destination& p) {
        p.Description = "Cliente nuevo";
        return kPlaceDialogSave;
    });
    qevtest::WaitForSignal(w.placesAndTasks(), &PlacesLayer::placesLoaded, [this] {
        page_.sendFromPage(QStringLiteral("QEVJS_CREATE_DES40.42 -3.69"));
    });
    const ws::Destination* made = w.placesAndTasks().FindDestinationByDescription("Cliente nuevo");
    ASSERT_NE(made, nullptr);
    EXPECT_FLOAT_EQ(made->Latitude, 40.42f);
    EXPECT_FLOAT_EQ(made->Longitude, -3.69f);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.exitCode(), made->Id);
    EXPECT_EQ(ReadReg(RegValues::SelectedDestination), made->Id);
    // Picking never fetches tasks.
    EXPECT_EQ(count("SearchRoute"), 0);
}

TEST_F(MainWindowPlacesTest, APlaceMadeFromTheAddressSearchClosesTheSearch) {
    TfMainQEVTRAK& w = openReady({});
    AddressBar& bar = w.addressBar();
    w.findChild<QAction*>(QStringLiteral("acSearchLocation"))->trigger();
    ASSERT_FALSE(bar.isHidden());
    // The bar's hint is shown as it opens, with the pointer resting in the
    // text box, so no other hint takes its place.
    QEV_WAIT_TRUE(QToolTip::isVisible(), qevtest::kFetchWaitMs);
    EXPECT_EQ(QCursor::pos(), bar.edLocation->mapToGlobal(QPoint(5, 5)));
    EXPECT_EQ(QToolTip::text(), bar.edLocation->toolTip());

    bar.edLocation->setText(QStringLiteral("Plaza Mayor"));
    bar.btnSearch->click();
    ASSERT_FALSE(page_.scripts().filter(QStringLiteral("Crear aquí un nuevo lugar")).isEmpty());
    page_.clearScripts();

    // "Crear aquí un nuevo lugar" in the marker's popup, then the dialog's save.
    dialogs_.placeAnswers.push_back([](ws::Destination& p) {
        p.Description = "Junto a la plaza";
        return kPlaceDialogSave;
    });
    qevtest::WaitForSignal(w.placesAndTasks(), &PlacesLayer::placesLoaded, [this] {
        page_.sendFromPage(QStringLiteral("QEVJS_CREATE_DES40.4155 -3.7074"));
    });
    ASSERT_NE(w.placesAndTasks().FindDestinationByDescription("Junto a la plaza"), nullptr);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_TRUE(
        page_.scripts().join(u'\n').contains(QStringLiteral("hideCreateDestinationMarker()")));
}

TEST_F(MainWindowPlacesTest, RightClicksOnThePageOpenTheirPopups) {
    TfMainQEVTRAK& w = openReady({});
    const ws::Destination place = w.placesAndTasks().places().front();
    page_.sendFromPage("QEVJS_POPUP_DEST12 34 " + QString::number(place.Id));
    ASSERT_EQ(presenter_.menus.size(), 1u);
    EXPECT_EQ(presenter_.menus[0].entries[0].caption, place.Description);
    EXPECT_EQ(presenter_.points[0], QPoint(12, 34));

    page_.sendFromPage(QStringLiteral("QEVJS_MAP__POPUP5 6 40.5 -3.5"));
    ASSERT_EQ(presenter_.menus.size(), 2u);
    EXPECT_EQ(w.popupMenus().lastPopupLat(), 40.5);
    EXPECT_EQ(w.popupMenus().lastPopupLon(), -3.5);

    const QString plate = w.vehicles().plates().front().Plate;
    page_.sendFromPage("QEVJS_POPUP_VEHI7 8 " + plate);
    ASSERT_EQ(presenter_.menus.size(), 3u);
    EXPECT_EQ(presenter_.menus[2].entries[0].caption, plate);

    // The place popup's edit entry runs the window's action on that place,
    // which the privilege enables.
    const auto edit = [&](const PopupMenu& menu) {
        for (const PopupEntry& e : menu.entries)
            if (e.caption == QStringLiteral("Editar información de lugar"))
                e.run();
    };
    qev::CurrentServiceSession().setPrivileges({ws::UserPrivilege::UPAddDestination});
    w.UpdateActions();
    edit(presenter_.menus[0]);
    ASSERT_TRUE(dialogs_.waitForPlaces(1));
    ASSERT_EQ(dialogs_.placesShown.size(), 1u);
    EXPECT_EQ(dialogs_.placesShown[0].Id, place.Id);
    qev::CurrentServiceSession().setPrivileges({});
    w.UpdateActions();
    edit(presenter_.menus[0]);
    EXPECT_EQ(dialogs_.placesShown.size(), 1u);

    // Nothing loaded under the pointer opens nothing.
    page_.sendFromPage(QStringLiteral("QEVJS_POPUPMULTIxyz1 2|d987654"));
    page_.sendFromPage(QStringLiteral("QEVJS_POPUP_VOIC1 2 NOTE"));
    EXPECT_EQ(presenter_.menus.size(), 3u);
}

} // namespace
