#include "webservice/ServiceCallAway.h"

#include "webservice/uGPSWS.h"

#include <QPointer>

#include <utility>

namespace qev {

// What one attempt brings back: whether it succeeded and, when a call in it
// failed where no box could be asked, that failure's retry box.
struct ServiceCallAway::Outcome {
    bool ok = false;
    QString retryText;
    bool noAddress = false;
};

ServiceCallAway* ServiceCallAway::start(QObject& owner, WorkerPool& pool, Steps steps) {
    auto* call = new ServiceCallAway(owner, pool, std::move(steps));
    call->attempt();
    return call;
}

ServiceCallAway::ServiceCallAway(QObject& owner, WorkerPool& pool, Steps steps)
    : QObject(&owner), pool_(pool), steps_(std::move(steps)) {}

ServiceCallAway::~ServiceCallAway() {
    setRunning(false);
}

void ServiceCallAway::drop() {
    if (dropped_)
        return;
    dropped_ = true;
    setRunning(false);
    deleteLater();
}

void ServiceCallAway::attempt() {
    setRunning(true);
    RunAway<Outcome>(
        pool_, this,
        [attempt = steps_.attempt] {
            Outcome out;
            const UnaskedServiceFailure failure;
            try {
                out.ok = attempt();
            } catch (...) {
                out.ok = false;
            }
            out.retryText = failure.retryText();
            out.noAddress = failure.noAddress();
            return out;
        },
        [this](Outcome out) { attemptEnded(out); });
}

void ServiceCallAway::attemptEnded(const Outcome& outcome) {
    if (dropped_)
        return;
    setRunning(false);
    // A failure the wrapper would not have asked about (an answer without
    // its result, an error of the attempt's own) ends the call.
    if (!outcome.ok && !outcome.retryText.isEmpty() && (!steps_.mayAsk || steps_.mayAsk())) {
        // The box runs the events: the owner may go, or the call be dropped,
        // before it is answered.
        const QPointer<ServiceCallAway> self(this);
        const bool again = AskServiceRetry(outcome.retryText, outcome.noAddress);
        if (!self || dropped_)
            return;
        if (again) {
            attempt();
            return;
        }
    }
    // Whatever done starts is its own: this call is over first.
    const std::function<void(bool)> done = std::move(steps_.done);
    dropped_ = true;
    deleteLater();
    if (done)
        done(outcome.ok);
}

void ServiceCallAway::setRunning(bool on) {
    if (running_ == on)
        return;
    running_ = on;
    if (steps_.running)
        steps_.running(on);
}

} // namespace qev
