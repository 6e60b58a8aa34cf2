#pragma once
// Where the program may touch its windows: on the application object's own
// thread, and for widgets only when that object is a widget application.

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <functional>

namespace qev {

// True on the application object's thread; false when there is none.
inline bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// True where windows and boxes may be shown: a widget application and its thread.
inline bool CanShowWidgetsHere() {
    return OnGuiThread() && QCoreApplication::instance()->inherits("QApplication");
}

// Runs work on owner's thread in a later turn of its event loop, after the
// timers and input due by then; not at all once owner went. A queued call
// (QTimer::singleShot(0)) may run in the same pass as the one that queued
// it, so a chain of those holds the window as one long block.
inline void InALaterTurn(QObject* owner, std::function<void()> work) {
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, work = std::move(work)] {
        timer->deleteLater();
        work();
    });
    timer->start(0);
}

} // namespace qev
