#pragma once
// The periodic positions refresh's worker: on a thread of its own it asks the
// fleet service for every vehicle's latest reads and for the driver-message
// events not yet notified, flags those events as notified, prepares the page
// script of the redraw and hands all of it to the GUI thread as one
// RefreshResult through a queued signal.
//
// The worker never shows a box: its wrapper is silent (one attempt). It
// touches nothing of the main window.

#include "mainwindow/uVehicles.h"
#include "webservice/WebServiceGPS.h"

#include <QString>
#include <QThread>

#include <functional>
#include <memory>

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

// A set of last positions that is handed on without copying its reads.
using PositionsPtr = std::shared_ptr<const WebServiceGPS::ArrayOfPlateTramaGPS>;

// What one refresh gives the GUI thread, as a value.
struct RefreshResult {
    // The search answered; only then were the events flagged as notified.
    // Everything else is empty after a failed search.
    bool succeeded = false;
    // The latest reads, one entry per vehicle; never null. Shared, so the
    // copies the hand-over makes copy no reads.
    PositionsPtr positions = std::make_shared<const WebServiceGPS::ArrayOfPlateTramaGPS>();
    WebServiceGPS::ArrayOfMsgGarmin sentMessages;     // events on messages the operator sent
    WebServiceGPS::ArrayOfMsgGarmin receivedMessages; // messages drivers sent
    // How a failed search failed on this side (kind None when the server
    // refused it): an answer refused for its size is told apart by its kind.
    WebServiceGPS::SoapError failure;
    // The session snapshot the refresh drew with (taken on the GUI thread as
    // it started), and the scripts of the redraw of positions for it, exactly
    // as the GUI would send them (VehicleDrawingScripts); empty when they
    // could not be made.
    VehicleDrawing drawing;
    QStringList pageScripts;
    // How long the worker's steps took, and when it handed the result over
    // (steady clock), for the benchmarks.
    struct Timing {
        qint64 trimNs = 0;   // giving freed memory back (ReturnFreedMemory)
        qint64 searchNs = 0; // the search: its exchange and the answer's decoding
        qint64 notifyNs = 0; // flagging the events as notified
        qint64 scriptNs = 0; // building the page scripts
        qint64 endedAtNs = 0;
    } timing;
};

// The steady clock's reading in nanoseconds (the clock of RefreshResult::Timing).
qint64 SteadyNowNs();

// Gives the memory the allocator keeps free back to the system, where the
// platform allows; each refresh does so as it begins, away from the window.
void ReturnFreedMemory();

class TGetActualPositions : public QThread {
    Q_OBJECT
public:
    // drawing: how the GUI would draw the result as the thread starts.
    explicit TGetActualPositions(VehicleDrawing drawing, QObject* parent = nullptr);
    ~TGetActualPositions() override;

    // One refresh against the service in silent mode; the thread body. Never
    // throws: a failure is a result that did not succeed.
    static RefreshResult Execute(const VehicleDrawing& drawing);
    // Hours searched back: LASTPOSHOURS, 200 when missing or 0.
    static int GetLastHours();

signals:
    // Emitted once by the worker as the body ends; connect it queued.
    void refreshed(const RefreshResult& result);

protected:
    void run() override;

private:
    const VehicleDrawing drawing_;
};
