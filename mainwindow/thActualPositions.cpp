#include "mainwindow/thActualPositions.h"

#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/uMainWindowState.h"
#include "webservice/uGPSWS.h"

namespace ws = WebServiceGPS;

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
    emit refreshed(Execute(drawing_));
}

int TGetActualPositions::GetLastHours() {
    return GetLastPositionHours();
}

RefreshResult TGetActualPositions::Execute(const VehicleDrawing& drawing) {
    RefreshResult result;
    result.drawing = drawing;
    try {
        TGPSWS service;
        service.SetSilent(true);
        result.succeeded = service.SearchLastPosition({}, GetLastHours(), result.positions,
                                                      result.sentMessages, result.receivedMessages);
        if (result.succeeded) {
            // Not looked at: events not flagged come back with the next refresh.
            service.TogglePopup(NotifiedIds(result.sentMessages),
                                NotifiedIds(result.receivedMessages));
        }
    } catch (...) {
        // Nothing may escape the thread's body; the refresh counts as failed.
        result.succeeded = false;
    }
    if (!result.succeeded) {
        result.positions.clear();
        result.sentMessages.clear();
        result.receivedMessages.clear();
        return result;
    }
    // Building ten thousand popups is pure work: done here, the GUI thread
    // only sends the script. Without a script the GUI draws by itself.
    try {
        result.pageScript = PageScriptBatcher::join(LastPositionsCalls(result.positions, drawing));
    } catch (...) {
        result.pageScript.clear();
    }
    return result;
}
