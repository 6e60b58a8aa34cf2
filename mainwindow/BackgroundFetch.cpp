#include "mainwindow/BackgroundFetch.h"

#include "platform/GuiThread.h"
#include "webservice/IServiceUi.h"

namespace {

// What one attempt brings back: whether it succeeded and, when a call in it
// failed where no box could be asked, that failure's retry box.
struct Attempt {
    bool ok = false;
    QString retryText;
    bool noAddress = false;
};

// One fetch in flight, a child of its owner: it goes with the owner, and
// with it the watcher, so an attempt that ends later reaches nobody.
class Fetch : public QObject {
public:
    Fetch(QObject& owner, std::function<bool(TGPSWS&)> attempt, std::function<void(bool)> done)
        : QObject(&owner), attempt_(std::move(attempt)), done_(std::move(done)) {}
    ~Fetch() override { setWaiting(false); }

    void start() {
        setWaiting(true);
        // Without a current session the call fails as one made in place does.
        qev::ServiceSession* session = qev::FindCurrentServiceSession();
        qev::RunAway<Attempt>(
            FetchPool(), this,
            [session, attempt = attempt_] {
                Attempt out;
                const UnaskedServiceFailure failure;
                try {
                    std::optional<TGPSWS> service;
                    if (session)
                        service.emplace(*session);
                    else
                        service.emplace();
                    out.ok = attempt(*service);
                } catch (...) {
                    out.ok = false;
                }
                out.retryText = failure.retryText();
                out.noAddress = failure.noAddress();
                return out;
            },
            [this](Attempt out) { attemptEnded(out); });
    }

private:
    void attemptEnded(const Attempt& out) {
        setWaiting(false);
        // A failure the wrapper would not have asked about (an answer without
        // its result, an error of the fetch's own) ends the fetch.
        if (!out.ok && !out.retryText.isEmpty() && AskServiceRetry(out.retryText, out.noAddress)) {
            start();
            return;
        }
        // Whatever done starts is its own: this fetch is over first.
        const auto done = std::move(done_);
        deleteLater();
        setParent(nullptr);
        done(out.ok);
    }

    void setWaiting(bool on) {
        if (waiting_ == on)
            return;
        waiting_ = on;
        if (qev::IServiceUi* ui = qev::InstalledServiceUi().load())
            on ? ui->beginWait() : ui->endWait();
    }

    std::function<bool(TGPSWS&)> attempt_;
    std::function<void(bool)> done_;
    bool waiting_ = false;
};

} // namespace

qev::WorkerPool& FetchPool() {
    static qev::WorkerPool pool(4);
    return pool;
}

void StartFetch(QObject& owner, std::function<bool(TGPSWS&)> attempt,
                std::function<void(bool)> done) {
    (new Fetch(owner, std::move(attempt), std::move(done)))->start();
}
