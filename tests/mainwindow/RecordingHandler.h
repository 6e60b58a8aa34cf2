#pragma once
// A page-message handler that writes each call it gets as one line, so a
// test compares what the window was told with a table of expected lines.

#include "mainwindow/MapPageBridge.h"
#include "mainwindow/PageMessages.h"

#include <QColor>
#include <QStringList>

class RecordingHandler : public IPageMessageHandler, public IMapPageEvents {
public:
    bool ready = false;
    bool selection = false;
    QStringList calls;
    QStringList log;

    bool mapReady() const override { return ready; }
    bool placeSelectionMode() const override { return selection; }

    void onPlayVoice(const QString& id) override { add("PlayVoice", {id}); }
    void onZoom() override { add("Zoom", {}); }
    void onOnlyText(const QString& text) override { add("OnlyText", {text}); }
    void onFinishInit() override { add("FinishInit", {}); }
    void onSelePlate(const QString& plate) override { add("SelePlate", {plate}); }
    void onCreateDestination(double lat, double lon) override {
        add("CreateDestination", {n(lat), n(lon)});
    }
    void onEditDestination(int id) override { add("EditDestination", {n(id)}); }
    void onMapPopup(int x, int y, double lat, double lon) override {
        add("MapPopup", {n(x), n(y), n(lat), n(lon)});
    }
    void onPopupMulti(int x, int y, const QString& items) override {
        add("PopupMulti", {n(x), n(y), items});
    }
    void onPopupVoice(int x, int y, const QString& id) override {
        add("PopupVoice", {n(x), n(y), id});
    }
    void onPopupDestination(int x, int y, int id) override {
        add("PopupDestination", {n(x), n(y), n(id)});
    }
    void onPopupVehicle(int x, int y, const QString& plate) override {
        add("PopupVehicle", {n(x), n(y), plate});
    }
    void onGpsReadPoint(double lat, double lon) override { add("GpsReadPoint", {n(lat), n(lon)}); }
    void onCreateGpsRead(double lat, double lon, double speed, double distance,
                         int minutes) override {
        add("CreateGpsRead", {n(lat), n(lon), n(speed), n(distance), n(minutes)});
    }
    void onDestinationClick(int id) override { add("DestinationClick", {n(id)}); }
    void onAreaAdded(const QString& p) override { add("AreaAdded", {p}); }
    void onCircleAdded(const QString& p) override { add("CircleAdded", {p}); }
    void onPathAdded(const QString& p) override { add("PathAdded", {p}); }
    void onAreaAddCancelled() override { add("AreaAddCancelled", {}); }
    void onAreaColor(const QColor& c) override { add("AreaColor", {c.name()}); }
    void onAreaEdited(const QString& id, const QString& p) override { add("AreaEdited", {id, p}); }

    void appendLogLine(const QString& line) override { log.append(line); }
    void onLoadStarted() override { add("LoadStarted", {}); }
    void onLoadFailed() override { add("LoadFailed", {}); }

private:
    // Numbers in C notation, so expectations do not depend on the locale.
    static QString n(double v) { return QString::number(v, 'g', 10); }
    void add(const char* name, const QStringList& args) {
        calls.append(QLatin1String(name) + QLatin1Char('(') + args.join(QLatin1Char(',')) +
                     QLatin1Char(')'));
    }
};
