/*
 * Connects the map page to the window. Texts from the page go through handlePageText, which pulls
 * out the marked message, logs it through the events interface and hands it to the dispatcher.
 * Load starts and failures go to the events. Load errors and console lines are logged only while
 * debugMode_ answers true. The batcher wraps the same page, so page calls made while a message is
 * dispatched run through it.
 */
#include "mainwindow/MapPageBridge.h"

#include "mainwindow/IMapPage.h"
#include "mainwindow/PageCalls.h"
#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"

MapPageBridge::MapPageBridge(IMapPage& page, const IPageConditions& conditions,
                             IMapPageEvents& events, std::function<bool()> debugMode,
                             QObject* parent)
    : QObject(parent), page_(page), events_(events), dispatcher_(conditions), batcher_(page),
      debugMode_(debugMode ? std::move(debugMode) : std::function<bool()>(IsDebugMode)) {
    connect(&page_, &IMapPage::messageReceived, this,
            [this](const QString& text) { handlePageText(text); });
    connect(&page_, &IMapPage::loadStarted, this, [this] { events_.onLoadStarted(); });
    connect(&page_, &IMapPage::loadFailed, this, &MapPageBridge::onLoadFailed);
    connect(&page_, &IMapPage::consoleMessage, this, &MapPageBridge::onConsoleMessage);
}

std::optional<PageMessageDispatcher::Result> MapPageBridge::handlePageText(const QString& text) {
    const std::optional<QString> message = ExtractPageMessage(text);
    if (!message)
        return std::nullopt;
    // Logged whatever the debug setting; the log is shown only in debug mode.
    events_.appendLogLine(*message);
    const auto result = dispatcher_.dispatch(*message);
    // The scale line is sent only when the dispatcher reports Handled for a message that starts
    // with FINISHINIT; any other result sends nothing.
    if (result == PageMessageDispatcher::Result::Handled &&
        message->startsWith(QLatin1String("FINISHINIT")))
        runPageScript(PageCalls::showScaleLine());
    return result;
}

void MapPageBridge::onLoadFailed(const QString& url, const QString& errorText) {
    events_.onLoadFailed();
    if (debugMode_()) {
        events_.appendLogLine(url);
        events_.appendLogLine(errorText);
    }
}

void MapPageBridge::onConsoleMessage(const QString& source, int line, const QString& message) {
    if (!debugMode_())
        return;
    events_.appendLogLine(QString(rsErrorIn) + source);
    events_.appendLogLine(QString(rsLine) + QString::number(line) + QLatin1String(": ") + message);
}
