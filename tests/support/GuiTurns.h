#pragma once
// Watching the GUI thread's event loop while work is made away from it.

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace qevtest {

// Counts the GUI thread's timer turns while it lives, every 10 ms, and the
// deepest event loop they ran in: a wait that blocks the thread shows as few
// turns, a wait in a loop of its own as a level above 0.
class GuiTurns {
public:
    GuiTurns() {
        ticker_.setInterval(10);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            ++ticks;
            deepestLoop = std::max(deepestLoop, QThread::currentThread()->loopLevel());
        });
        ticker_.start();
    }
    // Called from a worker while it holds its call: true once the GUI thread
    // has turned `turns` more times, false when it did not within `ms` (as
    // when the call was made on the GUI thread itself). Unlike a count of
    // ticks over a fixed time, this does not depend on how loaded the
    // machine is.
    bool turnsWhileHeld(int turns, int ms) const {
        const int until = ticks + turns;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (ticks < until) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::atomic<int> ticks{0};
    int deepestLoop = 0;

private:
    QTimer ticker_;
};

} // namespace qevtest
