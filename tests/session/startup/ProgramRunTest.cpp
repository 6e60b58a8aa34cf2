// The program itself against the stand-in fleet service: with no parameter
// and stored credentials the login logs in by itself, with a ticket the main
// window opens at once on that session, and with more parameters it opens in
// place-selection mode.

#if defined(QEV_HAVE_STANDIN)

#include "mainwindow/uMapSettings.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"

#include "platform/GlobalAtoms.h"
#include "platform/NamedLock.h"
#include "platform/SettingsStore.h"
#include "platform/WinMessages.h"

#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <limits>

namespace {

class ProgramRun : public qevtest::Test {};

bool MainWindowOf(qint64 processId) {
    for (const qev::WindowInfo& window : qev::EnumWindows())
        if (window.processId == processId && window.className == kMainWindowClassName)
            return true;
    return false;
}

std::string TicketIn(const standin::LoggedRequest& request) {
    const auto from = request.body.find("<Ticket_>");
    const auto to = request.body.find("</Ticket_>");
    if (from == std::string::npos || to == std::string::npos)
        return {};
    return request.body.substr(from + 9, to - from - 9);
}

// Handles events until up holds or the program ended or a minute passed;
// whether up held.
bool WaitWhileRunning(const QProcess& program, const std::function<bool()>& up) {
    bool held = false;
    (void)QTest::qWaitFor(
        [&] {
            if (program.state() != QProcess::Running)
                return true;
            held = up();
            return held;
        },
        60000);
    return held;
}

// Waits for the program's end, ending it when it does not come; false then.
bool WaitForEnd(QProcess& program) {
    if (program.waitForFinished(30000))
        return true;
    program.kill();
    program.waitForFinished();
    return false;
}

// A stand-in with an administrator, and the settings that make the program
// log in to it; with demoFleet, a few vehicles and the rest of the demo world.
void SetUpServer(standin::Server& server, bool demoFleet = false) {
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    if (demoFleet)
        standin::createDemoData(server.store(), 4);
    else
        server.store().addUser(
            "admin", "admin", "demo",
            server.store().addGroup("Administradores", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    WriteReg(RegValues::ServerIP, QString::fromStdString(server.address()));
    WriteReg(RegValues::AddressSearchURL, QString::fromStdString("http://" + server.address()));
    WriteReg(RegValues::LoginName, QStringLiteral("admin"));
    WriteReg(RegValues::Password, QStringLiteral("admin"));
    WriteReg(RegValues::Database, QStringLiteral("demo"));
}

TEST_F(ProgramRun, TheCommandLineChoosesLoginTicketOrPlaceSelection) {
    enum Parameters { None, Ticket, TicketAndAddress };
    const struct {
        const char* name;
        Parameters parameters;
        // The fleet's loading request that shows the main window is at work:
        // the vehicles normally, only the places in place-selection mode.
        const char* loadedWith;
        const char* neverAsked;
    } cases[] = {
        {"no parameter: the stored credentials log in", None, "ListPlates", nullptr},
        {"a ticket: no login", Ticket, "ListPlates", "UserAuth"},
        {"a ticket and an address: place selection", TicketAndAddress, "ListDestination",
         "ListPlates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin::Server server;
        SetUpServer(server);
        if (HasFatalFailure())
            return;

        // A session that another process opened, as the library hands it over.
        std::string ticket;
        QStringList parameters;
        if (c.parameters != None) {
            std::string userId;
            std::vector<int> privileges;
            ticket = server.store().login("admin", "admin", "demo", &userId, &privileges);
            ASSERT_FALSE(ticket.empty());
            parameters << QString::fromStdString(ticket);
        }
        if (c.parameters == TicketAndAddress)
            parameters << QStringLiteral("Calle Mayor, 1") << QStringLiteral("Madrid");

        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(qevtest::executable("Qevtrak"), parameters);
        ASSERT_TRUE(program.waitForStarted(10000));
        const bool up = WaitWhileRunning(program, [&] {
            return MainWindowOf(program.processId()) && !server.requests(c.loadedWith).empty();
        });
        const bool stillRunning = program.state() == QProcess::Running;
        program.terminate();
        WaitForEnd(program);
        const std::string output = program.readAll().toStdString();

        EXPECT_TRUE(stillRunning) << output;
        ASSERT_TRUE(up) << output;
        if (c.neverAsked) {
            EXPECT_TRUE(server.requests(c.neverAsked).empty()) << c.neverAsked;
        }
        const auto auths = server.requests("UserAuth");
        if (c.parameters == None) {
            EXPECT_FALSE(
                server.requests("GetInstallerVersion").empty()); // the version check passed
            ASSERT_EQ(auths.size(), 1u);
            EXPECT_NE(auths[0].body.find("<Name>admin</Name>"), std::string::npos);
            EXPECT_FALSE(TicketIn(server.requests(c.loadedWith)[0]).empty());
        } else {
            // The ticket goes out exactly as it was given; no server discovery.
            EXPECT_TRUE(server.requests("GetInstallerVersion").empty());
            EXPECT_EQ(TicketIn(server.requests(c.loadedWith)[0]), ticket);
        }
    }
}

// A stop from the system or a script (TERM, which tools/run.sh sends),
// Ctrl+C (INT) or a terminal that went (HUP) ends the program through its own
// close, as "Salir" does: the handle setting is cleared, and the running
// marker and the main window's message endpoint are gone. With values of the
// wrong kind in the settings file the program still starts (on their
// defaults), and the box that tells of them is up when the signal comes.
TEST_F(ProgramRun, AnEndSignalClosesTheProgramAsSalirDoes) {
    const struct {
        const char* name;
        int signal;
        bool spoiledSettings;
    } cases[] = {
        {"TERM over the box of the ignored settings, loading", SIGTERM, true},
        {"INT", SIGINT, false},
        {"HUP", SIGHUP, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qevtest::ScopedUserFolders folders;
        standin::Server server;
        SetUpServer(server, true);
        if (HasFatalFailure())
            return;
        if (c.spoiledSettings) {
            qev::SettingsStore store = qev::SettingsStore::currentUser();
            ASSERT_TRUE(store.setValue(kQevRegKey, "NIVELROJO", QStringLiteral("zzz")));
            ASSERT_TRUE(store.setValue(kQevRegKey, "searchToDate", QStringLiteral("ayer")));
            ASSERT_TRUE(
                store.setValue(kQevRegKey, "GARMIN", std::numeric_limits<double>::quiet_NaN()));
            ASSERT_TRUE(store.setValue(kQevRegKey, "LASTPOSHOURS", QStringLiteral("abc")));
        }

        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(qevtest::executable("Qevtrak"));
        ASSERT_TRUE(program.waitForStarted(10000));
        // The initial data are loading (the handle is stored first), and,
        // without a box in their way, loaded (the running marker comes last).
        qev::WindowHandle handle = 0;
        const bool up = WaitWhileRunning(program, [&] {
            handle = ReadReg(RegValues::Handle);
            return handle != 0 && (c.spoiledSettings || qev::GlobalFindAtom(kRunningAtomName) != 0);
        });
        const qev::Atom atom = qev::GlobalFindAtom(kRunningAtomName);
        const QString endpoint = qev::SessionFolder() + "/win-" + QString::number(handle);
        const bool endpointThere = QFile::exists(endpoint);
        ::kill(pid_t(program.processId()), c.signal);
        const bool ended = WaitForEnd(program);
        const std::string output = program.readAll().toStdString();

        ASSERT_TRUE(up) << "handle " << handle << ", running marker " << atom << "\n" << output;
        EXPECT_TRUE(endpointThere) << endpoint.toStdString();
        EXPECT_TRUE(ended) << output;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(program.exitCode(), 0) << output;
        EXPECT_EQ(ReadReg(RegValues::Handle), 0);
        EXPECT_EQ(qev::GlobalFindAtom(kRunningAtomName), 0);
        EXPECT_FALSE(QFile::exists(endpoint)) << endpoint.toStdString();
        if (c.spoiledSettings) {
            // Read as the main window is made, and told.
            EXPECT_NE(output.find("qevtrak\\GARMIN holds a value of"), std::string::npos) << output;
        }
    }
}

} // namespace

#endif
