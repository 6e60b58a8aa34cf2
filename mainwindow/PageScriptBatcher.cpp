#include "mainwindow/PageScriptBatcher.h"

#include "mainwindow/IMapPage.h"

#include <utility>

void PageScriptBatcher::run(const QString& call) {
    if (depth_ > 0)
        pending_.append(call);
    else
        page_.runScript(call);
}

void PageScriptBatcher::begin() {
    ++depth_;
}

void PageScriptBatcher::end() {
    if (depth_ == 0 || --depth_ > 0 || pending_.isEmpty())
        return;
    QStringList calls;
    calls.swap(pending_);
    page_.runScript(join(calls));
}

QString PageScriptBatcher::join(const QStringList& calls) {
    if (calls.size() == 1)
        return calls.first();
    qsizetype size = 0;
    for (const QString& call : calls)
        size += kCallStart.size() + call.size() + kCallEnd.size();
    QString script;
    script.reserve(size);
    for (const QString& call : calls) {
        script.append(kCallStart);
        script.append(call);
        script.append(kCallEnd);
    }
    return script;
}

PageSlices::PageSlices(PageScriptBatcher& batcher) : batcher_(batcher) {
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { sendNext(); });
}

void PageSlices::send(QStringList slices, std::function<void()> done) {
    cancel();
    slices_ = std::move(slices);
    done_ = std::move(done);
    if (batcher_.inBatch()) {
        for (const QString& slice : std::as_const(slices_))
            batcher_.run(slice);
        next_ = slices_.size();
    }
    sendNext();
}

void PageSlices::cancel() {
    timer_.stop();
    slices_.clear();
    next_ = 0;
    done_ = nullptr;
}

void PageSlices::sendNext() {
    if (next_ < slices_.size()) {
        // Each slice is let go as it is sent: the page holds its own copy.
        const QString slice = std::exchange(slices_[next_++], QString());
        batcher_.run(slice);
    }
    if (next_ < slices_.size()) {
        timer_.start();
        return;
    }
    slices_.clear();
    next_ = 0;
    if (const std::function<void()> done = std::exchange(done_, nullptr))
        done();
}
