// The session hand-over and the exports that start or drive the program, with
// a main window of this process standing in for the running program's.

#include "tests/helpers/msgpeer/MsgPeer.h"
#include "tests/library/LibraryFixture.h"
#include "tests/platform/LocalHttpServer.h"

#include "library/uLibraryServices.h"
#include "library/uLibrarySession.h"

#include "platform/GlobalAtoms.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace librarytest;

namespace {

struct Received {
    qev::MessageId message;
    qev::WParam wParam;
};

// Adds a main window of this process to LibraryTest, so the library finds the "running program"
// here. The base fixture supplies the fake service, dialogs, login and launcher these tests
// inspect.
class LibrarySession : public LibraryTest {
protected:
    void TearDown() override {
        // The window goes first, so no message arrives once the base fixture has started tearing
        // down.
        mainWindow.reset();
        // Deletes the running atom until it can no longer be found, so no later test sees the
        // program as running. A nonzero return from the delete ends the loop, so an atom that will
        // not go cannot keep it spinning.
        while (const qev::Atom atom = qev::GlobalFindAtom(kRunningAtomName))
            if (qev::GlobalDeleteAtom(atom) != 0)
                break;
        LibraryTest::TearDown();
    }

    // The running program's main window; it answers WM_STORETICKET with
    // programTicket, as the program does.
    void openMainWindow() {
        // The title and class are the ones the library looks for. WM_STORETICKET is answered by
        // writing programTicket into the Ticket setting, which is where GetTicket reads the
        // hand-over from.
        mainWindow = std::make_unique<qev::MessageWindow>(
            kMainWindowTitle, kMainWindowClassName,
            [this](qev::MessageId message, qev::WParam wParam, qev::LParam) {
                // Recorded before handling, so every message counts, including WM_STORETICKET.
                received.push_back({message, wParam});
                if (message == qevlib::WM_STORETICKET)
                    WriteReg(RegValues::Ticket, programTicket);
            });
        ASSERT_GT(mainWindow->handle(), 0);
    }

    std::unique_ptr<qev::MessageWindow> mainWindow;
    std::vector<Received> received;
    // Differs from every ticket the fake login or service gives, so a match proves the ticket came
    // through the hand-over.
    QString programTicket = QStringLiteral("PROGRAM-TICKET");
};

TEST_F(LibrarySession, GetTicketTakesTheRunningProgramsTicketAndClearsIt) {
    openMainWindow();
    // The address and server differ from each other, so a login attempt or a change of address
    // would show in the checks below.
    qev::CurrentServiceSession().setAddress(QStringLiteral("http://kept/"));
    WriteReg(RegValues::ServerIP, QStringLiteral("10.0.0.1"));
    // Credentials are given, yet the running program's ticket wins over a login of its own.
    EXPECT_EQ(qevlib::GetTicket(QStringLiteral("ana"), QStringLiteral("x")), programTicket);
    // Emptied once read, so a later GetTicket cannot pick up a stale ticket.
    EXPECT_TRUE(ReadReg(RegValues::Ticket).isEmpty());
    // The hand-over touches neither the address nor the session; no login.
    EXPECT_EQ(qev::CurrentServiceSession().address(), QStringLiteral("http://kept/"));
    EXPECT_TRUE(qev::CurrentServiceSession().ticket().isEmpty());
    EXPECT_TRUE(service->posts.empty());
    EXPECT_EQ(login.calls, 0);
}

// The peer sleeps 1000 ms longer than kDefaultSendTimeoutMs before answering. A GetTicket that
// waited only the default time-out would give up about a second before the ticket is written.
TEST_F(LibrarySession, GetTicketWaitsForAProgramBusyLongerThanASendsUsualTimeOut) {
    // A program of its own process, still loading: its main window answers
    // only after a send's usual time-out has run out.
    msgpeer::PeerWindow program(
        qevtest::executable(QStringLiteral("qevtest-msgpeer")), kMainWindowTitle,
        kMainWindowClassName, folders().root() + QStringLiteral("/program.log"),
        {QStringLiteral("--sleep"), QString::number(qev::kDefaultSendTimeoutMs + 1000),
         QStringLiteral("--setting-key"), kQevRegKey, QStringLiteral("--setting"),
         QString::fromUtf8(RegValues::Ticket.name)});
    // A positive handle means the peer's window exists before GetTicket looks for it.
    ASSERT_GT(program.handle(), 0);
    // The peer stores the message it handled as the ticket.
    EXPECT_EQ(qevlib::GetTicket(QStringLiteral("ana"), QStringLiteral("x")),
              QStringLiteral("%1 0 0").arg(qevlib::WM_STORETICKET));
    EXPECT_TRUE(ReadReg(RegValues::Ticket).isEmpty());
    EXPECT_TRUE(service->posts.empty()); // no login of its own
    EXPECT_EQ(login.calls, 0);
}

TEST_F(LibrarySession, WithoutTheProgramGetTicketLogsInWithTheHostsCredentials) {
    // No main window is opened here, so GetTicket must log in itself; the service URL is built
    // from this server and port.
    WriteReg(RegValues::ServerIP, QStringLiteral("127.0.0.1:9"));
    WriteReg(RegValues::Database, QStringLiteral("flota"));
    WS::UserAuthResponse welcomed;
    // An empty result together with a ticket is the reply the library takes as a successful login.
    welcomed.UserAuthResult = WS::ResultError{};
    welcomed.Ticket = QStringLiteral("NEW-TICKET");
    service->replies = {answer(welcomed)};
    EXPECT_EQ(qevlib::GetTicket(QStringLiteral("ana"), QStringLiteral("clave")),
              QStringLiteral("NEW-TICKET"));
    const auto auth = requestOf<WS::UserAuth>(service->posts.at(0));
    EXPECT_EQ(auth.U->Name_, QStringLiteral("ana"));
    EXPECT_EQ(auth.U->Password, QStringLiteral("clave"));
    EXPECT_EQ(auth.U->Database, QStringLiteral("flota"));
    EXPECT_EQ(service->posts[0].url,
              QStringLiteral("http://127.0.0.1:9/ZuvIrudodavoriDIV/WebServiceGPS.asmx"));
    EXPECT_EQ(login.calls, 0);
}

TEST_F(LibrarySession, RefusedCredentialsAreToldAndTheLoginWindowFollows) {
    // The service refuses the credentials. The one scripted dialog answer dismisses the box, and
    // the fake login window then supplies its ticket.
    service->replies = {refusal(WS::ErrorCode::ErrNone, QStringLiteral("No"))};
    dialogs.answers = {DialogAnswer::enter()};
    login.succeeds = true;
    login.ticket = QStringLiteral("WINDOW-TICKET");
    EXPECT_EQ(qevlib::GetTicket(QStringLiteral("ana"), QStringLiteral("mala")),
              QStringLiteral("WINDOW-TICKET"));
    // Exactly one box, which carries the refusal text shown to the user.
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text,
              QStringLiteral("El usuario/contraseña especificados no son correctos."));
    EXPECT_EQ(login.calls, 1);

    // No user: straight to the login window, which may be cancelled.
    login.succeeds = false;
    // With an empty user, neither the service nor a box comes first. A cancelled login window
    // yields an empty ticket.
    EXPECT_TRUE(qevlib::GetTicket(QString(), QString()).isEmpty());
    EXPECT_EQ(login.calls, 2);
}

TEST_F(LibrarySession, WithNothingElseTheLoginWindowLogsInWithTheStoredCredentials) {
    // A server that answers the connection test; the login's call goes to the
    // fake service.
    qevtest::LocalHttpServer web;
    // Answers only the connection test's GET on the service path; the UserAuth post itself goes to
    // the fake service.
    web.server().Get("/ZuvIrudodavoriDIV/WebServiceGPS.asmx",
                     [](const httplib::Request&, httplib::Response& res) {
                         res.set_content("ok", "text/plain");
                     });
    web.start();
    WriteReg(RegValues::ServerIP, web.hostAndPort());
    WriteReg(RegValues::LoginName, QStringLiteral("ana"));
    WriteReg(RegValues::Password, QStringLiteral("clave"));
    WS::UserAuthResponse welcomed;
    welcomed.UserAuthResult = WS::ResultError{};
    welcomed.Ticket = QStringLiteral("WINDOW-TICKET");
    service->replies = {answer(welcomed)};
    // Takes out the scripted login, so GetTicket reaches the library's own login window, filled
    // from the LoginName and Password settings.
    qevlib::SetLibraryLogin(nullptr);
    // Should the window wait for a user after all, it is closed.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    // Thirty seconds is far beyond a login that needs no user. Only a window left waiting would be
    // closed by the watchdog.
    watchdog.start(30000);

    EXPECT_EQ(qevlib::GetTicket(QString(), QString()), QStringLiteral("WINDOW-TICKET"));
    // Still active means the window finished by itself rather than being closed by the watchdog.
    EXPECT_TRUE(watchdog.isActive());
    ASSERT_EQ(service->postsOf("UserAuth").size(), 1u);
    EXPECT_EQ(requestOf<WS::UserAuth>(service->posts[0]).U->Name_, QStringLiteral("ana"));
    // The login leaves the session pointing at the tested server's service URL.
    EXPECT_EQ(qev::CurrentServiceSession().address(),
              web.url(QStringLiteral("/ZuvIrudodavoriDIV/WebServiceGPS.asmx")));
}

TEST_F(LibrarySession, StartQevtrakStartsTheProgramWithTheTicketAsOneArgument) {
    // A path with a space and a trailing slash: the program path is AppPath with "Qevtrak"
    // appended and no extra separator.
    WriteReg(RegValues::AppPath, QStringLiteral("/opt/qev trak/"));
    login.succeeds = true;
    // Spaces and quotes in the ticket must reach the program as one argument, untouched.
    login.ticket = QStringLiteral("T \"1\" 2");
    EXPECT_EQ(qevlib::StartQEVTRAK(QString(), QString()), login.ticket);
    ASSERT_EQ(launcher.starts.size(), 1u);
    EXPECT_EQ(launcher.starts[0].program, QStringLiteral("/opt/qev trak/Qevtrak"));
    EXPECT_EQ(launcher.starts[0].arguments, QStringList{login.ticket});
    // Not waited: StartQEVTRAK returns while the program keeps running.
    EXPECT_FALSE(launcher.starts[0].waited);

    // A launcher that cannot start the program makes StartQEVTRAK return an empty ticket.
    launcher.startable = false;
    EXPECT_TRUE(qevlib::StartQEVTRAK(QString(), QString()).isEmpty());
}

TEST_F(LibrarySession, StartQevtrakStartsNothingWhileTheProgramRuns) {
    openMainWindow();
    // A main window and the atom together are what the library treats as a running program.
    ASSERT_NE(qev::GlobalAddAtom(kRunningAtomName), 0);
    EXPECT_TRUE(qevlib::StartQEVTRAK(QString(), QString()).isEmpty());
    EXPECT_TRUE(launcher.starts.empty());
    // The ticket was handed over all the same, for the exports that follow.
    EXPECT_EQ(qev::CurrentServiceSession().ticket(), programTicket);
}

TEST_F(LibrarySession, AnAtomLeftByAProgramThatIsGoneDoesNotStopTheStart) {
    // Two references to the atom, but no main window: only the atom is left behind.
    ASSERT_NE(qev::GlobalAddAtom(kRunningAtomName), 0);
    ASSERT_NE(qev::GlobalAddAtom(kRunningAtomName), 0);
    login.succeeds = true;
    login.ticket = QStringLiteral("T1");
    // Without a window, ProgramRunning reports false and removes both references, as the next
    // check shows.
    EXPECT_FALSE(qevlib::ProgramRunning());
    EXPECT_EQ(qev::GlobalFindAtom(kRunningAtomName), 0);
    // Added again before the start, so the start goes ahead even with the atom present.
    ASSERT_NE(qev::GlobalAddAtom(kRunningAtomName), 0);
    EXPECT_EQ(qevlib::StartQEVTRAK(QString(), QString()), QStringLiteral("T1"));
    EXPECT_EQ(launcher.starts.size(), 1u);
}

TEST_F(LibrarySession, BrowseForNewDestinationReturnsTheChoiceAndResetsIt) {
    // A choice left from before is not this instance's.
    WriteReg(RegValues::SelectedDestination, 99);
    const struct {
        const char* name;
        int chosen; // 0: the window was closed without a choice
    } cases[] = {{"a place chosen", 42}, {"closed without a choice", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launcher.starts.clear();
        // Runs while the fake launcher "runs" the instance. It checks that the setting was
        // cleared, then writes the choice as the place-selection instance would.
        launcher.whileRunning = [&] {
            EXPECT_EQ(ReadReg(RegValues::SelectedDestination), 0);
            if (c.chosen)
                WriteReg(RegValues::SelectedDestination, c.chosen);
        };
        EXPECT_EQ(qevlib::BrowseForNewDestination(QStringLiteral("TK"),
                                                  QStringLiteral("Calle \"Mayor\", 1")),
                  c.chosen);
        ASSERT_EQ(launcher.starts.size(), 1u);
        // Waited: BrowseForNewDestination blocks until the instance ends, and only then reads the
        // choice.
        EXPECT_TRUE(launcher.starts[0].waited);
        // The ticket and the address are two arguments, with the address's quotes and comma
        // intact.
        EXPECT_EQ(launcher.starts[0].arguments,
                  (QStringList{QStringLiteral("TK"), QStringLiteral("Calle \"Mayor\", 1")}));
        // Reset to 0 after reading, so the next call cannot return this choice.
        EXPECT_EQ(ReadReg(RegValues::SelectedDestination), 0);
    }
    launcher.startable = false;
    // When nothing can be started, the result is 0.
    EXPECT_EQ(qevlib::BrowseForNewDestination(QStringLiteral("TK"), QString()), 0);
    // No ticket at all: nothing starts.
    launcher.starts.clear();
    // With an empty ticket nothing is started, so no choice can come back.
    EXPECT_EQ(qevlib::BrowseForNewDestination(QString(), QStringLiteral("x")), 0);
    EXPECT_TRUE(launcher.starts.empty());
}

TEST_F(LibrarySession, MessagesReachTheRunningProgram) {
    openMainWindow();
    qevlib::GoToPlate(QStringLiteral("1234ABC"));
    qevlib::GotoDestination(-7);
    EXPECT_TRUE(qevlib::DeletePlate(QStringLiteral("TK"), QStringLiteral("1234ABC")));
    EXPECT_EQ(qevlib::DeleteDestination(QStringLiteral("TK"), 3), 0);
    (void)QTest::qWaitFor([&] { return received.size() >= 4; }, 10000);
    // GoToPlate writes the plate to a setting before posting, since the message itself carries no
    // plate.
    EXPECT_EQ(ReadReg(RegValues::GoToPlate), QStringLiteral("1234ABC"));
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].message, qevlib::WM_GOTOPLATE);
    EXPECT_EQ(received[1].message, qevlib::WM_GOTODESTINATION);
    // The destination id travels in wParam, and a negative id comes back intact as an int.
    EXPECT_EQ(int(received[1].wParam), -7);
    // DeletePlate and DeleteDestination reach the program as reload requests, in call order.
    EXPECT_EQ(received[2].message, qevlib::WM_RELOADPLATES);
    EXPECT_EQ(received[3].message, qevlib::WM_RELOADDESTINATIONS);
}

TEST_F(LibrarySession, GoToPlateWithoutTheProgramOnlyWritesThePlate) {
    qevlib::GoToPlate(QStringLiteral("9999ZZZ"));
    // Without a program, GoToPlate still writes the setting.
    EXPECT_EQ(ReadReg(RegValues::GoToPlate), QStringLiteral("9999ZZZ"));
}

} // namespace
