#pragma once
// Watching the GUI thread's event loop while work is made away from it.

#include <QThread>
#include <QTimer>

#include <algorithm>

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
    int ticks = 0;
    int deepestLoop = 0;

private:
    QTimer ticker_;
};

} // namespace qevtest
