#pragma once
// A map page for tests: records every script that reaches the page and lets
// the test send page messages and load events.

#include "mainwindow/IMapPage.h"

#include <QStringList>

class RecordingMapPage : public IMapPage {
    Q_OBJECT
public:
    using IMapPage::IMapPage;

    bool isShown() const override { return shown_; }
    void setShown(bool shown) { shown_ = shown; }
    void loadPage(const QString& filePath) override { loadedPages_.append(filePath); }
    QPoint toGlobal(const QPoint& clientPoint) const override { return clientPoint + origin_; }
    void setOrigin(const QPoint& origin) { origin_ = origin; }
    void focusPage() override { ++focusCount_; }

    // Scripts in the order they reached the page (dropped ones are not here).
    const QStringList& scripts() const { return scripts_; }
    void clearScripts() { scripts_.clear(); }
    const QStringList& loadedPages() const { return loadedPages_; }
    int focusCount() const { return focusCount_; }

    // The page's side: emitted at once, on the caller's thread.
    void sendFromPage(const QString& text) { emit messageReceived(text); }
    void startLoad() { emit loadStarted(); }
    void failLoad(const QString& url, const QString& error) { emit loadFailed(url, error); }
    void logToConsole(const QString& source, int line, const QString& message) {
        emit consoleMessage(source, line, message);
    }

protected:
    void doRunScript(const QString& script) override { scripts_.append(script); }

private:
    bool shown_ = true;
    QPoint origin_;
    QStringList scripts_;
    QStringList loadedPages_;
    int focusCount_ = 0;
};
