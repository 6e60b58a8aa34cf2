#pragma once
// The main window's side of the map page: runs page calls (batched when made
// in one go), reads what the page sends, logs it for the debug panel and
// dispatches it to the rows that the window and its layers added.

#include "mainwindow/PageMessages.h"
#include "mainwindow/PageScriptBatcher.h"

#include <QObject>
#include <functional>
#include <optional>

class IMapPage;

// What the window does with the page's log and load events.
class IMapPageEvents {
public:
    virtual ~IMapPageEvents() = default;
    // A new line at the end of the debug log.
    virtual void appendLogLine(const QString& line) = 0;
    // The page starts loading: hour-glass and the please-wait panel.
    virtual void onLoadStarted() = 0;
    // The page failed to load: the normal cursor again; the window stays not ready.
    virtual void onLoadFailed() = 0;
};

class MapPageBridge : public QObject {
    Q_OBJECT
public:
    // debugMode is asked at each load error and console line (the setting is
    // never cached); by default it is the stored debug setting.
    MapPageBridge(IMapPage& page, const IPageConditions& conditions, IMapPageEvents& events,
                  std::function<bool()> debugMode = {}, QObject* parent = nullptr);

    // Runs one page call (see PageCalls); inside a batch it waits for the
    // batch's end.
    void runPageScript(const QString& call) { batcher_.run(call); }
    PageScriptBatcher& batcher() { return batcher_; }
    // The command table the page's messages are dispatched by.
    PageMessageDispatcher& dispatcher() { return dispatcher_; }

    // The handling of one text sent by the page: a text without the marker is
    // ignored (no result); else the message is logged and dispatched, and a
    // page that reported itself ready gets its scale line.
    std::optional<PageMessageDispatcher::Result> handlePageText(const QString& text);

private:
    void onLoadFailed(const QString& url, const QString& errorText);
    void onConsoleMessage(const QString& source, int line, const QString& message);

    IMapPage& page_;
    IMapPageEvents& events_;
    PageMessageDispatcher dispatcher_;
    PageScriptBatcher batcher_;
    std::function<bool()> debugMode_;
};
