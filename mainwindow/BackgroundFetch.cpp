#include "mainwindow/BackgroundFetch.h"
#include "platform/GuiThread.h"

#include "webservice/uGPSWS.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <thread>

namespace {

using qev::OnGuiThread;

bool RunOnWorker(const std::function<bool()>& work) {
    bool ok = false;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            ok = work();
        } catch (...) {
            // Told as a failure: the caller makes the call again in place,
            // where what went wrong is reported.
            ok = false;
        }
        // Queued: the loop quits even when the worker ends before it runs.
        // Named, so that the posted call shares no slot object with this
        // thread, which may be gone before the call is made.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return ok;
}

} // namespace

bool RunAwayFromTheWindow(const std::function<bool()>& work) {
    return OnGuiThread() ? RunOnWorker(work) : work();
}

bool FetchAwayFromTheWindow(const std::function<bool()>& fetch) {
    if (!OnGuiThread())
        return fetch();
    return RunOnWorker(fetch) || fetch();
}

bool FetchAwayFromTheWindowAskingAtOnce(const std::function<bool()>& fetch) {
    if (!OnGuiThread())
        return fetch();
    for (;;) {
        QString retryText;
        const bool ok = RunOnWorker([&] {
            const UnaskedServiceFailure failure;
            const bool fetched = fetch();
            retryText = failure.retryText();
            return fetched;
        });
        if (ok)
            return true;
        // A failure the wrapper did not report: made in place, where it is.
        if (retryText.isEmpty())
            return fetch();
        if (!AskServiceRetry(retryText))
            return false;
    }
}
