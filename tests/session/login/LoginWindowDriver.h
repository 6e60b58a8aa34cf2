#pragma once
// Runs the login window modally for a test: step is called every few
// milliseconds until it returns true, and a window still open after the limit
// is cancelled (timedOut tells) so that a broken test fails instead of hanging.

#include "session/vLogin.h"

#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace logintest {

inline int RunLoginWindow(TfLogin& window, const std::function<bool(TfLogin&)>& step,
                          bool& timedOut, qint64 limitMs = 5000) {
    bool done = !step;
    QElapsedTimer clock;
    clock.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!done)
            done = step(window);
        if (clock.elapsed() > limitMs) {
            timedOut = true;
            window.reject();
        }
    });
    ticker.start(2);
    return window.exec();
}

} // namespace logintest
