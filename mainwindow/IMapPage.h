#pragma once
// The map page as the main window sees it: scripts go in, page messages and
// load events come out. WebEngineMapPage shows the real page;
// testing/RecordingMapPage records scripts and lets a test play the page's part.

#include <QObject>
#include <QPoint>
#include <QString>

class IMapPage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Runs a script in the page's main frame. While the page view is hidden the
    // call is dropped: the host keeps no queue, and the page is redrawn from
    // the window's lists when it matters again.
    void runScript(const QString& script) {
        if (isShown())
            doRunScript(script);
    }

    // Whether the page view is shown (not hidden on purpose).
    virtual bool isShown() const = 0;
    // Loads the page from a local file.
    virtual void loadPage(const QString& filePath) = 0;
    // A point of the page view's client area in screen coordinates.
    virtual QPoint toGlobal(const QPoint& clientPoint) const = 0;
    // Gives the page the keyboard focus (drawing tools listen to keys).
    virtual void focusPage() = 0;

signals:
    // A text the page sent; the page puts "QEVJS_" before the message.
    void messageReceived(const QString& text);
    void loadStarted();
    void loadFailed(const QString& url, const QString& errorText);
    void consoleMessage(const QString& source, int line, const QString& message);

protected:
    virtual void doRunScript(const QString& script) = 0;
};
