// A place made in a second instance of the program, end to end. The real
// program is started in place-selection mode with a ticket and an address, as
// the library's BrowseForNewDestination starts it: it searches the address,
// the page offers a place at the point found, the place dialog is filled in
// and saved, the program inserts the place, writes its identifier to
// selectedDestination and ends with it as exit code; the library hands it to
// its host.
//
// The program runs from a folder of the test's own: the real executable and
// pictures, and a map page that does what the user does on the real one
// (clicking the offer in the found address's marker). The place dialog is
// the real one, from the stand-in's design, filled in and confirmed by the
// dialog driver, a style plugin loaded into the program (tests/library/host/driver).

#include "tests/library/host/HostRun.h"
#include "tests/mainwindow/StandinSession.h"
#include "tests/support/TestEnv.h"

#include "platform/WinMessages.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/uGPSWS.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <signal.h>

using namespace libhost;

namespace {

constexpr int kProgramTimeoutMs = 60000;

// Only the gazetteer knows it (no demo place shares its words): one match.
const QString kAddress = QStringLiteral("Estadio Santiago Bernabéu");
constexpr double kFoundLatitude = 40.4531;
constexpr double kFoundLongitude = -3.6883;
const QString kPlaceName = QStringLiteral("Bernabéu, puerta 57");

// The map page: reports ready at once and, when the program puts the found
// address's marker on the map, follows the marker's offer to make a place there.
const char kPage[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Mapa</title></head><body><script>
var host = null;
function moveCreateDestinationMarker(lon, lat, html, icon) {
  if (host) { host.pageMessage('QEVJS_CREATE_DES' + lat + ' ' + lon); }
}
new QWebChannel(qt.webChannelTransport, function (channel) {
  host = channel.objects.qevHost;
  host.pageMessage('QEVJS_FINISHINIT');
});
</script></body></html>
)html";

class PlaceSelectionInstance : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        StartStandinSession(server, standin::createDemoData(server.store(), 2));
        if (HasFatalFailure())
            return;
        ticket = qev::CurrentServiceSession().ticket();

        // The program folder: the program and its pictures, and the page.
        folder = folders().dataDir() + QStringLiteral("/program/");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::link(qevtest::executable(QStringLiteral("Qevtrak")),
                                folder + QStringLiteral("Qevtrak")));
        ASSERT_TRUE(QFile::link(qevtest::binaryDir() + QStringLiteral("/bin/icons"),
                                folder + QStringLiteral("icons")));
        QFile page(folder + QStringLiteral("ol.html"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(kPage);
        page.close();
        WriteReg(RegValues::AppPath, folder);
        WriteReg(RegValues::SelectedDestination, 0);

        // The program inherits the dialog driver and what it is to do.
        setEnv("QT_PLUGIN_PATH", qevtest::binaryDir() + QStringLiteral("/testplugins"));
        setEnv("QT_STYLE_OVERRIDE", QStringLiteral("QevTestDialogDriver"));
        setEnv("QEVTEST_DIALOG_FILL", QStringLiteral("Nombre=") + kPlaceName);
        setEnv("QEVTEST_DIALOG_CLICK", QStringLiteral("Guardar"));
    }

    void TearDown() override {
        // A program that did not end by itself is ended by its process id.
        for (const qev::WindowInfo& window : qev::EnumWindows())
            if (window.className == kMainWindowClassName && window.processId > 0)
                ::kill(pid_t(window.processId), SIGKILL);
        for (const auto& [name, value] : savedEnv) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        EndStandinSession();
        qevtest::Test::TearDown();
    }

    void setEnv(const char* name, const QString& value) {
        savedEnv.emplace_back(name, qEnvironmentVariableIsSet(name)
                                        ? std::optional<QByteArray>(qgetenv(name))
                                        : std::nullopt);
        qputenv(name, value.toUtf8());
    }

    // The places the server holds with that description.
    std::vector<WebServiceGPS::Destination> placesNamed(const QString& name) {
        WebServiceGPS::ArrayOfDestination all;
        EXPECT_TRUE(TGPSWS().ListDestination(QString(), {}, all));
        std::vector<WebServiceGPS::Destination> found;
        for (const auto& p : all)
            if (p.Description == name)
                found.push_back(p);
        return found;
    }

    standin::Server server;
    QString ticket;
    QString folder;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> savedEnv;
};

TEST_F(PlaceSelectionInstance, TheProgramMakesThePlaceWritesItsIdAndEndsWithIt) {
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(folder + QStringLiteral("Qevtrak"), {ticket, kAddress});
    ASSERT_TRUE(program.waitForStarted(10000));
    const bool ended = program.waitForFinished(kProgramTimeoutMs);
    const std::string output = program.readAll().toStdString();
    ASSERT_TRUE(ended) << output;
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << output;

    const auto made = placesNamed(kPlaceName);
    ASSERT_EQ(made.size(), 1u) << output;
    EXPECT_GT(made[0].Id, 0);
    EXPECT_NEAR(made[0].Latitude, kFoundLatitude, 1e-4);
    EXPECT_NEAR(made[0].Longitude, kFoundLongitude, 1e-4);
    EXPECT_EQ(program.exitCode(), made[0].Id);
    EXPECT_EQ(ReadReg(RegValues::SelectedDestination), made[0].Id);
    // A place-selection instance never loads the fleet.
    EXPECT_TRUE(server.requests("ListPlates").empty());
}

TEST_F(PlaceSelectionInstance, BrowseForNewDestinationHandsTheNewPlaceToTheHost) {
    WriteReg(RegValues::SelectedDestination, 777); // left by an instance that ended badly
    const HostRun run = RunHost({QStringLiteral("browse"), ticket, kAddress}, kProgramTimeoutMs);
    ASSERT_TRUE(run.finished) << run.errors.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const auto made = placesNamed(kPlaceName);
    ASSERT_EQ(made.size(), 1u) << run.errors.toStdString();
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("destination=%1").arg(made[0].Id)});
    // Read back and emptied.
    EXPECT_EQ(ReadReg(RegValues::SelectedDestination), 0);
}

} // namespace
