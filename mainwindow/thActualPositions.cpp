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

TGetActualPositions::TGetActualPositions(MessageCallback onMessage, VehicleDrawing drawing,
                                         QObject* parent)
    : QThread(parent), OnMessage(std::move(onMessage)), Drawing(std::move(drawing)) {
    setObjectName(QStringLiteral("TGetActualPositions"));
}

TGetActualPositions::~TGetActualPositions() {
    // The body ends by itself (its call has time-outs and ends at shutdown's
    // cancel); the object must not go while it runs.
    wait();
}

void TGetActualPositions::run() {
    Execute();
}

int TGetActualPositions::GetLastHours() {
    return GetLastPositionHours();
}

void TGetActualPositions::Execute() {
    Positions.clear();
    SentMessages.clear();
    ReceivedMessages.clear();
    PageScript.clear();
    Succeeded = false;
    try {
        TGPSWS service;
        service.SetSilent(true);
        Succeeded = service.SearchLastPosition({}, GetLastHours(), Positions, SentMessages,
                                               ReceivedMessages);
        if (Succeeded) {
            // Not looked at: events not flagged come back with the next refresh.
            service.TogglePopup(NotifiedIds(SentMessages), NotifiedIds(ReceivedMessages));
        }
    } catch (...) {
        // Nothing may escape the thread's body; the refresh counts as failed.
        Succeeded = false;
    }
    if (!Succeeded) {
        Positions.clear();
        SentMessages.clear();
        ReceivedMessages.clear();
    }
    if (!Succeeded)
        return;
    // Building ten thousand popups is pure work: done here, the GUI thread
    // only sends the script. Without a script the GUI draws by itself.
    try {
        PageScript = PageScriptBatcher::join(LastPositionsCalls(Positions, Drawing));
    } catch (...) {
        PageScript.clear();
    }
}

void TGetActualPositions::DeliverMessages() {
    ForEachMessageEvent(SentMessages, ReceivedMessages, OnMessage);
}
