/*
 * Stands in for the map page's host, implementing both the page-condition queries and the page
 * events. Each handler appends one "Name(arg,arg)" line to calls, so a test compares the whole
 * sequence with a list of expected strings. mapReady and placeSelectionMode answer from two public
 * flags that tests set beforehand, and log lines are kept apart in log. rows() builds the command
 * table the page dispatches through, binding each command to its handler on this object.
 */
#pragma once
// Receives every page command and writes each call it gets as one line, so a
// test compares what the window was told with a table of expected lines.

#include "mainwindow/MapPageBridge.h"
#include "mainwindow/PageMessages.h"

#include <QColor>
#include <QStringList>
#include <functional>
#include <vector>

class RecordingHandler : public IPageConditions, public IMapPageEvents {
public:
    // These two flags are what the page conditions report; a test sets them to choose which case
    // the page code takes.
    bool ready = false;
    bool selection = false;
    // One line per handler call, in the order the calls arrived.
    QStringList calls;
    QStringList log;

    bool mapReady() const override { return ready; }
    bool placeSelectionMode() const override { return selection; }

    void onPlayVoice(const QString& id) { add("PlayVoice", {id}); }
    void onZoom() { add("Zoom", {}); }
    void onOnlyText(const QString& text) { add("OnlyText", {text}); }
    void onFinishInit() { add("FinishInit", {}); }
    // The recorded name is "SelePlate", and expected lines must use the same spelling.
    void onSelePlate(const QString& plate) { add("SelePlate", {plate}); }
    // Coordinates pass through n, so they are written with up to 10 significant digits.
    void onCreateDestination(double lat, double lon) { add("CreateDestination", {n(lat), n(lon)}); }
    // Integers go through n as doubles too, so an id of 7 is written as "7".
    void onEditDestination(int id) { add("EditDestination", {n(id)}); }
    void onMapPopup(int x, int y, double lat, double lon) {
        add("MapPopup", {n(x), n(y), n(lat), n(lon)});
    }
    void onPopupMulti(int x, int y, const QString& items) {
        add("PopupMulti", {n(x), n(y), items});
    }
    void onPopupVoice(int x, int y, const QString& id) { add("PopupVoice", {n(x), n(y), id}); }
    void onPopupDestination(int x, int y, int id) { add("PopupDestination", {n(x), n(y), n(id)}); }
    void onPopupVehicle(int x, int y, const QString& plate) {
        add("PopupVehicle", {n(x), n(y), plate});
    }
    void onGpsReadPoint(double lat, double lon) { add("GpsReadPoint", {n(lat), n(lon)}); }
    // A full GPS read records all five values in the order they arrive.
    void onCreateGpsRead(double lat, double lon, double speed, double distance, int minutes) {
        add("CreateGpsRead", {n(lat), n(lon), n(speed), n(distance), n(minutes)});
    }
    void onDestinationClick(int id) { add("DestinationClick", {n(id)}); }
    void onAreaAdded(const QString& p) { add("AreaAdded", {p}); }
    void onCircleAdded(const QString& p) { add("CircleAdded", {p}); }
    void onPathAdded(const QString& p) { add("PathAdded", {p}); }
    void onAreaAddCancelled() { add("AreaAddCancelled", {}); }
    // The color is recorded as QColor::name(), a "#rrggbb" string.
    void onAreaColor(const QColor& c) { add("AreaColor", {c.name()}); }
    void onAreaEdited(const QString& id, const QString& p) { add("AreaEdited", {id, p}); }

    // Log lines go to log, not calls, so they never shift the expected call list.
    void appendLogLine(const QString& line) override { log.append(line); }
    void onLoadStarted() override { add("LoadStarted", {}); }
    void onLoadFailed() override { add("LoadFailed", {}); }

    // A row for every command of the page, each calling the method above.
    std::vector<PageCommand> rows() {
        using namespace PageCommands;
        using std::placeholders::_1, std::placeholders::_2, std::placeholders::_3,
            std::placeholders::_4, std::placeholders::_5;
        using R = RecordingHandler;
        // Each row is bound to this object, so the handler must outlive the returned rows.
        // createGpsRead takes two callbacks, one for a bare point and one for a full read.
        return {
            playVoice(std::bind(&R::onPlayVoice, this, _1)),
            zoom(std::bind(&R::onZoom, this)),
            onlyText(std::bind(&R::onOnlyText, this, _1)),
            finishInit(std::bind(&R::onFinishInit, this)),
            selectPlate(std::bind(&R::onSelePlate, this, _1)),
            createDestination(std::bind(&R::onCreateDestination, this, _1, _2)),
            editDestination(std::bind(&R::onEditDestination, this, _1)),
            mapPopup(std::bind(&R::onMapPopup, this, _1, _2, _3, _4)),
            popupMulti(std::bind(&R::onPopupMulti, this, _1, _2, _3)),
            popupVoice(std::bind(&R::onPopupVoice, this, _1, _2, _3)),
            popupDestination(std::bind(&R::onPopupDestination, this, _1, _2, _3)),
            popupVehicle(std::bind(&R::onPopupVehicle, this, _1, _2, _3)),
            createGpsRead(std::bind(&R::onGpsReadPoint, this, _1, _2),
                          std::bind(&R::onCreateGpsRead, this, _1, _2, _3, _4, _5)),
            destinationClick(std::bind(&R::onDestinationClick, this, _1)),
            areaAdded(std::bind(&R::onAreaAdded, this, _1)),
            circleAdded(std::bind(&R::onCircleAdded, this, _1)),
            pathAdded(std::bind(&R::onPathAdded, this, _1)),
            areaAddCancelled(std::bind(&R::onAreaAddCancelled, this)),
            areaColor(std::bind(&R::onAreaColor, this, _1)),
            areaEdited(std::bind(&R::onAreaEdited, this, _1, _2)),
        };
    }

private:
    // Numbers in C notation, so expectations do not depend on the locale.
    static QString n(double v) { return QString::number(v, 'g', 10); }
    // Arguments are joined with commas and no spaces; a call with no arguments is written as
    // "Name()".
    void add(const char* name, const QStringList& args) {
        calls.append(QLatin1String(name) + QLatin1Char('(') + args.join(QLatin1Char(',')) +
                     QLatin1Char(')'));
    }
};
