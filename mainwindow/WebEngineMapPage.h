#pragma once
// The real map page: a QWebEngineView showing the local page. The page talks
// back through a web channel: it calls pageMessage(text) on the object
// "qevHost"; each message is handled on the GUI thread after the channel's
// call has returned (queued), so a handler may open menus or dialogs.
// qwebchannel.js is injected into every document before the page's own
// scripts run.

#include "mainwindow/IMapPage.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebChannel;

// The object the page sees as "qevHost".
class MapPageHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void pageMessage(const QString& text);

signals:
    void messageQueued(const QString& text);
};

class WebEngineMapPage : public IMapPage {
    Q_OBJECT
public:
    // The view stays the caller's; its page is replaced by one of ours, which
    // the view owns. Either may be destroyed first.
    explicit WebEngineMapPage(QWebEngineView* view, QObject* parent = nullptr);
    ~WebEngineMapPage() override;

    bool isShown() const override;
    void loadPage(const QString& filePath) override;
    QPoint toGlobal(const QPoint& clientPoint) const override;
    void focusPage() override;

    QWebEngineView* view() const { return view_; }
    QWebEnginePage* webPage() const { return page_; }

    // The name the page finds the host object under.
    static constexpr const char* kHostObjectName = "qevHost";

protected:
    void doRunScript(const QString& script) override;

private:
    QPointer<QWebEngineView> view_;
    QPointer<QWebEnginePage> page_; // owned by the view
    QWebChannel* channel_;
    MapPageHost* host_;
};
