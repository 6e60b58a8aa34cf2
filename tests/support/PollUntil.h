#pragma once
// Waiting for a condition without handling events: for a thread that must
// not run its event loop meanwhile, or has none (a std::thread, a helper
// process's handler).

#include <QDeadlineTimer>
#include <QThread>

namespace qevtest {

// Looks at done() every millisecond until it holds or ms milliseconds have
// passed (QDeadlineTimer::Forever: no limit); whether it held.
template <class Done>
bool pollUntil(Done done, qint64 ms) {
    const QDeadlineTimer limit = ms == QDeadlineTimer::Forever
                                     ? QDeadlineTimer(QDeadlineTimer::Forever)
                                     : QDeadlineTimer(ms);
    while (!done()) {
        if (limit.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace qevtest
