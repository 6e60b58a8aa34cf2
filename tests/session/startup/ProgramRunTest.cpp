// The program itself against the stand-in fleet service: with no parameter
// and stored credentials the login logs in by itself, with a ticket the main
// window opens at once on that session, and with more parameters it opens in
// place-selection mode.

#if defined(QEV_HAVE_STANDIN)

#include "mainwindow/uMapSettings.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "standin/StandinServer.h"

#include "platform/WinMessages.h"

#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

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
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        server.store().addUser(
            "admin", "admin", "demo",
            server.store().addGroup("Administradores", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        WriteReg(RegValues::ServerIP, QString::fromStdString(server.address()));
        WriteReg(RegValues::AddressSearchURL, QString::fromStdString("http://" + server.address()));
        WriteReg(RegValues::LoginName, QStringLiteral("admin"));
        WriteReg(RegValues::Password, QStringLiteral("admin"));
        WriteReg(RegValues::Database, QStringLiteral("demo"));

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
        bool up = false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && program.state() == QProcess::Running) {
            up = MainWindowOf(program.processId()) && !server.requests(c.loadedWith).empty();
            if (up)
                break;
            QTest::qWait(100);
        }
        const bool stillRunning = program.state() == QProcess::Running;
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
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

} // namespace

#endif
