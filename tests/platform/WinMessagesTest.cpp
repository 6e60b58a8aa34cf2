// Windows and messages between processes: registration and handles, post and
// send within the process and to a second process, time-outs, windows whose
// process died, and the questions every process can ask about a window.

#include "platform/WinMessages.h"
#include "platform/NamedLock.h"
#include "tests/helpers/msgpeer/MsgPeer.h"

#include "tests/support/PollUntil.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Message = std::tuple<qev::MessageId, qev::WParam, qev::LParam>;

// Runs the event loop until done() holds or the time-out passes.
template <class Done>
bool processEventsUntil(Done done, int timeoutMs = 10000) {
    return QTest::qWaitFor(done, timeoutMs);
}

class WinMessagesTest : public qevtest::Test {
protected:
    QString peerExe() const { return qevtest::executable("qevtest-msgpeer"); }
    QString logFile(const QString& name) const { return folders().root() + "/" + name + ".log"; }

    // A window of this process that records what it gets, with the thread.
    std::unique_ptr<qev::MessageWindow> recordingWindow(const QString& title,
                                                        const QString& className) {
        return std::make_unique<qev::MessageWindow>(
            title, className, [this](qev::MessageId m, qev::WParam w, qev::LParam l) {
                received.emplace_back(m, w, l);
                handlerThreads.push_back(QThread::currentThread());
            });
    }

    std::vector<Message> received;
    std::vector<QThread*> handlerThreads;
};

TEST_F(WinMessagesTest, HandlesArePositiveDistinctAndNeverGivenAgain) {
    qev::WindowHandle first = 0;
    {
        qev::MessageWindow a("A", "C", {});
        first = a.handle();
        ASSERT_GT(first, 0);
        EXPECT_TRUE(qev::IsWindow(first));
    }
    EXPECT_FALSE(qev::IsWindow(first));
    qev::MessageWindow b("B", "C", {});
    qev::MessageWindow c("C", "C", {});
    EXPECT_GT(b.handle(), first);
    EXPECT_GT(c.handle(), b.handle());
    EXPECT_FALSE(qev::IsWindow(0));
    EXPECT_FALSE(qev::IsWindow(-5));

    // Another process continues the same count.
    msgpeer::PeerWindow peer(peerExe(), "P", "C", logFile("peer"));
    EXPECT_GT(peer.handle(), c.handle());
}

TEST_F(WinMessagesTest, ACountThatStartsAfreshSkipsHandlesInUse) {
    qev::MessageWindow a("A", "C", {});
    ASSERT_GT(a.handle(), 0);
    QFile counter(qev::SessionFolder() + "/handles");
    ASSERT_TRUE(counter.open(QIODevice::WriteOnly | QIODevice::Truncate));
    counter.write(QByteArray::number(a.handle() - 1));
    counter.close();
    qev::MessageWindow b("B", "C", {});
    EXPECT_EQ(b.handle(), a.handle() + 1);
    EXPECT_EQ(qev::GetWindowInfo(a.handle()).value_or(qev::WindowInfo{}).title, "A");
}

TEST_F(WinMessagesTest, EndpointFilesAreOwnerOnly) {
    qev::MessageWindow w("A", "C", {});
    ASSERT_GT(w.handle(), 0);
    const QString folder = qev::SessionFolder();
    EXPECT_TRUE(folder.startsWith(folders().runtimeDir()));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString& name :
         {QString(), QString("/win-%1").arg(w.handle()), QString("/win-%1.lock").arg(w.handle())}) {
        const QFileInfo info(folder + name);
        ASSERT_TRUE(info.exists()) << qPrintable(info.filePath());
        EXPECT_EQ(info.permissions() & others, QFileDevice::Permissions())
            << qPrintable(info.filePath());
    }
}

TEST_F(WinMessagesTest, PostToOwnWindowRunsFromTheEventLoop) {
    auto w = recordingWindow("A", "C");
    ASSERT_TRUE(qev::PostMessage(w->handle(), WM_USER + 1, 7, -9));
    EXPECT_TRUE(received.empty()); // not before the event loop runs
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, (std::vector<Message>{{WM_USER + 1, 7, -9}}));
    EXPECT_EQ(handlerThreads.front(), QThread::currentThread());
}

TEST_F(WinMessagesTest, SendToOwnWindowRunsTheHandlerBeforeReturning) {
    auto w = recordingWindow("A", "C");
    ASSERT_TRUE(
        qev::SendMessage(w->handle(), WM_USER + 2, ~0ull, std::numeric_limits<qint64>::min()));
    EXPECT_EQ(received,
              (std::vector<Message>{{WM_USER + 2, ~0ull, std::numeric_limits<qint64>::min()}}));
}

TEST_F(WinMessagesTest, SendFromAnotherThreadWaitsForTheOwnersHandler) {
    auto w = recordingWindow("A", "C");
    std::optional<bool> result;
    std::atomic<bool> finished = false;
    std::thread sender([&] {
        result = qev::SendMessage(w->handle(), 5, 1, 2);
        finished = true;
    });
    const bool done = processEventsUntil([&] { return finished.load(); });
    sender.join();
    ASSERT_TRUE(done);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_EQ(received, (std::vector<Message>{{5, 1, 2}}));
    EXPECT_EQ(handlerThreads.front(), QThread::currentThread());
}

TEST_F(WinMessagesTest, AWindowAnswersASendFromInsideTheHandlerOfItsOwnSend) {
    // The peer's handler sends back to our window while we wait for it: our
    // window's handler runs during the wait, not after a time-out.
    auto w = recordingWindow("A", "C");
    msgpeer::PeerWindow peer(peerExe(), "P", "C", logFile("peer"), {"--reply", "1077"});
    ASSERT_GT(peer.handle(), 0);
    // Handled after a time-out, our window's handler would not have run by
    // the time the send returns, and the peer's line would say "reply 0".
    ASSERT_TRUE(qev::SendMessage(peer.handle(), WM_USER + 5, qev::WParam(w->handle()), 9, 60000));
    EXPECT_EQ(received, (std::vector<Message>{{1077, qev::WParam(w->handle()), 9}}));
    EXPECT_EQ(handlerThreads.front(), QThread::currentThread());
    EXPECT_EQ(peer.lines(), QList<QByteArray>{QByteArray::number(WM_USER + 5) + " " +
                                              QByteArray::number(w->handle()) + " 9 reply 1"});
}

TEST_F(WinMessagesTest, PostsWaitForTheEventLoopWhileTheThreadWaitsOnASend) {
    // Only sent messages are run during a wait; a post keeps its turn in the
    // event loop, after the send has returned. The peer holds the send until
    // the post is made, so the post surely comes while this thread waits.
    auto w = recordingWindow("A", "C");
    const QString hold = folders().root() + "/hold";
    msgpeer::PeerWindow peer(peerExe(), "P", "C", logFile("peer"), {"--hold", hold});
    ASSERT_GT(peer.handle(), 0);
    std::atomic<bool> posted{false};
    std::thread poster([&, h = w->handle()] {
        qevtest::pollUntil([&] { return QFileInfo::exists(hold + ".held"); }, 30000);
        posted = qev::PostMessage(h, 31, 0, 0);
        QFile release(hold);
        release.open(QIODevice::WriteOnly);
    });
    ASSERT_TRUE(qev::SendMessage(peer.handle(), 1, 0, 0, 30000));
    poster.join();
    ASSERT_TRUE(posted);
    EXPECT_TRUE(received.empty());
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, (std::vector<Message>{{31, 0, 0}}));
}

TEST_F(WinMessagesTest, PostReachesAnotherProcess) {
    msgpeer::PeerWindow peer(peerExe(), "P", "C", logFile("peer"));
    ASSERT_GT(peer.handle(), 0);
    ASSERT_TRUE(qev::PostMessage(peer.handle(), WM_USER + 11, 4, 123456789012LL));
    ASSERT_TRUE(qev::PostMessage(peer.handle(), WM_USER + 12, 0, -1));
    const auto lines = peer.waitForLines(2);
    EXPECT_EQ(lines, (QList<QByteArray>{"1035 4 123456789012", "1036 0 -1"}));
}

TEST_F(WinMessagesTest, SendToAnotherProcessReturnsAfterItsHandler) {
    msgpeer::PeerWindow peer(peerExe(), "P", "C", logFile("peer"), {"--sleep", "300"});
    ASSERT_GT(peer.handle(), 0);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(qev::SendMessage(peer.handle(), WM_USER + 107, 0, 0, 60000));
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_EQ(peer.lines(), QList<QByteArray>{"1131 0 0"}); // written before the call returned
}

TEST_F(WinMessagesTest, SendGivesUpAfterItsTimeOut) {
    // The peer's handler holds the message until the test ends (a minute at
    // most): only the time-out can end the send.
    const QString hold = folders().root() + "/hold";
    msgpeer::PeerWindow peer(peerExe(), "P", "C", logFile("peer"), {"--hold", hold});
    ASSERT_GT(peer.handle(), 0);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(qev::SendMessage(peer.handle(), 1, 0, 0, 300));
    const qint64 elapsed = timer.elapsed();
    EXPECT_GE(elapsed, 290);
    EXPECT_LT(elapsed, 30000);
    // The message reached the handler, which has not returned.
    EXPECT_TRUE(qevtest::pollUntil([&] { return QFileInfo::exists(hold + ".held"); }, 60000));
    EXPECT_TRUE(peer.lines().isEmpty());
}

TEST_F(WinMessagesTest, AWindowWhoseProcessDiedIsGoneAndCleanedAway) {
    msgpeer::PeerWindow peer(peerExe(), "P", "C", logFile("peer"));
    const qev::WindowHandle h = peer.handle();
    ASSERT_GT(h, 0);
    EXPECT_TRUE(qev::IsWindow(h));
    peer.kill();
    const QString folder = qev::SessionFolder();
    EXPECT_TRUE(
        QFileInfo::exists(QString("%1/win-%2.lock").arg(folder).arg(h))); // left by the crash

    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(qev::IsWindow(h));
    EXPECT_FALSE(qev::PostMessage(h, 1, 0, 0));
    EXPECT_FALSE(qev::SendMessage(h, 1, 0, 0));
    EXPECT_FALSE(qev::GetWindowInfo(h).has_value());
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(QFileInfo::exists(QString("%1/win-%2.lock").arg(folder).arg(h)));
    EXPECT_FALSE(QFileInfo::exists(QString("%1/win-%2").arg(folder).arg(h)));
    EXPECT_TRUE(qev::EnumWindows().isEmpty());
}

TEST_F(WinMessagesTest, AWindowOfAnotherThreadMayGoWhileTheProcessEnds) {
    // The peer's window goes after the peer's exit has destroyed its
    // statics. Freed memory is overwritten there, so that whatever the window
    // still used of them fails at once.
    QProcess peer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MALLOC_PERTURB_", "165");
    peer.setProcessEnvironment(environment);
    peer.start(peerExe(), {"exit-with-window"});
    ASSERT_TRUE(peer.waitForFinished(60000));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    const QList<QByteArray> lines = peer.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    ASSERT_TRUE(lines[0].startsWith("ready "));
    EXPECT_EQ(lines[1], "gone");
    const qev::WindowHandle h = lines[0].mid(6).toInt();
    EXPECT_FALSE(QFileInfo::exists(QString("%1/win-%2.lock").arg(qev::SessionFolder()).arg(h)));
    EXPECT_FALSE(qev::IsWindow(h));
}

TEST_F(WinMessagesTest, EveryProcessSeesTitlesAndClassesInRegistrationOrder) {
    qev::MessageWindow own("Own title", "OwnClass", {});
    msgpeer::PeerWindow peer(peerExe(), "Qevtrak - Mapa", "TPeer", logFile("peer"));
    ASSERT_GT(peer.handle(), 0);
    own.setTitle("Renamed");

    const auto windows = qev::EnumWindows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0].handle, own.handle());
    EXPECT_EQ(windows[0].title, "Renamed");
    EXPECT_EQ(windows[0].className, "OwnClass");
    EXPECT_EQ(windows[0].processId, QCoreApplication::applicationPid());
    EXPECT_EQ(windows[1].handle, peer.handle());
    EXPECT_EQ(windows[1].title, "Qevtrak - Mapa");
    EXPECT_EQ(windows[1].className, "TPeer");
    EXPECT_NE(windows[1].processId, QCoreApplication::applicationPid());

    EXPECT_EQ(qev::FindOwnWindowByClass("OwnClass"), own.handle());
    EXPECT_EQ(qev::FindOwnWindowByClass("TPeer"), 0);
    EXPECT_EQ(qev::FindOwnWindowByClass("ownclass"), 0);
}

TEST_F(WinMessagesTest, AnotherProcessReachesAWindowOfThisOneOnItsGuiThread) {
    auto w = recordingWindow("A", "C");
    for (const char* command : {"post", "send"}) {
        received.clear();
        handlerThreads.clear();
        QProcess sender;
        sender.start(peerExe(), {command, QString::number(w->handle()), "1046", "3", "4"});
        ASSERT_TRUE(processEventsUntil([&] {
            return sender.state() == QProcess::NotRunning && !received.empty();
        })) << command;
        EXPECT_EQ(sender.readAllStandardOutput().trimmed(), "1") << command;
        EXPECT_EQ(received, (std::vector<Message>{{1046, 3, 4}})) << command;
        EXPECT_EQ(handlerThreads.front(), QThread::currentThread()) << command;
    }
}

TEST_F(WinMessagesTest, AFailingHandlerStillAnswersTheSender) {
    qev::MessageWindow w("A", "C", [](qev::MessageId, qev::WParam, qev::LParam) {
        throw std::runtime_error("handler failure");
    });
    QProcess sender;
    sender.start(peerExe(), {"send", QString::number(w.handle()), "1", "0", "0"});
    ASSERT_TRUE(processEventsUntil([&] { return sender.state() == QProcess::NotRunning; }));
    EXPECT_EQ(sender.readAllStandardOutput().trimmed(), "1");
    EXPECT_TRUE(qev::IsWindow(w.handle()));
}

TEST_F(WinMessagesTest, AWindowMayGoFromItsOwnHandlerAndTakesItsQueueAlong) {
    std::unique_ptr<qev::MessageWindow> w;
    int calls = 0;
    w = std::make_unique<qev::MessageWindow>("A", "C",
                                             [&](qev::MessageId, qev::WParam, qev::LParam) {
                                                 ++calls;
                                                 w.reset();
                                             });
    const qev::WindowHandle h = w->handle();
    ASSERT_TRUE(qev::PostMessage(h, 1, 0, 0));
    ASSERT_TRUE(qev::PostMessage(h, 2, 0, 0)); // queued, but the window is gone by then
    ASSERT_TRUE(processEventsUntil([&] { return w == nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(qev::IsWindow(h));
}

TEST_F(WinMessagesTest, AWindowThatGoesWhileASenderWaitsReleasesIt) {
    // The sender waits on another thread; the window goes before its event
    // loop ever runs the handler (this thread handles no events meanwhile).
    // The sender's thread has a window of its own, whose sent messages it
    // runs only while it waits: once a message sent to that window has been
    // handled, the sender is surely waiting.
    auto w = recordingWindow("A", "C");
    std::atomic<int> result{-1}; // -1 until the send returned
    std::atomic<qev::WindowHandle> senderWindow{0};
    std::atomic<bool> senderWaits{false};
    std::unique_ptr<QThread> sender(QThread::create([&, h = w->handle()] {
        qev::MessageWindow own(
            "S", "C", [&](qev::MessageId, qev::WParam, qev::LParam) { senderWaits = true; });
        senderWindow = own.handle();
        result = qev::SendMessage(h, 1, 0, 0, 30000);
    }));
    sender->start();
    qevtest::pollUntil([&] { return senderWindow != 0; }, 30000);
    std::thread asker([&] {
        if (senderWindow > 0)
            qev::SendMessage(senderWindow, 2, 0, 0, 30000);
    });
    qevtest::pollUntil([&] { return senderWaits.load(); }, 30000);
    asker.join();
    EXPECT_TRUE(senderWaits) << "the sender was not seen waiting";
    QElapsedTimer timer;
    timer.start();
    w.reset();
    qevtest::pollUntil([&] { return result != -1; }, 30000);
    const qint64 released = timer.elapsed();
    sender->wait();
    EXPECT_EQ(result, 0);
    EXPECT_LT(released, 20000); // not its time-out: the window's going
    EXPECT_TRUE(received.empty());
}

} // namespace
