#pragma once
// The periodic positions refresh's worker: on a thread of its own it asks the
// fleet service for every vehicle's latest reads and for the driver-message
// events not yet notified, flags those events as notified, and leaves the
// results in its fields for the main window, which takes them over once the
// thread has finished (QThread::finished, queued to the GUI thread).
//
// The worker never shows a box: its wrapper is silent (one attempt). It
// touches nothing of the main window; the message callback runs only when
// the GUI thread calls DeliverMessages.

#include "mainwindow/uVehicles.h"
#include "webservice/WebServiceGPS.h"

#include <QString>
#include <QThread>

#include <functional>

// What the please-wait panel shows in debug mode while a refresh's result is
// drawn, and once it is.
inline const QString kRecalculatingPositionsText =
    QStringLiteral("Recalculando últimas posiciones.");
inline const QString kEndOfProcessingText = QStringLiteral("FIN PROCESAMIENTO");

// The identifiers of the events, from the last event to the first: the order
// in which they are flagged as notified.
WebServiceGPS::ArrayOfString NotifiedIds(const WebServiceGPS::ArrayOfMsgGarmin& events);

// Calls show for each event in the order the operator sees them: the events
// on sent messages from the last to the first, then the received messages
// from the last to the first. The synchronous positions load shows its events
// the same way.
void ForEachMessageEvent(const WebServiceGPS::ArrayOfMsgGarmin& sent,
                         const WebServiceGPS::ArrayOfMsgGarmin& received,
                         const std::function<void(const WebServiceGPS::msgGarmin&)>& show);

class TGetActualPositions : public QThread {
    Q_OBJECT
public:
    using MessageCallback = std::function<void(const WebServiceGPS::msgGarmin&)>;

    // drawing: how the GUI would draw the result as the thread starts; after
    // a successful search the worker prepares that drawing's page script.
    explicit TGetActualPositions(MessageCallback onMessage, VehicleDrawing drawing = {},
                                 QObject* parent = nullptr);
    ~TGetActualPositions() override;

    // Results, written by the worker, read by the GUI thread after the
    // thread has finished. Empty after a failed search.
    WebServiceGPS::ArrayOfMsgGarmin SentMessages;     // events on messages the operator sent
    WebServiceGPS::ArrayOfMsgGarmin ReceivedMessages; // messages drivers sent
    MessageCallback OnMessage;                        // called per event by DeliverMessages
    WebServiceGPS::ArrayOfPlateTramaGPS Positions;    // latest reads, one entry per vehicle
    // The search answered; only then were the events flagged as notified.
    bool Succeeded = false;
    // The drawing the page script was made for, and the script: the redraw
    // of Positions joined as one batch, exactly as the GUI would send it.
    // Empty after a failed search.
    const VehicleDrawing Drawing;
    QString PageScript;

    // The thread body; the worker thread runs it.
    void Execute();
    // Hours searched back: LASTPOSHOURS, 200 when missing or 0.
    static int GetLastHours();
    // GUI thread, after the body: the message callback per event.
    void DeliverMessages();

protected:
    void run() override;
};
