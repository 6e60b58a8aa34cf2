// The login window shown offscreen, with the seams replaced by test doubles.

#include "tests/session/login/LoginFakes.h"
#include "tests/session/login/LoginWindowDriver.h"

#include "session/IDialogs.h"
#include "session/myMessageBoxes.h"
#include "session/uLoginServices.h"
#include "session/uMyRegistry.h"
#include "session/vLogin.h"

#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <thread>

#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace logintest;

namespace {

// Runs the real TfLogin window offscreen on the test's event loop through RunLoginWindow, with its
// tester, lookup, error dialog, service and shell pointed at a FakeWorld and polling and fading in
// 1 ms steps. Each test scripts the registry and the doubles, and a step callback, called every
// couple of milliseconds, inspects or drives the window by keys, clicks and child widgets found by
// object name, returning true once done. Later tests bring in a service held back by an atomic
// flag and a loopback socket server that trickles its answer. These check that waiting never nests
// an event loop and that closing ends a slow login at once.
const QString kServer = QStringLiteral("127.0.0.1:8081");

class LoginWindowTest : public SessionTest {
protected:
    // Each window starts from a stored address that answers 200 and a matching server version, so
    // the search and the version check succeed unless a test rescripts them.
    void SetUp() override {
        SessionTest::SetUp();
        WriteReg(RegValues::ServerIP, kServer);
        world.tester.answer(kServer, 200);
        world.service.version = QStringLiteral(QEV_VERSION_TEXT);
    }

    // Sets only the doubles and the timings; the other LoginWindowOptions members keep their
    // defaults, and 1 ms polls and fade steps keep each test short.
    LoginWindowOptions options() {
        LoginWindowOptions o;
        o.tester = &world.tester;
        o.lookup = &world.lookup;
        o.errorDialog = &world.errorDialog;
        o.service = &world.service;
        o.shell = &world.shell;
        o.pollInterval = std::chrono::milliseconds(1);
        o.fadeStep = std::chrono::milliseconds(1);
        return o;
    }

    // With an empty step the window runs by itself until it closes or the driver's limit rejects
    // it.
    int run(TfLogin& window, const std::function<bool(TfLogin&)>& step = {}) {
        return RunLoginWindow(window, step, timedOut);
    }

    template <typename T>
    static T* child(TfLogin& window, const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    // The steps take a visible OK button as the sign that the search is over and the credentials
    // are shown.
    static bool credentialsShown(TfLogin& window) {
        return child<QPushButton>(window, "sbOK")->isVisible();
    }

    FakeWorld world;
    ScopedScriptedDialogs dialogs;
    // Set by RunLoginWindow when it had to reject the window at its time limit.
    bool timedOut = false;
};

// A 20 ms fade step and 30 polls before the tester answers leave time to see the window fading in
// while only the status line shows.
TEST_F(LoginWindowTest, FadesInShowsItsControlsAndEscCancels) {
    LoginWindowOptions slowFade = options();
    slowFade.fadeStep = std::chrono::milliseconds(20);
    world.tester.pollsBeforeAnswer = 30; // the status line stays up for a while
    TfLogin window(nullptr, slowFade);
    // Starts fully transparent, frameless and sized 367 by 126.
    EXPECT_EQ(window.windowOpacity(), 0.0);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.size(), QSize(367, 126));

    bool stateSeenAlone = false;
    std::vector<double> fading;
    double opacity = 0;
    // Until the credentials show, record whether the status line is visible and each opacity
    // caught strictly between 0 and 1; once they show, take the final opacity and press Esc in the
    // user field.
    const int result = run(window, [&](TfLogin& w) {
        if (!credentialsShown(w)) {
            stateSeenAlone |= child<QLabel>(w, "lbState")->isVisible();
            if (w.windowOpacity() > 0.0 && w.windowOpacity() < 1.0)
                fading.push_back(w.windowOpacity());
            return false;
        }
        opacity = w.windowOpacity();
        QTest::keyClick(child<QLineEdit>(w, "edUser"), Qt::Key_Escape);
        return true;
    });

    EXPECT_FALSE(timedOut);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(stateSeenAlone);
    // Seen half-way: steps of 25 out of 255, then fully opaque.
    ASSERT_FALSE(fading.empty());
    for (double value : fading) {
        // Each opacity seen mid-fade must be a whole number of 25/255 steps from 1 to 10: for
        // example 100/255 ≈ 0.392 gives 0.392 × 255 / 25 ≈ 4.0 steps.
        const double steps = value * 255 / 25;
        EXPECT_GE(steps, 0.99);
        EXPECT_LE(steps, 10.01);
        EXPECT_NEAR(steps, std::round(steps), 0.02);
    }
    EXPECT_EQ(opacity, 1.0);
    // The status line is hidden again once the search is over.
    EXPECT_FALSE(child<QLabel>(window, "lbState")->isVisible());
    // Expected place and text of each control; null text is not checked, as for lbState, whose
    // text changes.
    const struct {
        const char* name;
        QRect place; // width/height 0: not checked
        const char* text;
    } controls[] = {
        {"lbUser", {213, 9, 0, 0}, "Usuario:"}, {"edUser", {213, 25, 126, 0}, ""},
        {"lbPass", {213, 46, 0, 0}, "Clave:"},  {"edPass", {213, 62, 126, 0}, ""},
        {"sbOK", {213, 90, 44, 21}, "Entrar"},  {"sbCancel", {296, 90, 42, 21}, "Salir"},
        {"lbState", {18, 101, 0, 0}, nullptr}};
    // Text is compared only for labels and buttons; the edit fields fail both casts, so their
    // empty expected text is never checked.
    for (const auto& c : controls) {
        QWidget* w = child<QWidget>(window, c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->pos(), c.place.topLeft()) << c.name;
        if (c.place.width()) {
            EXPECT_EQ(w->width(), c.place.width()) << c.name;
        }
        if (c.place.height()) {
            EXPECT_EQ(w->height(), c.place.height()) << c.name;
        }
        if (!c.text)
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text)) << c.name;
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(c.text)) << c.name;
        }
    }
    EXPECT_EQ(child<QLineEdit>(window, "edPass")->echoMode(), QLineEdit::Password);
    // The search ended before Esc, so the session address is set even though the window was
    // cancelled, and no authentication was tried.
    EXPECT_EQ(qev::CurrentServiceSession().address(), ServiceUrlForAddress(kServer));
    EXPECT_TRUE(world.service.auths.empty());
}

// With a stored name and password the window logs in with no input at all and is accepted.
TEST_F(LoginWindowTest, StoredCredentialsLogInByThemselves) {
    WriteReg(RegValues::LoginName, QStringLiteral("ana"));
    WriteReg(RegValues::Password, QStringLiteral("secreta"));
    TfLogin window(nullptr, options());
    EXPECT_EQ(run(window), QDialog::Accepted);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(SessionUserName, QStringLiteral("ana"));
    EXPECT_EQ(qev::CurrentServiceSession().ticket(), QStringLiteral("TICKET-1"));
    EXPECT_TRUE(dialogs.calls.empty());
}

// The fake refuses mala; the step waits for the error box, records the password field and the
// window's visibility right after it, then cancels.
TEST_F(LoginWindowTest, WrongPasswordIsEmptiedAndTheWindowStays) {
    WriteReg(RegValues::LoginName, QStringLiteral("ana"));
    WriteReg(RegValues::Password, QStringLiteral("mala"));
    TfLogin window(nullptr, options());
    QString passwordAfterBox;
    bool openAfterBox = false;
    const int result = run(window, [&](TfLogin& w) {
        // dialogs.calls stays empty until the refusal box has been shown.
        if (dialogs.calls.empty())
            return false;
        passwordAfterBox = child<QLineEdit>(w, "edPass")->text();
        openAfterBox = w.isVisible();
        child<QPushButton>(w, "sbCancel")->click();
        return true;
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(timedOut);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("Usuario/contraseña incorrectos."));
    EXPECT_TRUE(openAfterBox);
    EXPECT_EQ(passwordAfterBox, QString());
    EXPECT_TRUE(SessionUserName.isEmpty());
}

// Nothing is stored, so the step presses Return in each field to see how focus moves and when the
// login fires.
TEST_F(LoginWindowTest, EnterMovesOnAndLogsIn) {
    TfLogin window(nullptr, options());
    bool passFocused = false, userRefocused = false;
    const int result = run(window, [&](TfLogin& w) {
        if (!credentialsShown(w))
            return false;
        w.activateWindow();
        auto* user = child<QLineEdit>(w, "edUser");
        auto* pass = child<QLineEdit>(w, "edPass");
        // Return in the user field moves the focus to the password field.
        QTest::keyClick(user, Qt::Key_Return);
        passFocused = pass->hasFocus();
        pass->setText(QStringLiteral("secreta"));
        QTest::keyClick(pass, Qt::Key_Return); // no user name yet
        // Return with an empty user name sends the focus back to the user field instead of logging
        // in.
        userRefocused = user->hasFocus();
        user->setText(QStringLiteral("ana"));
        // Both fields are filled now, so this Return logs in, and exactly one authentication
        // reaches the service.
        QTest::keyClick(pass, Qt::Key_Return);
        return true;
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(passFocused);
    EXPECT_TRUE(userRefocused);
    ASSERT_EQ(world.service.auths.size(), 1u);
    EXPECT_EQ(world.service.auths[0].name, QStringLiteral("ana"));
}

// The tester never answers; Esc is sent once a check has started, and the window must close well
// under 3 s, cancelling the check once and opening neither the error dialog nor the identifier
// prompt.
TEST_F(LoginWindowTest, EscWhileLocatingStopsTheSearch) {
    world.tester.answer(kServer, std::nullopt); // never answers
    TfLogin window(nullptr, options());
    QElapsedTimer clock;
    clock.start();
    const int result = run(window, [&](TfLogin& w) {
        if (world.tester.started.isEmpty())
            return false;
        QTest::keyClick(&w, Qt::Key_Escape);
        return true;
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(timedOut);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(world.tester.cancelled, 1);
    EXPECT_TRUE(world.errorDialog.shown.empty());
    EXPECT_TRUE(dialogs.calls.empty()); // no identifier prompt after the cancel
}

// Stored credentials lead to the version check, which fails; IDYES opens the service path in the
// shell, and the window closes rejected before any authentication.
TEST_F(LoginWindowTest, VersionMismatchOffersTheDownloadAndCloses) {
    world.service.version = QStringLiteral("0.0.0.1");
    WriteReg(RegValues::LoginName, QStringLiteral("ana"));
    WriteReg(RegValues::Password, QStringLiteral("secreta"));
    dialogs.answers.push_back(DialogAnswer::messageResult(IDYES));
    TfLogin window(nullptr, options());
    EXPECT_EQ(run(window), QDialog::Rejected);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(world.shell.opened, QStringList{world.service.path});
    EXPECT_TRUE(world.service.auths.empty());
}

// The stored address answers 500 and the identifier prompt is closed, so the error dialog shows
// once and the window ends rejected with no session address.
TEST_F(LoginWindowTest, NoServerEndsWithCancel) {
    world.tester.answer(kServer, 500);
    dialogs.answers.push_back(DialogAnswer::close()); // no identifier
    TfLogin window(nullptr, options());
    EXPECT_EQ(run(window), QDialog::Rejected);
    EXPECT_EQ(world.errorDialog.shown.size(), 1u);
    EXPECT_TRUE(qev::CurrentServiceSession().address().isEmpty());
}

// Mouse events are sent straight to the window without running it: a press at (20,20) and a move
// to (50,30) move the window by the same (30,10).
TEST_F(LoginWindowTest, DraggingMovesTheWindow) {
    TfLogin window(nullptr, options());
    const QPoint start = window.pos();
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton button,
                    Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(local), QPointF(window.mapToGlobal(local)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
    };
    send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {50, 30}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), start + QPoint(30, 10));
    // Once the button is released a move no longer drags, so the position stays where it was.
    send(QEvent::MouseButtonRelease, {20, 20}, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseMove, {60, 60}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window.pos(), start + QPoint(30, 10));
}

// A service whose authentication waits until the test lets it answer.
class HeldService : public FakeService {
public:
    // Written by the test thread and read by the thread that runs UserAuth.
    std::atomic<bool> release{false};
    // Sleeps in 1 ms steps, ignoring cancel, until release is set, then answers as FakeService
    // does.
    bool UserAuth(const QString& name, const QString& pass, const QString& database, QString& id,
                  WebServiceGPS::ArrayOfUserPrivilege& privs,
                  const std::atomic<bool>& cancel) override {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return FakeService::UserAuth(name, pass, database, id, privs, cancel);
    }
};

// While it looks for the server and while the service answers, the window
// waits on its own event loop: no loop is nested inside the one that runs it.
TEST_F(LoginWindowTest, WaitsWithoutALoopOfItsOwn) {
    // Twenty polls keep the search going long enough for several looks at the loop level.
    world.tester.pollsBeforeAnswer = 20;
    WriteReg(RegValues::LoginName, QStringLiteral("ana"));
    WriteReg(RegValues::Password, QStringLiteral("secreta"));
    HeldService service;
    service.version = world.service.version;
    LoginWindowOptions o = options();
    o.service = &service;
    TfLogin window(nullptr, o);

    int locatingLevel = 0, loggingInLevel = 0, looksWhileLoggingIn = 0;
    const int result = run(window, [&](TfLogin& w) {
        // loopLevel is the depth of event loops running on this thread; 1 means only the window's
        // exec, so a nested wait would show as 2 or more.
        const int level = QThread::currentThread()->loopLevel();
        if (!credentialsShown(w)) {
            locatingLevel = std::max(locatingLevel, level);
            return false;
        }
        // During the login call the status line reads Conectando…; looks before that are skipped.
        if (child<QLabel>(w, "lbState")->text() != QStringLiteral("Conectando…"))
            return false;
        loggingInLevel = std::max(loggingInLevel, level);
        // Watch for 20 ticks while the service is held, then release it so the login can finish.
        if (++looksWhileLoggingIn < 20)
            return false;
        service.release = true;
        return true;
    });
    // Set again after run in case the step never got there, so the service's thread does not stay
    // blocked.
    service.release = true;

    EXPECT_FALSE(timedOut);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(locatingLevel, 1);
    EXPECT_EQ(loggingInLevel, 1);
    EXPECT_EQ(looksWhileLoggingIn, 20);
    EXPECT_TRUE(dialogs.calls.empty());
}

// A server that takes each connection and answers it one byte every interval,
// closing it after `lasts`.
class TricklingServer {
public:
    // Binds a listening socket to the loopback address with port 0, so the system picks the port,
    // then reads the port back and starts serving; if a step fails, port_ stays 0 and started() is
    // false.
    TricklingServer(std::chrono::milliseconds interval, std::chrono::milliseconds lasts)
        : interval_(interval), lasts_(lasts) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // serve sees stop_ within its 20 ms poll or its 10 ms sleep; the socket is closed only after
    // the thread has been joined.
    ~TricklingServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    bool started() const { return port_ != 0; }

private:
    void serve() {
        while (!stop_) {
            pollfd listening{fd_, POLLIN, 0};
            // Waits at most 20 ms for a connection, so stop_ is checked regularly.
            if (::poll(&listening, 1, 20) <= 0)
                continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                continue;
            // Only a status line and headers are sent, one byte per interval, never a body; sizeof
            // counts the terminating null, hence sent + 1.
            static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";
            // A client is held until lasts passes, the headers are complete, a send fails or the
            // server stops; at 2 s a byte for 4 s, a client gets only the first few bytes.
            const auto end = std::chrono::steady_clock::now() + lasts_;
            auto next = std::chrono::steady_clock::now();
            for (size_t sent = 0;
                 !stop_ && sent + 1 < sizeof answer && std::chrono::steady_clock::now() < end;) {
                if (std::chrono::steady_clock::now() >= next) {
                    // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE; a
                    // failed send ends that client.
                    if (::send(client, answer + sent, 1, MSG_NOSIGNAL) != 1)
                        break;
                    ++sent;
                    next += interval_;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::close(client);
        }
    }

    std::chrono::milliseconds interval_;
    std::chrono::milliseconds lasts_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The login's own service calls over HTTP, with the version check answered
// at once.
class HttpUserAuth : public ILoginService {
public:
    // Passes authentication to the real GpswsLoginService, so the window's login waits on a real
    // HTTP exchange.
    bool UserAuth(const QString& name, const QString& password, const QString& database,
                  QString& userId, WebServiceGPS::ArrayOfUserPrivilege& privileges,
                  const std::atomic<bool>& cancel) override {
        return real.UserAuth(name, password, database, userId, privileges, cancel);
    }
    // Answers the version query at once with the client's own version, so only authentication
    // meets the slow server.
    bool GetInstallerVersion(QString& version, QString&, const std::atomic<bool>&) override {
        version = QStringLiteral(QEV_VERSION_TEXT);
        return true;
    }
    GpswsLoginService real;
};

// Against a server that answers one byte every 2 s the window keeps its
// events going, shows that it is connecting, and a close ("Salir", the
// window's close, Esc) ends it at once, without a box.
TEST_F(LoginWindowTest, ASlowLoginKeepsTheWindowAliveAndACloseEndsItAtOnce) {
    // One byte every 2 s for 4 s, so the HTTP answer is never complete while the test watches and
    // the login stays in progress.
    TricklingServer slow(std::chrono::milliseconds(2000), std::chrono::milliseconds(4000));
    ASSERT_TRUE(slow.started());
    WriteReg(RegValues::ServerIP, slow.address());
    // The tester double answers 200 for the slow server's address, so only authentication touches
    // the socket.
    world.tester.answer(slow.address(), 200);
    WriteReg(RegValues::LoginName, QStringLiteral("ana"));
    WriteReg(RegValues::Password, QStringLiteral("secreta"));
    HttpUserAuth service;
    LoginWindowOptions o = options();
    o.service = &service;

    const struct {
        const char* name;
        std::function<void(TfLogin&)> close;
    } ways[] = {
        {"Salir", [](TfLogin& w) { child<QPushButton>(w, "sbCancel")->click(); }},
        {"close", [](TfLogin& w) { w.close(); }},
        {"Esc", [](TfLogin& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
    };
    // Each way of closing runs in a fresh window against the same server, which serves its
    // connections one after another.
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        TfLogin window(nullptr, o);
        QElapsedTimer clock;
        qint64 connectingSince = -1;
        qint64 closedAt = -1;
        QString stateText;
        // First wait until the status line shows Conectando… and start the clock; 300 ms later
        // check that the window is still visible, then close it and note the time.
        const int result = run(window, [&](TfLogin& w) {
            auto* state = child<QLabel>(w, "lbState");
            if (connectingSince < 0) {
                if (!state->isVisible() || state->text() != QStringLiteral("Conectando…"))
                    return false;
                clock.start();
                connectingSince = 0;
                return false;
            }
            // Still drawn and answering a while into the call, then closed.
            if (clock.elapsed() < 300)
                return false;
            stateText = state->text();
            EXPECT_TRUE(w.isVisible());
            way.close(w);
            closedAt = clock.elapsed();
            return true;
        });

        EXPECT_FALSE(timedOut);
        ASSERT_GE(closedAt, 0) << "the window never showed it was connecting";
        EXPECT_EQ(stateText, QStringLiteral("Conectando…"));
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_FALSE(window.isVisible());
        // The window must be gone within 500 ms of the close, well before the server's next byte
        // at 2 s, and the abandoned call must leave neither a ticket nor a box.
        EXPECT_LT(clock.elapsed() - closedAt, 500);
        EXPECT_TRUE(dialogs.calls.empty());
        EXPECT_TRUE(qev::CurrentServiceSession().ticket().isEmpty());
    }
}

} // namespace
