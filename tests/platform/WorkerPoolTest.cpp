// Work away from the window: values made on workers reach the asking thread
// whole, nothing reaches an owner that went, and the pool can be waited for.
// Under the thread checker these are the hand-overs it must be able to follow.

#include "platform/WorkerPool.h"

#include "tests/support/PollUntil.h"
#include "tests/support/TestEnv.h"

#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

class WorkerPoolTest : public qevtest::Test {};

TEST_F(WorkerPoolTest, ValuesMadeOnWorkersReachTheOwnersThreadWhole) {
    qev::WorkerPool pool(3);
    QObject owner;
    std::vector<std::vector<int>> got(20);
    int ended = 0;
    for (int i = 0; i < 20; ++i) {
        auto input = std::make_shared<std::vector<int>>(1000, i);
        qev::RunAway<std::vector<int>>(
            pool, &owner,
            [input] {
                std::vector<int> out(*input);
                for (int& v : out)
                    v *= 2;
                return out;
            },
            [&, i](std::vector<int> out) {
                EXPECT_EQ(QThread::currentThread(), owner.thread());
                got[i] = std::move(out);
                ++ended;
            });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 20; }, 10000));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(got[i], std::vector<int>(1000, 2 * i)) << "work " << i;
}

TEST_F(WorkerPoolTest, NothingReachesAnOwnerThatWentAndTheWorkIsWaitedFor) {
    qev::WorkerPool pool(2);
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    bool delivered = false;
    {
        QObject owner;
        qev::RunAway<int>(
            pool, &owner,
            [&] {
                qevtest::pollUntil([&] { return release.load(); }, QDeadlineTimer::Forever);
                return ++ran;
            },
            [&](int) { delivered = true; });
    }
    release = true;
    pool.waitForDone();
    EXPECT_EQ(ran.load(), 1);
    // A value handed back after that one's reaches its owner after it would
    // have: once it came, the first is not on its way any more.
    QObject kept;
    bool keptDelivered = false;
    qev::RunAway<int>(
        pool, &kept, [] { return 1; }, [&](int) { keptDelivered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return keptDelivered; }, 10000));
    EXPECT_FALSE(delivered);
}

} // namespace
