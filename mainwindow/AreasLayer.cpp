#include "mainwindow/AreasLayer.h"

#include "fleet/uFenceEditor.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/uPolygonText.h"
#include "session/uResourceStrings.h"
#include "webservice/uGPSWS.h"

#include <algorithm>
#include <set>

namespace ws = WebServiceGPS;

namespace {

// The page's own name for the drawing just finished.
const char kNewDrawingId[] = "NUEVA";

// The page calls of each kind of drawing, and the type its geometry gets.
struct DrawingCalls {
    QString (*start)();
    QString (*cancel)();
    QString (*stop)();
    ws::PolygonType type;
};

const DrawingCalls& CallsOf(AreasLayer::Drawing kind) {
    static const DrawingCalls area{PageCalls::createNewArea, PageCalls::cancelNewArea,
                                   PageCalls::stopNewAreaCreation, ws::PolygonType::PTArea};
    static const DrawingCalls path{PageCalls::createNewPath, PageCalls::cancelNewPath,
                                   PageCalls::stopNewPathCreation, ws::PolygonType::PTRoute};
    static const DrawingCalls circle{PageCalls::createNewCircle, PageCalls::cancelNewCircle,
                                     PageCalls::stopNewCircleCreation, ws::PolygonType::PTPoint};
    switch (kind) {
    case AreasLayer::Drawing::Area:
        return area;
    case AreasLayer::Drawing::Circle:
        return circle;
    case AreasLayer::Drawing::Path:
        break;
    }
    return path;
}

} // namespace

AreasLayer::AreasLayer(PageScriptBatcher& page, FenceDialogs dialogs, QObject* parent)
    : QObject(parent), page_(page), dialogs_(std::move(dialogs)) {}

std::vector<PageCommand> AreasLayer::pageCommands() {
    namespace C = PageCommands;
    return {
        C::areaAdded([this](const QString& text) { drawingFinished(Drawing::Area, text); }),
        C::circleAdded([this](const QString& text) { drawingFinished(Drawing::Circle, text); }),
        C::pathAdded([this](const QString& text) { drawingFinished(Drawing::Path, text); }),
        C::areaAddCancelled([this] { emit drawingEnded(Drawing::Area); }),
        C::areaColor([this](const QColor& colour) {
            colour_ = colour;
            emit colourChanged(colour);
        }),
        C::areaEdited([this](const QString& id, const QString& text) {
            UpdateFenceAlertGeometry(id, TextToPolygon(text));
        }),
    };
}

void AreasLayer::redraw() {
    PageScriptBatch batch(page_);
    for (const Row& row : std::vector<Row>(rows_))
        if (row.shown)
            ShowFenceAlertArea(row.id);
}

void AreasLayer::clear() {
    rows_.clear();
    emit rowsChanged();
}

AreasLayer::Row* AreasLayer::rowById(const QString& id) {
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [&id](const Row& r) { return r.id == id; });
    return it == rows_.end() ? nullptr : &*it;
}

bool AreasLayer::LoadFenceAlerts(bool redraw) {
    std::set<QString> shown;
    for (const Row& row : rows_)
        if (row.shown)
            shown.insert(row.id);
    rows_.clear();
    ws::ArrayOfTFenceAlert alerts;
    const bool ok = TGPSWS().SearchFenceAlerts(alerts);
    for (const ws::TFenceAlert& a : alerts)
        rows_.push_back(
            Row{a.Id, shown.count(a.Id) > 0, a.Active, a.Name_, a.OnEnterEvent, a.OnExitEvent});
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    emit rowsChanged();
    if (redraw)
        this->redraw();
    return ok;
}

void AreasLayer::ShowFenceAlertArea(const QString& id) {
    ws::TFenceAlert alert;
    if (!TGPSWS().GetFenceAlert(id, alert))
        return;
    const ws::TPolygon fence = alert.Fence.value_or(ws::TPolygon{});
    colour_ = ColorFromStored(fence.Color);
    emit colourChanged(colour_);
    page_.run(PageCalls::defaultColorsAreas(colour_));
    page_.run(PageCalls::loadArea(id, PolygonToText(fence), PolygonKindLetter(fence.Type_)));
}

bool AreasLayer::UpdateFenceAlertGeometry(const QString& id, const ws::TPolygon& polygon) {
    ws::TFenceAlert alert;
    if (!TGPSWS().GetFenceAlert(id, alert))
        return false;
    ws::TPolygon fence = alert.Fence.value_or(ws::TPolygon{});
    fence.Points.clear();
    for (const ws::TPoint& p : polygon.Points) {
        ws::TPoint point;
        point.Latitude = p.Latitude;
        point.Longitude = p.Longitude;
        fence.Points.push_back(point);
    }
    alert.Fence = std::move(fence);
    return TGPSWS().UpdateFenceAlert(alert);
}

void AreasLayer::toggleShown(const QString& id) {
    Row* row = rowById(id);
    if (!row)
        return;
    row->shown = !row->shown;
    const bool shown = row->shown;
    emit rowsChanged();
    if (shown)
        ShowFenceAlertArea(id);
    else
        page_.run(PageCalls::removeArea(id));
}

void AreasLayer::editAlert(const QString& id) {
    if (id.isEmpty() || !dialogs_.showEdit)
        return;
    ws::TFenceAlert alert;
    if (!TGPSWS().GetFenceAlert(id, alert))
        return;
    bool deleted = false;
    bool colourChanged = false;
    dialogs_.showEdit(alert, deleted, colourChanged);
    if (deleted || colourChanged) {
        page_.run(PageCalls::removeArea(id));
        const Row* row = rowById(id);
        if (!deleted && row && row->shown)
            ShowFenceAlertArea(id);
    }
    LoadFenceAlerts(false);
}

void AreasLayer::startDrawing(Drawing kind) {
    page_.run(PageCalls::defaultColorsAreas(colour_));
    page_.run(CallsOf(kind).start());
}

void AreasLayer::cancelDrawing(Drawing kind) {
    page_.run(CallsOf(kind).cancel());
}

void AreasLayer::setColour(const QColor& colour, bool drawingNow) {
    colour_ = colour;
    if (drawingNow)
        page_.run(PageCalls::defaultColorsAreas(colour_));
}

void AreasLayer::setEditMode(bool on) {
    page_.run(on ? PageCalls::enableEditAreaMode() : PageCalls::disableEditAreaMode());
}

void AreasLayer::panelHidden() {
    page_.run(PageCalls::removeAllAreas());
}

void AreasLayer::drawingFinished(Drawing kind, const QString& polygonText) {
    emit drawingEnded(kind);
    page_.run(CallsOf(kind).stop());
    if (polygonText.isEmpty())
        return;
    ws::TPolygon polygon = TextToPolygon(polygonText);
    polygon.Type_ = CallsOf(kind).type;
    QString alertId;
    if (dialogs_.showNew && dialogs_.showNew(polygon, colour_, alertId)) {
        LoadFenceAlerts(false);
        if (!alertId.isEmpty()) {
            for (Row& row : rows_)
                if (row.id == alertId)
                    row.shown = true;
            emit rowsChanged();
            ShowFenceAlertArea(alertId);
        }
    }
    page_.run(PageCalls::removeArea(QString::fromLatin1(kNewDrawingId)));
}

QString AreasLayer::ShownHint(bool shown) {
    return QString::fromUtf8(shown ? rsHide : rsShowOnMap);
}

QString AreasLayer::ActiveHint(const Row& row) {
    if (!row.active)
        return QString::fromUtf8(rsAlertDisabled);
    QString events;
    if (row.onEnter && row.onExit)
        events = QStringLiteral("al entrar y al salir.");
    else if (row.onEnter)
        events = QStringLiteral("al entrar.");
    else if (row.onExit)
        events = QStringLiteral("al salir.");
    return QString::fromUtf8(rsAlertEnabled) + QStringLiteral(": ") + events;
}
