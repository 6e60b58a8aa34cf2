#pragma once
// Where the program may touch its windows: on the application object's own
// thread, and for widgets only when that object is a widget application.

#include <QCoreApplication>
#include <QThread>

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

} // namespace qev
