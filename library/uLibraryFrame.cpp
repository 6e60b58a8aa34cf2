#include "library/uLibraryFrame.h"

#include "platform/GuiThread.h"
#include "session/IDialogs.h"
#include "session/myMessageBoxes.h"
#include "session/uApplication.h"
#include "session/uLoginFlow.h"
#include "session/uMessaging.h"
#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <cstring>
#include <mutex>

namespace qevlib {

namespace {

// argc and argv must outlive the application object.
int appArgc = 1;
char appName[] = "Qevtrak";
char* appArgv[] = {appName, nullptr};

// True when a user can see the windows the library would show. On the
// offscreen and minimal platforms nobody can: a box there would block the
// host for ever.
bool WindowsVisible() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !platform.isEmpty() || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// The library's module start-up, in the order its modules build on each other:
// the service model (constant tables), uFindWindow (nothing), uMessaging (no
// main window known yet), uGPSWS (the library's empty session), vLogin (no user).
void StartModules() {
    SetMainWindowHandle(0);
    // The library's own service session, current from here until the library
    // is unloaded; every export's calls use it.
    static qev::OwnedServiceSession session;
    ResumeServiceCalls();
    SessionUserName.clear();
}

// The modules' shutdown, in the reverse order, when the library is unloaded.
// The application object the library made stays: the host's process may still
// be using Qt through it, and it goes with the process.
struct ModulesShutdown {
    ~ModulesShutdown() {
        SessionUserName.clear();
        FreeSharedBlocks();
    }
};

std::array<QByteArray, std::size_t(ReturnSlot::Count)> returned;

} // namespace

void EnsureLibraryReady() {
    static std::once_flag started;
    std::call_once(started, [] {
        StartModules();
        static ModulesShutdown shutdown;
    });
    // With the program's safety net: a failure in a handler of the library's
    // windows is told, and never unwinds through Qt into the host.
    if (!QCoreApplication::instance()) {
        if (WindowsVisible())
            new QevtrakApplication(appArgc, appArgv);
        else
            new QevtrakCoreApplication(appArgc, appArgv);
    }
    // The Qt boxes, which show only where the application has widgets.
    static std::once_flag boxes;
    std::call_once(boxes, [] { UseQtDialogs(); });
}

bool CanShowWindows() {
    return qev::CanShowWidgetsHere();
}

bool CanShowBoxes() {
    return CurrentDialogs().canShow();
}

bool ArgText(const char* value, QString& text) {
    text.clear();
    if (!value)
        return true;
    // Looks no further than one byte past the limit, so an over-long text is
    // refused without reading all of it.
    const std::size_t length = strnlen(value, kMaxTextBytes + 1);
    if (length > kMaxTextBytes)
        return false;
    text = QString::fromUtf8(value, qsizetype(length));
    return true;
}

const char* ReturnText(ReturnSlot slot, const QString& text) {
    QByteArray& stored = returned[std::size_t(slot)];
    stored = text.toUtf8();
    // A QByteArray's data is always zero-terminated, also when empty.
    return stored.constData();
}

} // namespace qevlib
