// Later turns: a chain of them lets the timers due run between its links,
// and none runs once its owner went.

#include "platform/GuiThread.h"

#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace {

class GuiThreadTest : public qevtest::Test {};

TEST_F(GuiThreadTest, AChainOfLaterTurnsLetsTheTimersDueRunBetweenThem) {
    QObject owner;
    int ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(1);
    // Each link works past the tick's time, so a tick is due at its end.
    std::vector<int> ticksAtLink;
    std::function<void()> link = [&] {
        ticksAtLink.push_back(ticks);
        QThread::msleep(5);
        if (ticksAtLink.size() < 6)
            qev::InALaterTurn(&owner, link);
    };
    qev::InALaterTurn(&owner, link);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticksAtLink.size() == 6; }, 5000));
    for (size_t i = 1; i < ticksAtLink.size(); ++i)
        EXPECT_GT(ticksAtLink[i], ticksAtLink[i - 1]) << "link " << i;
}

TEST_F(GuiThreadTest, ALaterTurnOfAnOwnerThatWentDoesNotRun) {
    auto owner = std::make_unique<QObject>();
    bool ran = false;
    qev::InALaterTurn(owner.get(), [&] { ran = true; });
    owner.reset();
    // A turn asked for later runs after the first one's time: once it ran,
    // the first would have run too.
    QObject kept;
    bool keptRan = false;
    qev::InALaterTurn(&kept, [&] { keptRan = true; });
    EXPECT_FALSE(keptRan); // not now
    ASSERT_TRUE(QTest::qWaitFor([&] { return keptRan; }, 5000));
    EXPECT_FALSE(ran);
}

} // namespace
