// GoToPlate from the C host reaching a main window: the window of this
// process stands in for the running program's, with a recording map page in
// place of the browser, so the map's centring can be seen.

#include "tests/library/host/HostRun.h"
#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitFor.h"

#include "mainwindow/PageCalls.h"
#include "mainwindow/testing/RecordingMapPage.h"
#include "mainwindow/vMainQEVTRAK.h"
#include "session/IDialogs.h"
#include "session/uMyRegistry.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace libhost;

namespace {

// Retry boxes answered No, so a failing call never waits for a user.
class NoRetries : public ScopedScriptedDialogs {
public:
    int messageBox(const QString& text, const QString& caption, int type) override {
        if (type == MB_YESNO)
            return IDNO;
        return ScriptedDialogs::messageBox(text, caption, type);
    }
};

class GoToPlateFromTheHost : public qevtest::Test {
protected:
    void TearDown() override {
        window.reset();
        EndStandinSession();
        qevtest::Test::TearDown();
    }

    NoRetries dialogs;
    standin::Server server;
    RecordingMapPage page;
    std::unique_ptr<TfMainQEVTRAK> window;
};

TEST_F(GoToPlateFromTheHost, TheMainWindowCentresTheMapOnTheVehicle) {
    StartStandinSession(server, standin::createDemoData(server.store(), 3));
    ASSERT_FALSE(HasFatalFailure());
    window = std::make_unique<TfMainQEVTRAK>(QStringList{}, &page);
    page.sendFromPage(QStringLiteral("QEVJS_FINISHINIT"));
    // The start-up's fetches run away from the window.
    QEV_WAIT_TRUE(window->isMapReady(), 15000);
    ASSERT_FALSE(window->vehicles().lastPositions().empty());
    const WebServiceGPS::PlateTramaGPS shown = window->vehicles().lastPositions().back();
    page.clearScripts();

    // The host returns once the message is posted; the window handles it
    // from its event loop.
    const HostRun run = RunHost({QStringLiteral("gotoplate"), shown.Plate});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QEV_WAIT_EQ(window->vehicles().selectedPlate(), shown.Plate, 10000);
    EXPECT_EQ(page.scripts().filter(QStringLiteral("jumpTo(")),
              QStringList{PageCalls::jumpTo(shown.trama.front().Longitude,
                                            shown.trama.front().Latitude, 12)});
}

} // namespace
