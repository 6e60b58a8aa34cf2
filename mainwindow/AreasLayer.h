#pragma once
// The areas layer: the geofence alerts listed in the areas panel, which of
// them are drawn on the map, the drawing of a new area, route or circle on
// the page and its hand-over to the alert editor, and the geometry edited on
// the page going back to the server.
//
// The editor's windows are reached through FenceDialogs, so the layer runs
// without widgets (tests answer them directly).

#include "mainwindow/IMapLayer.h"
#include "webservice/WebServiceGPS.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <set>
#include <vector>

class PageScriptBatcher;

// The alert editor as the layer opens it.
struct FenceDialogs {
    // A geometry just drawn, drawn in colour: true when it was stored, with
    // the new alert's id in alertId.
    std::function<bool(const WebServiceGPS::TPolygon& polygon, const QColor& colour,
                       QString& alertId)>
        showNew;
    // An existing alert: whether it was deleted, and whether its colour
    // button was used (also when the dialog was then cancelled).
    std::function<void(const WebServiceGPS::TFenceAlert& alert, bool& deleted, bool& colourChanged)>
        showEdit;
};

class AreasLayer : public QObject, public IMapLayer {
    Q_OBJECT
public:
    enum class Drawing { Area, Path, Circle };
    Q_ENUM(Drawing)
    // One row of the panel's list.
    struct Row {
        QString id;
        bool shown = false; // drawn on the map
        bool active = false;
        QString name;
        bool onEnter = false;
        bool onExit = false;
    };

    AreasLayer(PageScriptBatcher& page, FenceDialogs dialogs, QObject* parent = nullptr);

    // IMapLayer: the rows of the six area messages. reload is LoadFenceAlerts
    // with redrawing; redraw draws the rows marked shown.
    //
    // Every service call is made away from the window: what follows it runs
    // once its answer came, and a signal tells the end. A newer fetch of the
    // list, of one alert's area or of the alert to edit drops the answer of
    // an older one; a layer gone first is told nothing.
    std::vector<PageCommand> pageCommands() override;
    bool reload() override { return LoadFenceAlerts(true); }
    void redraw() override;
    void clear() override;
    bool windowMessage(qev::MessageId, qev::WParam, qev::LParam) override { return false; }

    const std::vector<Row>& rows() const { return rows_; }
    const QColor& colour() const { return colour_; }

    // Empties the rows and loads them again (sorted by name); the rows drawn
    // stay marked, and with redraw they are drawn again. Returns at once
    // (true); alertsLoaded tells the end, false when the call failed (the
    // list then stays empty).
    bool LoadFenceAlerts(bool redraw);
    // Draws one alert with its own colour once it came (areaShown).
    void ShowFenceAlertArea(const QString& id);
    // Stores a geometry edited on the page: the alert's points replaced
    // (geometryStored tells the end).
    void UpdateFenceAlertGeometry(const QString& id, const WebServiceGPS::TPolygon& polygon);

    // The shown mark of a row was clicked: drawn or taken off the map.
    void toggleShown(const QString& id);
    // Fetches a listed alert, opens the editor on it, then reloads the list.
    void editAlert(const QString& id);
    // A drawing button went down (start) or up (cancel).
    void startDrawing(Drawing kind);
    void cancelDrawing(Drawing kind);
    // The colour chosen for drawings; sent to the page while a drawing is made.
    void setColour(const QColor& colour, bool drawingNow);
    void setEditMode(bool on);
    // The panel was hidden or closed: the areas leave the map, and those
    // still on their way are dropped.
    void panelHidden();

    // The hints of the two picture columns.
    static QString ShownHint(bool shown);
    static QString ActiveHint(const Row& row);

signals:
    void rowsChanged();
    // A drawing ended (finished, or cancelled on the page): the button of
    // kind is released and the colour chooser hidden.
    void drawingEnded(AreasLayer::Drawing kind);
    void colourChanged(const QColor& colour);
    void alertsLoaded(bool ok);
    // One alert's area was drawn (ok), or the alert could not be fetched.
    void areaShown(const QString& id, bool ok);
    void geometryStored(const QString& id, bool ok);

private:
    // LoadFenceAlerts; then runs once the newest load ended, whatever its outcome.
    void load(bool redraw, std::function<void()> then);
    // ShowFenceAlertArea; then runs once its answer came, also when it was dropped.
    void showArea(const QString& id, std::function<void()> then);
    void forgetArea(const QString& id);
    void drawingFinished(Drawing kind, const QString& polygonText);
    Row* rowById(const QString& id);

    PageScriptBatcher& page_;
    FenceDialogs dialogs_;
    std::vector<Row> rows_;
    // Blue until a drawing or a drawn alert sets another.
    QColor colour_ = Qt::blue;

    // The list's load under way: which rows were drawn when it began, whether
    // to draw them again, and what waits for its end.
    int loadCount_ = 0;
    bool loading_ = false;
    bool redrawAfterLoad_ = false;
    std::set<QString> shownAtLoad_;
    std::vector<std::function<void()>> afterLoad_;
    // The newest fetch of each area on its way; an answer of another is dropped.
    int areaFetchCount_ = 0;
    std::map<QString, int> areaFetches_;
    int editFetches_ = 0;
};
