#pragma once
// Waiting in a test until the work an object sent away from the window has
// come back, rather than for a fixed time. Until its value is handed back,
// each piece of work made on a worker (qev::RunAway, and the service calls
// made through it) is watched by a QFutureWatcher that is a child of its
// owner or of a child of it; each step put off to a later turn
// (qev::InALaterTurn) is a single-shot timer of no interval, a child of its
// owner. None of either left means that every answer came back and was taken
// or dropped, and that whatever an answer started in turn ended as well.

#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QFutureWatcherBase>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace qevtest {

// How many pieces of the owners' work are on their way now: made on a
// worker and not yet handed back, or put off to a later turn.
inline int WorkOnItsWay(std::initializer_list<const QObject*> owners) {
    int pending = 0;
    for (const QObject* owner : owners) {
        pending += int(owner->findChildren<QFutureWatcherBase*>().size());
        for (const QTimer* timer : owner->findChildren<QTimer*>())
            pending += timer->isSingleShot() && timer->isActive() && timer->interval() == 0;
    }
    return pending;
}

// Handles events until none of the owners' work is on its way; false, with a
// test failure, when some still was after ms milliseconds. What was posted
// before the call is handled first, so that work put off to a later turn
// counts.
inline bool WaitForWorkAway(std::initializer_list<const QObject*> owners, int ms = 15000) {
    QCoreApplication::processEvents();
    const bool ended = QTest::qWaitFor([&] { return WorkOnItsWay(owners) == 0; }, ms);
    EXPECT_TRUE(ended) << "work still on its way: " << WorkOnItsWay(owners);
    return ended;
}

// Work whose owner went before its answer: once reached holds (the workers
// got as far as the test needs, such as the service having had the calls),
// waits until the pool has nothing left to run and handles what the workers
// handed back, which nobody may take.
inline void SettleOrphanedWork(qev::WorkerPool& pool, const std::function<bool()>& reached,
                               int ms = 15000) {
    EXPECT_TRUE(QTest::qWaitFor(reached, ms)) << "the workers did not get that far in time";
    pool.waitForDone();
    QCoreApplication::processEvents();
}

} // namespace qevtest
