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

#include <QString>
#include <QStringList>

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
