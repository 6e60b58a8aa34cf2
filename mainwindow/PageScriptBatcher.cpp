/*
 * Sends page calls either at once or, while a batch is open, queues them and runs the queue as one
 * joined script when the outermost batch closes. PageSlices feeds a drawing's scripts through the
 * same batcher one per event-loop turn, so inside a batch they join it and outside it each reaches
 * the page alone.
 */
#include "mainwindow/PageScriptBatcher.h"

#include "mainwindow/IMapPage.h"

#include <QElapsedTimer>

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
    // An unmatched end() at depth 0 does nothing, an inner end() only lowers the depth, and an
    // empty batch sends no script.
    if (depth_ == 0 || --depth_ > 0 || pending_.isEmpty())
        return;
    QStringList calls;
    // Taking the list by swap leaves pending_ empty before the page runs the script.
    calls.swap(pending_);
    page_.runScript(join(calls));
}

QString PageScriptBatcher::join(const QStringList& calls) {
    if (calls.size() == 1)
        return calls.first();
    // Summing the exact length first lets one reserve hold the whole script.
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
    // A zero-interval single shot runs the next slice only after the event loop has handled what
    // is already waiting.
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { sendNext(); });
}

void PageSlices::send(QStringList slices, std::function<void()> done) {
    // Each slice is let go as it is sent: the page holds its own copy.
    send(
        [slices = std::move(slices), next = qsizetype(0)]() mutable {
            return next < slices.size() ? std::exchange(slices[next++], QString()) : QString();
        },
        std::move(done));
}

void PageSlices::send(Source source, std::function<void()> done) {
    // Any earlier drawing's unsent slices and its done are dropped first.
    cancel();
    source_ = std::move(source);
    done_ = std::move(done);
    sentNs_ = 0;
    // Inside a batch every slice is queued now and the source is replaced by an empty one, so the
    // sendNext below ends the send and runs done in this call.
    if (batcher_.inBatch()) {
        for (QString slice = source_(); !slice.isNull(); slice = source_())
            batcher_.run(slice);
        source_ = [] { return QString(); };
    }
    sendNext();
}

void PageSlices::cancel() {
    timer_.stop();
    source_ = nullptr;
    done_ = nullptr;
}

void PageSlices::sendNext() {
    if (!source_)
        return;
    QElapsedTimer clock;
    clock.start();
    const QString slice = source_();
    if (!slice.isNull()) {
        batcher_.run(slice);
        // Counts both making the slice and handing it to the batcher.
        sentNs_ += clock.nsecsElapsed();
        timer_.start();
        return;
    }
    sentNs_ += clock.nsecsElapsed();
    source_ = nullptr;
    if (const std::function<void()> done = std::exchange(done_, nullptr))
        done();
}
