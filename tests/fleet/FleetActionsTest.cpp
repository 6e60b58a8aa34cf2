// The main window's actions open the fleet windows, and a desktop alert's
// button opens the messages window.

#include "tests/fleet/FleetFixture.h"
#include "tests/session/ModalDriver.h"
#include "tests/support/WaitFor.h"

#include "fleet/vGarminMessage.h"
#include "fleet/vGroups.h"
#include "fleet/vMenu.h"
#include "fleet/vMessages.h"
#include "fleet/vUsers.h"
#include "mainwindow/JvQEVDesktopAlert.h"
#include "mainwindow/MessageAlerts.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "mainwindow/vMainQEVTRAK.h"

#include <QAction>
#include <QComboBox>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

namespace ws = WebServiceGPS;
using fleettest::Fixture;

namespace {

// What a modal window looked like when it showed; it is closed at once.
struct Seen {
    // Compared with the class name each window reports through its meta-object, such as "TfUsers".
    QString className;
    QString title;
    QString plate; // messages window: the chosen vehicle
    // Stays -1 for any window that is not a TfMessages, and -1 is no tab index, so a tray check
    // against such a window fails.
    int tray = -1; // messages window: the tab
};

class FleetActionsTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // When the fixture's set-up failed fatally no window is built, and TearDown then resets an
        // empty pointer.
        if (HasFatalFailure())
            return;
        // The window is given page_, which is declared first and so is destroyed after window_.
        window_ = std::make_unique<TfMainQEVTRAK>(QStringList{}, &page_);
        page_.sendFromPage(QStringLiteral("QEVJS_FINISHINIT"));
        // The start-up's fetches run away from the window.
        QEV_WAIT_TRUE(window_->isMapReady(), 15000);
    }
    void TearDown() override {
        // The window goes first, while the server and session that Fixture::TearDown removes still
        // exist.
        window_.reset();
        Fixture::TearDown();
    }

    // Runs what opens a modal window and reports that window.
    template <class Open>
    Seen opened(Open&& open) {
        Seen seen;
        // The driver is armed before open() runs, so the callback is in place when the modal
        // window shows; it fills seen, captured by reference, from the live window.
        qevtest::ModalDriver driver([&seen](QWidget* modal) {
            seen.className = QString::fromLatin1(modal->metaObject()->className());
            seen.title = modal->windowTitle();
            // Only the messages window reports a vehicle and a tab; other windows leave plate
            // empty and tray at -1.
            if (auto* messages = qobject_cast<TfMessages*>(modal)) {
                seen.plate = messages->cbPlates->currentText();
                seen.tray = messages->pcMessages->currentIndex();
            }
            modal->close();
            if (modal->isVisible()) // a close question: leave without saving
                static_cast<QDialog*>(modal)->done(0);
        });
        open();
        // EXPECT rather than ASSERT, so a window that never showed still returns a Seen with empty
        // fields and the caller's checks fail as well.
        EXPECT_TRUE(driver.ran());
        EXPECT_FALSE(driver.timedOut());
        return seen;
    }
    QAction* action(const char* name) const {
        // Looks the action up by object name; findChild gives nullptr when no child has that name.
        return window_->findChild<QAction*>(QLatin1String(name));
    }

    RecordingMapPage page_;
    std::unique_ptr<TfMainQEVTRAK> window_;
};

} // namespace

TEST_F(FleetActionsTest, ActionsOpenTheirWindowsForTheSelectedVehicle) {
    EXPECT_TRUE(action("acUsers")->isEnabled());
    EXPECT_EQ(opened([&] { action("acUsers")->trigger(); }).className, "TfUsers");
    EXPECT_EQ(opened([&] { action("acGroups")->trigger(); }).className, "TfGroups");
    // Showing all messages picks the all-vehicles entry " Todas", with its leading blank, on tab
    // 1.
    const Seen all = opened([&] { action("acShowMessagesAll")->trigger(); });
    EXPECT_EQ(all.className, "TfMessages");
    EXPECT_EQ(all.plate, " Todas");
    EXPECT_EQ(all.tray, 1);

    EXPECT_FALSE(action("acSendMessage")->isEnabled()); // no vehicle yet
    // The second vehicle of the demo fleet becomes the selection that the next four actions use.
    const QString plate = window_->vehicles().plates().at(1).Plate;
    window_->vehicles().SelectPlate(plate, false);
    ASSERT_TRUE(action("acShowMessagesTo")->isEnabled());
    // Messages to the vehicle open tab 0 and messages from it tab 1, both with that vehicle
    // chosen.
    const Seen sent = opened([&] { action("acShowMessagesTo")->trigger(); });
    EXPECT_EQ(sent.plate, plate);
    EXPECT_EQ(sent.tray, 0);
    const Seen received = opened([&] { action("acShowMessagesFrom")->trigger(); });
    EXPECT_EQ(received.plate, plate);
    EXPECT_EQ(received.tray, 1);
    EXPECT_EQ(opened([&] { action("acSendMessage")->trigger(); }).title, "Mensaje a " + plate);
    EXPECT_EQ(opened([&] { action("acEditMenu")->trigger(); }).title, "Menú - Vehículo " + plate);
}

TEST_F(FleetActionsTest, AnAlertButtonOpensTheMessagesAlsoWithoutASelectedVehicle) {
    ws::msgGarmin m;
    m.Id = "M1";
    // The alert names the first vehicle, yet none is selected in the window, and the window still
    // opens on all vehicles and tab 1.
    m.Plate = window_->vehicles().plates().at(0).Plate;
    m.typemsggarmin_ = ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_OPEN_CLIENT_TO_SERVER;
    m.bodytextplain = "Llego tarde";
    // A null result means no alert was shown, and the test stops there.
    TJvQEVDesktopAlert* alert = window_->alerts().show(m);
    ASSERT_NE(alert, nullptr);
    const Seen seen = opened([&] { alert->button(0)->click(); });
    EXPECT_EQ(seen.className, "TfMessages");
    EXPECT_EQ(seen.plate, " Todas");
    EXPECT_EQ(seen.tray, 1);
}
