// Named locks: exclusion between objects, threads and processes, re-entry by
// the holder, time-outs, and release when a holding process dies.

#include "platform/NamedLock.h"
#include "tests/helpers/msgpeer/MsgPeer.h"

#include "tests/support/PollUntil.h"
#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class NamedLockTest : public qevtest::Test {
protected:
    // Starts a peer that takes the lock and holds it until a line is written
    // to it (or it is killed); true once it reports that it holds it.
    bool startHolder(QProcess& peer, const QString& name) {
        peer.start(qevtest::executable("qevtest-msgpeer"), {"lock", name});
        const QDeadlineTimer deadline(60000);
        while (!peer.canReadLine() && peer.waitForReadyRead(int(deadline.remainingTime()))) {
        }
        return peer.readLine().trimmed() == "locked";
    }
};

TEST_F(NamedLockTest, TwoObjectsOfOneNameExcludeEachOtherAcrossThreads) {
    qev::NamedLock a("shared name");
    qev::NamedLock b("shared name");
    qev::NamedLock other("another name");
    ASSERT_TRUE(a.isValid());
    ASSERT_TRUE(a.lock());
    EXPECT_TRUE(a.lock(0)); // the holder may take it again
    // The other thread tries once while the lock is held twice, once more
    // when it is still held once, and waits for it after the last release;
    // each step starts only when this thread has made the one before it.
    std::atomic<int> whileHeld{-1};
    std::atomic<int> whileHeldOnce{-1};
    std::atomic<int> afterRelease{-1};
    std::atomic<bool> releasedOnce{false};
    std::atomic<bool> released{false};
    auto waitFor = [](const std::atomic<bool>& flag) {
        qevtest::pollUntil([&] { return flag.load(); }, QDeadlineTimer::Forever);
    };
    auto waitForAnswer = [](const std::atomic<int>& answer) {
        qevtest::pollUntil([&] { return answer != -1; }, QDeadlineTimer::Forever);
    };
    // std::thread, whose join ThreadSanitizer follows (QThread::wait it does not).
    std::thread t([&] {
        whileHeld = b.tryLock();
        waitFor(releasedOnce);
        whileHeldOnce = b.tryLock();
        waitFor(released);
        afterRelease = b.lock(60000);
        if (afterRelease)
            b.unlock();
    });
    waitForAnswer(whileHeld);
    EXPECT_TRUE(other.tryLock());
    other.unlock();
    a.unlock(); // still held once
    releasedOnce = true;
    waitForAnswer(whileHeldOnce);
    a.unlock();
    released = true;
    t.join();
    EXPECT_EQ(whileHeld, 0);
    EXPECT_EQ(whileHeldOnce, 0);
    EXPECT_EQ(afterRelease, 1);
}

TEST_F(NamedLockTest, AnotherProcessHoldingTheLockKeepsThisOneOutUntilItLetsGo) {
    QProcess peer;
    ASSERT_TRUE(startHolder(peer, "between processes"));
    qev::NamedLock lock("between processes");
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(lock.lock(100));
    EXPECT_GE(timer.elapsed(), 90);
    EXPECT_FALSE(lock.tryLock());
    peer.write("\n"); // let go
    ASSERT_TRUE(peer.waitForBytesWritten(60000));
    EXPECT_TRUE(lock.lock(60000));
    lock.unlock();
    EXPECT_TRUE(peer.waitForFinished(60000));
    EXPECT_EQ(peer.exitCode(), 0);
}

TEST_F(NamedLockTest, AProcessThatDiesReleasesItsLock) {
    QProcess peer;
    ASSERT_TRUE(startHolder(peer, "dies holding"));
    qev::NamedLock lock("dies holding");
    EXPECT_FALSE(lock.tryLock());
    peer.kill();
    peer.waitForFinished(10000);
    EXPECT_TRUE(lock.lock(60000));
    lock.unlock();
}

TEST_F(NamedLockTest, NamesThatAreNotFileNamesStillWork) {
    for (const QString& name :
         {QString("Global\\with/slash and spaces"), QString(300, QChar(0xF1)), QString("..")}) {
        qev::NamedLock a(name);
        qev::NamedLock b(name);
        ASSERT_TRUE(a.lock(1000)) << qPrintable(name.left(20));
        std::atomic<int> got{-1};
        std::thread([&] { got = b.tryLock(); }).join();
        EXPECT_EQ(got, 0) << qPrintable(name.left(20));
        a.unlock();
    }
}

} // namespace
