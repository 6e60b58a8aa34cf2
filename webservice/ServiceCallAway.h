#pragma once
// A service call made on a worker, with the wrapper's retry box asked where
// a box can be shown. On a worker the wrapper cannot ask: the failure it
// would have asked about comes back with the attempt's outcome, the box is
// asked on the thread that started the call (AskServiceRetry, with the texts
// and the missing-address box of a call made in place), and each "Sí" makes
// the attempt once more on a worker; "No", or no box to ask with, ends the
// call failed. The thread that started it never waits.
//
// The windows' fetches (mainwindow/BackgroundFetch) and the login make their
// calls through it.

#include "platform/WorkerPool.h"

#include <QObject>

#include <functional>

namespace qev {

class ServiceCallAway : public QObject {
public:
    struct Steps {
        // One attempt, on a worker: true when it succeeded. It must hold
        // copies only: it may outlive the call and its owner.
        std::function<bool()> attempt;
        // Optional; on the starting thread, true as each attempt begins and
        // false once it is back, or the call is dropped meanwhile (the wait
        // cursor).
        std::function<void(bool running)> running;
        // Optional; on the starting thread, before a retry box: false ends
        // the call failed without asking (the user gave up meanwhile).
        std::function<bool()> mayAsk;
        // On the starting thread, once: whether an attempt succeeded. The
        // call is over before it runs, so done may start another.
        std::function<void(bool ok)> done;
    };

    // Starts the first attempt on a worker of pool. The call is a child of
    // owner: when the owner goes first (or the call is dropped), done is
    // never called, and an attempt still running ends within its time-outs,
    // its outcome unseen.
    static ServiceCallAway* start(QObject& owner, WorkerPool& pool, Steps steps);
    ~ServiceCallAway() override;

    // Ends the call here, without done; allowed while its retry box is open.
    void drop();

private:
    struct Outcome;
    ServiceCallAway(QObject& owner, WorkerPool& pool, Steps steps);
    void attempt();
    void attemptEnded(const Outcome& outcome);
    void setRunning(bool on);

    WorkerPool& pool_;
    Steps steps_;
    bool running_ = false;
    bool dropped_ = false;
};

} // namespace qev
