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
    for (;;) {
        QString retryText;
        bool noAddress = false;
        const bool ok = RunOnWorker([&] {
            const UnaskedServiceFailure failure;
            const bool fetched = fetch();
            retryText = failure.retryText();
            noAddress = failure.noAddress();
            return fetched;
        });
        if (ok)
            return true;
        // A failure the wrapper would not have asked about (an answer
        // without its result, an error of the fetch's own) ends the fetch.
        if (retryText.isEmpty() || !AskServiceRetry(retryText, noAddress))
            return false;
    }
}
