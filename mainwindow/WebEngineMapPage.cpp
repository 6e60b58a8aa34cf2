/*
 * Sets up the map's web page. It replaces the view's page with one that forwards console lines,
 * injects qwebchannel.js at document creation, and registers a MapPageHost on a web channel under
 * kHostObjectName. Page messages reach messageReceived through the host's queued signal, and load
 * starts and failures are relayed. Every later method checks its QPointer, so calls after the view
 * or page is destroyed do nothing or fall back.
 */
#include "mainwindow/WebEngineMapPage.h"

#include <QFile>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Hands the page's console lines to the map page object.
class ConsoleForwardingPage : public QWebEnginePage {
public:
    ConsoleForwardingPage(WebEngineMapPage* owner, QObject* parent)
        : QWebEnginePage(parent), owner_(owner) {}

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                  int lineNumber, const QString& sourceID) override {
        // owner_ is a QPointer, so console lines arriving after the map page is destroyed are
        // dropped.
        if (owner_)
            emit owner_->consoleMessage(sourceID, lineNumber, message);
    }

private:
    QPointer<WebEngineMapPage> owner_;
};

QString webChannelScript() {
    // Read from the Qt resource. If it cannot be opened, an empty script is injected and the page
    // gets no channel library.
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

void MapPageHost::pageMessage(const QString& text) {
    // Queued so the page's call returns before the window acts on it.
    QMetaObject::invokeMethod(
        this, [this, text] { emit messageQueued(text); }, Qt::QueuedConnection);
}

WebEngineMapPage::WebEngineMapPage(QWebEngineView* view, QObject* parent)
    : IMapPage(parent), view_(view) {
    // The view is the page's parent, which is how the view comes to own it.
    page_ = new ConsoleForwardingPage(this, view);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);

    QWebEngineScript channelScript;
    channelScript.setName(QStringLiteral("qwebchannel"));
    channelScript.setSourceCode(webChannelScript());
    // Injected before the page's own scripts, in the main world so they can see QWebChannel, and
    // only into the top frame.
    channelScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    channelScript.setWorldId(QWebEngineScript::MainWorld);
    channelScript.setRunsOnSubFrames(false);
    page_->scripts().insert(channelScript);

    host_ = new MapPageHost(this);
    channel_ = new QWebChannel(this);
    // The host and channel are parented to this object and die with it.
    channel_->registerObject(QString::fromLatin1(kHostObjectName), host_);
    page_->setWebChannel(channel_);
    connect(host_, &MapPageHost::messageQueued, this, &IMapPage::messageReceived);

    connect(page_, &QWebEnginePage::loadStarted, this, &IMapPage::loadStarted);
    connect(page_, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                // Only failed loads are reported; other loading statuses are ignored.
                if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                    emit loadFailed(info.url().toString(), info.errorString());
            });

    // Right clicks belong to the page, which answers them with popup messages.
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setPage(page_);
}

WebEngineMapPage::~WebEngineMapPage() {
    // The channel dies with this object; the page may live on in the view.
    if (page_)
        page_->setWebChannel(nullptr);
}

bool WebEngineMapPage::isShown() const {
    // False once the view has been destroyed.
    return view_ && !view_->isHidden();
}

void WebEngineMapPage::loadPage(const QString& filePath) {
    // The path is turned into a file URL; nothing happens once the page is gone.
    if (page_)
        page_->load(QUrl::fromLocalFile(filePath));
}

QPoint WebEngineMapPage::toGlobal(const QPoint& clientPoint) const {
    // With the view gone, the point is returned unchanged.
    return view_ ? view_->mapToGlobal(clientPoint) : clientPoint;
}

void WebEngineMapPage::focusPage() {
    if (view_)
        view_->setFocus();
}

void WebEngineMapPage::doRunScript(const QString& script) {
    // The script's result is not collected: no callback is passed to runJavaScript.
    if (page_)
        page_->runJavaScript(script);
}
