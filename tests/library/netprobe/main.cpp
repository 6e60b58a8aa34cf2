// A host of the library's frame with no application object of its own: the
// library makes one, and a handler that its event loop runs (as a window's
// would) throws. Prints "went on" once the loop carried on past the failure to
// its end, or "failed" when the failure came out to the export's guard.

#include "library/uLibraryFrame.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

int main() {
    qevlib::EnsureLibraryReady();
    const bool wentOn = qevlib::Guarded(false, [] {
        QEventLoop loop;
        QTimer::singleShot(0, &loop,
                           [] { throw std::runtime_error("netprobe: a handler failed"); });
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    });
    std::puts(wentOn ? "went on" : "failed");
    return 0;
}
