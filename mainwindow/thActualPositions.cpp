#include "mainwindow/thActualPositions.h"

#include "mainwindow/uMainWindowState.h"
#include "webservice/uGPSWS.h"

#include <chrono>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ws = WebServiceGPS;

qint64 SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ws::ArrayOfString NotifiedIds(const ws::ArrayOfMsgGarmin& events) {
    ws::ArrayOfString ids;
    ids.reserve(events.size());
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        ids.push_back(it->Id);
    return ids;
}

void ForEachMessageEvent(const ws::ArrayOfMsgGarmin& sent, const ws::ArrayOfMsgGarmin& received,
                         const std::function<void(const ws::msgGarmin&)>& show) {
    if (!show)
        return;
    for (const ws::ArrayOfMsgGarmin* events : {&sent, &received})
        for (auto it = events->rbegin(); it != events->rend(); ++it)
            show(*it);
}

TGetActualPositions::TGetActualPositions(VehicleDrawing drawing, QObject* parent)
    : QThread(parent), drawing_(std::move(drawing)) {
    setObjectName(QStringLiteral("TGetActualPositions"));
}

TGetActualPositions::~TGetActualPositions() {
    // The body ends by itself (its call has time-outs and ends at shutdown's
    // cancel); the object must not go while it runs.
    wait();
}

void TGetActualPositions::run() {
    RefreshResult result = Execute(drawing_);
    result.timing.endedAtNs = SteadyNowNs();
    emit refreshed(result);
}

int TGetActualPositions::GetLastHours() {
    return GetLastPositionHours();
}

void ReturnFreedMemory() {
#ifdef __GLIBC__
    // The allocator keeps what is freed for reuse, by the thread arena it
    // came from: a large fleet's answer, made on a worker and freed on the
    // GUI thread a refresh later, stays with the process as free memory of
    // each arena that held one. Given back here, the program's memory is
    // what it holds.
    malloc_trim(0);
#endif
}

RefreshResult TGetActualPositions::Execute(const VehicleDrawing& drawing) {
    RefreshResult result;
    result.drawing = drawing;
    {
        const qint64 start = SteadyNowNs();
        ReturnFreedMemory();
        result.timing.trimNs = SteadyNowNs() - start;
    }
    ws::ArrayOfPlateTramaGPS positions;
    try {
        TGPSWS service;
        service.SetSilent(true);
        qint64 start = SteadyNowNs();
        result.succeeded = service.SearchLastPosition({}, GetLastHours(), positions,
                                                      result.sentMessages, result.receivedMessages);
        result.timing.searchNs = SteadyNowNs() - start;
        result.failure = service.LastSoapError();
        if (result.succeeded) {
            start = SteadyNowNs();
            // Not looked at: events not flagged come back with the next refresh.
            service.TogglePopup(NotifiedIds(result.sentMessages),
                                NotifiedIds(result.receivedMessages));
            result.timing.notifyNs = SteadyNowNs() - start;
        }
    } catch (...) {
        // Nothing may escape the thread's body; the refresh counts as failed.
        result.succeeded = false;
    }
    if (!result.succeeded) {
        result.sentMessages.clear();
        result.receivedMessages.clear();
        return result;
    }
    // Building the scripts is pure work: done here, the GUI thread only sends
    // them. Without scripts the GUI draws by itself.
    const qint64 start = SteadyNowNs();
    try {
        result.pageScripts = VehicleDrawingScripts(positions, drawing, true);
    } catch (...) {
        result.pageScripts.clear();
    }
    result.timing.scriptNs = SteadyNowNs() - start;
    result.positions = std::make_shared<const ws::ArrayOfPlateTramaGPS>(std::move(positions));
    return result;
}
