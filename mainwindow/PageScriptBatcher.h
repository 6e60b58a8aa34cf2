#pragma once
// Joins page calls made in one go into one script run. Running ten thousand
// calls one by one keeps the page busy about eight times longer than running
// them as one script. Between begin() and the matching end() calls are
// collected; the outermost end() sends them as one script, in the order they
// were made. Outside a batch a call goes to the page at once.
//
// Open batches with PageScriptBatch, which always closes them.
//
// Each call of a joined script runs in its own try block, so a call that
// throws in the page stops only itself, as it would when sent alone; the
// error reaches the page's console.
//
// One script is handed to the page whole on the GUI thread: a script of tens
// of megabytes holds the window up for hundreds of milliseconds, and the
// program and the page each keep copies of it. Work that comes in such bulk
// goes in slices instead (PageSlices): scripts of a few hundred kilobytes,
// one per turn of the event loop.

#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class IMapPage;

class PageScriptBatcher {
public:
    explicit PageScriptBatcher(IMapPage& page) : page_(page) {}
    PageScriptBatcher(const PageScriptBatcher&) = delete;
    PageScriptBatcher& operator=(const PageScriptBatcher&) = delete;

    void run(const QString& call);
    void begin();
    void end();
    bool inBatch() const { return depth_ > 0; }

    // The script that a batch of calls is sent as: a single call as it
    // stands, else each call as kCallStart + call + kCallEnd.
    static QString join(const QStringList& calls);
    static constexpr QLatin1String kCallStart{"try{"};
    static constexpr QLatin1String kCallEnd{"\n}catch(e){console.error(e&&e.stack||String(e));}\n"};

private:
    IMapPage& page_;
    int depth_ = 0;
    QStringList pending_;
};

// begin() for as long as it lives; end() also when the scope is left by an
// exception, so a failed drawing never leaves calls waiting.
class PageScriptBatch {
public:
    explicit PageScriptBatch(PageScriptBatcher& batcher) : batcher_(batcher) { batcher_.begin(); }
    ~PageScriptBatch() { batcher_.end(); }
    PageScriptBatch(const PageScriptBatch&) = delete;
    PageScriptBatch& operator=(const PageScriptBatch&) = delete;

private:
    PageScriptBatcher& batcher_;
};

// Hands a drawing's scripts to the page one per turn of the event loop, so
// the window handles its events between them; the page runs them in order.
// Sending again, or cancel(), drops the slices of the drawing before that
// have not reached the page yet: a newer drawing replaces it. Inside the
// batcher's batch every slice joins the batch at once.
class PageSlices {
public:
    explicit PageSlices(PageScriptBatcher& batcher);
    PageSlices(const PageSlices&) = delete;
    PageSlices& operator=(const PageSlices&) = delete;

    // Slices made as they go: each call gives the next one, a null string
    // once there is none.
    using Source = std::function<QString()>;

    // done runs once the last slice has reached the page (not when cancelled).
    void send(QStringList slices, std::function<void()> done = {});
    void send(Source source, std::function<void()> done = {});
    void cancel();
    // True once every slice sent has reached the page.
    bool isDone() const { return !source_; }
    // How long the GUI thread has spent on the slices of the last send so
    // far, making them and handing them to the page, in milliseconds.
    double sentMs() const { return double(sentNs_) / 1e6; }

private:
    void sendNext();

    PageScriptBatcher& batcher_;
    Source source_;
    std::function<void()> done_;
    QTimer timer_;
    qint64 sentNs_ = 0;
};
