/*
 * Keeps the rows of geofence alerts for the areas panel and drives the map page through
 * PageScriptBatcher calls. Every server call goes through FetchFenceAlerts, FetchFenceAlert or
 * StartFetch with a callback. The counters loadCount_, areaFetches_ and editFetches_ let only the
 * newest answer of each kind act. A finished drawing goes to dialogs_.showNew, then the list is
 * reloaded, then the new alert's area is fetched, and only then is the page's temporary drawing
 * removed. Row::shown is the one record of what is drawn, and it survives a reload through
 * shownAtLoad_.
 */
#include "mainwindow/AreasLayer.h"

#include "fleet/uFenceEditor.h"
#include "mainwindow/BackgroundFetch.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/uPolygonText.h"
#include "session/uResourceStrings.h"
#include "webservice/uGPSWS.h"

#include <algorithm>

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

// Path is the fallback: any kind other than Area or Circle gets the path calls and the PTRoute
// type.
const DrawingCalls& CallsOf(AreasLayer::Drawing kind) {
    // These function-local statics are built on the first call, so the references returned stay
    // valid afterwards.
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
            // A colour reported by the page becomes the colour for later drawings, and the panel
            // is told so it can show it.
            colour_ = colour;
            emit colourChanged(colour);
        }),
        C::areaEdited([this](const QString& id, const QString& text) {
            UpdateFenceAlertGeometry(id, TextToPolygon(text));
        }),
    };
}

// Only asks for each marked row's area; each one is drawn when its own fetch answers.
void AreasLayer::redraw() {
    for (const Row& row : rows_)
        if (row.shown)
            ShowFenceAlertArea(row.id);
}

// Only the rows are emptied; areas already on the page and fetches still under way are left as
// they are.
void AreasLayer::clear() {
    rows_.clear();
    emit rowsChanged();
}

void AreasLayer::forgetArea(const QString& id) {
    // Dropping the pending entry makes a late answer for this id fail the check in showArea, so an
    // area taken off the map is not drawn back.
    areaFetches_.erase(id);
    page_.run(PageCalls::removeArea(id));
}

AreasLayer::Row* AreasLayer::rowById(const QString& id) {
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [&id](const Row& r) { return r.id == id; });
    return it == rows_.end() ? nullptr : &*it;
}

// Always true: the outcome only arrives later through alertsLoaded.
bool AreasLayer::LoadFenceAlerts(bool redraw) {
    load(redraw, {});
    return true;
}

void AreasLayer::load(bool redraw, std::function<void()> then) {
    // The rows drawn before the first of overlapping loads stay marked.
    if (!loading_)
        shownAtLoad_.clear();
    for (const Row& row : rows_)
        if (row.shown)
            shownAtLoad_.insert(row.id);
    loading_ = true;
    // Redraw requests are combined: if any of the overlapping loads asked for a redraw, the newest
    // one's end redraws.
    redrawAfterLoad_ = redrawAfterLoad_ || redraw;
    if (then)
        afterLoad_.push_back(std::move(then));
    rows_.clear();
    emit rowsChanged();
    // Only the newest load's answer passes the check below. Callbacks queued by older loads still
    // run, because they wait in afterLoad_.
    const int load = ++loadCount_;
    FetchFenceAlerts(*this, [this, load](std::optional<ws::ArrayOfTFenceAlert> alerts) {
        if (load != loadCount_)
            return;
        loading_ = false;
        // A failed call gives an empty list, so the rows stay empty and alertsLoaded reports
        // false.
        for (const ws::TFenceAlert& a : alerts.value_or(ws::ArrayOfTFenceAlert{}))
            rows_.push_back(Row{a.Id, shownAtLoad_.count(a.Id) > 0, a.Active, a.Name_,
                                a.OnEnterEvent, a.OnExitEvent});
        // stable_sort keeps the server's order for names that compare equal under the user's
        // locale.
        std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
            return QString::localeAwareCompare(a.name, b.name) < 0;
        });
        emit rowsChanged();
        // Both flags are taken out before they are acted on, so a load started from inside a
        // callback begins with a fresh queue and flag.
        if (std::exchange(redrawAfterLoad_, false))
            this->redraw();
        for (const auto& next : std::exchange(afterLoad_, {}))
            next();
        emit alertsLoaded(alerts.has_value());
    });
}

void AreasLayer::ShowFenceAlertArea(const QString& id) {
    showArea(id, {});
}

void AreasLayer::showArea(const QString& id, std::function<void()> then) {
    // The map keeps only the newest number for each id. An older answer for the same id fails the
    // check, and so does an answer for an id dropped by forgetArea or panelHidden. Such an answer
    // draws nothing and emits no areaShown, but then still runs.
    const int fetch = ++areaFetchCount_;
    areaFetches_[id] = fetch;
    FetchFenceAlert(*this, id, [this, id, fetch, then](std::optional<ws::TFenceAlert> alert) {
        const auto it = areaFetches_.find(id);
        if (it != areaFetches_.end() && it->second == fetch) {
            areaFetches_.erase(it);
            if (alert) {
                // An alert without a fence is drawn from a default TPolygon.
                const ws::TPolygon fence = alert->Fence.value_or(ws::TPolygon{});
                // The drawn alert's stored colour becomes the current colour, so the colour for
                // new drawings follows the last area shown.
                colour_ = ColorFromStored(fence.Color);
                emit colourChanged(colour_);
                // Both page calls are sent within one PageScriptBatch scope, with the colour call
                // going before loadArea.
                PageScriptBatch batch(page_);
                page_.run(PageCalls::defaultColorsAreas(colour_));
                page_.run(
                    PageCalls::loadArea(id, PolygonToText(fence), PolygonKindLetter(fence.Type_)));
            }
            emit areaShown(id, alert.has_value());
        }
        // This runs even when the answer was dropped, so drawingFinished can always remove its
        // temporary drawing.
        if (then)
            then();
    });
}

void AreasLayer::UpdateFenceAlertGeometry(const QString& id, const ws::TPolygon& polygon) {
    // Fetches the stored alert afresh and replaces only its fence points, keeping its other
    // fields. The work reports false if either service call fails.
    StartFetch(
        *this,
        [id, polygon](TGPSWS& service) {
            ws::TFenceAlert alert;
            if (!service.GetFenceAlert(id, alert))
                return false;
            ws::TPolygon fence = alert.Fence.value_or(ws::TPolygon{});
            fence.Points.clear();
            // Only latitude and longitude are taken from the edited polygon; each point's other
            // fields keep their defaults.
            for (const ws::TPoint& p : polygon.Points) {
                ws::TPoint point;
                point.Latitude = p.Latitude;
                point.Longitude = p.Longitude;
                fence.Points.push_back(point);
            }
            alert.Fence = std::move(fence);
            return service.UpdateFenceAlert(alert);
        },
        [this, id](bool ok) { emit geometryStored(id, ok); });
}

void AreasLayer::toggleShown(const QString& id) {
    Row* row = rowById(id);
    if (!row)
        return;
    row->shown = !row->shown;
    // The new value is kept in a local so that nothing after the signal reads through the row
    // pointer.
    const bool shown = row->shown;
    emit rowsChanged();
    if (shown)
        ShowFenceAlertArea(id);
    else
        forgetArea(id); // an area still on its way is not drawn
}

void AreasLayer::editAlert(const QString& id) {
    if (id.isEmpty() || !dialogs_.showEdit)
        return;
    // A newer edit request makes older answers return without opening the editor, and a failed
    // fetch opens nothing.
    const int fetch = ++editFetches_;
    FetchFenceAlert(*this, id, [this, id, fetch](std::optional<ws::TFenceAlert> alert) {
        if (fetch != editFetches_ || !alert)
            return;
        bool deleted = false;
        bool colourChanged = false;
        dialogs_.showEdit(*alert, deleted, colourChanged);
        // The old drawing is taken off the map. It is drawn again only when the alert still exists
        // and its row is still marked shown, so it comes back in the new colour.
        if (deleted || colourChanged) {
            forgetArea(id);
            const Row* row = rowById(id);
            if (!deleted && row && row->shown)
                ShowFenceAlertArea(id);
        }
        // After the editor closes, the list is always reloaded, without a redraw.
        LoadFenceAlerts(false);
    });
}

void AreasLayer::startDrawing(Drawing kind) {
    // The colour goes first, so the drawing being started uses colour_.
    page_.run(PageCalls::defaultColorsAreas(colour_));
    page_.run(CallsOf(kind).start());
}

void AreasLayer::cancelDrawing(Drawing kind) {
    page_.run(CallsOf(kind).cancel());
}

// Without drawingNow the colour is only stored; the next startDrawing sends it.
void AreasLayer::setColour(const QColor& colour, bool drawingNow) {
    colour_ = colour;
    if (drawingNow)
        page_.run(PageCalls::defaultColorsAreas(colour_));
}

void AreasLayer::setEditMode(bool on) {
    page_.run(on ? PageCalls::enableEditAreaMode() : PageCalls::disableEditAreaMode());
}

void AreasLayer::panelHidden() {
    // Areas still on their way are not drawn either.
    areaFetches_.clear();
    page_.run(PageCalls::removeAllAreas());
}

void AreasLayer::drawingFinished(Drawing kind, const QString& polygonText) {
    // Emitted first, so the panel releases the button even when nothing gets stored.
    emit drawingEnded(kind);
    page_.run(CallsOf(kind).stop());
    if (polygonText.isEmpty())
        return;
    ws::TPolygon polygon = TextToPolygon(polygonText);
    // The type comes from the kind: Area gives PTArea, Path gives PTRoute and Circle gives
    // PTPoint.
    polygon.Type_ = CallsOf(kind).type;
    QString alertId;
    // The page's own drawing goes last, once the stored one is drawn.
    const auto removeDrawing = [this] {
        page_.run(PageCalls::removeArea(QString::fromLatin1(kNewDrawingId)));
    };
    // With no dialog, or when the user does not store the shape, the page's drawing is removed at
    // once.
    if (!dialogs_.showNew || !dialogs_.showNew(polygon, colour_, alertId)) {
        removeDrawing();
        return;
    }
    // The temporary drawing is handed to showArea as its callback, so it stays on the page until
    // the stored alert's answer has come. If no id came back, it is removed right after the
    // reload.
    load(false, [this, alertId, removeDrawing] {
        if (alertId.isEmpty()) {
            removeDrawing();
            return;
        }
        // Every row with the new id is marked, so the redraw inside showArea has a row to match.
        for (Row& row : rows_)
            if (row.id == alertId)
                row.shown = true;
        emit rowsChanged();
        showArea(alertId, removeDrawing);
    });
}

QString AreasLayer::ShownHint(bool shown) {
    return QString::fromUtf8(shown ? rsHide : rsShowOnMap);
}

QString AreasLayer::ActiveHint(const Row& row) {
    if (!row.active)
        return QString::fromUtf8(rsAlertDisabled);
    QString events;
    // With neither event set, events stays empty and the hint ends in ": ".
    if (row.onEnter && row.onExit)
        events = QStringLiteral("al entrar y al salir.");
    else if (row.onEnter)
        events = QStringLiteral("al entrar.");
    else if (row.onExit)
        events = QStringLiteral("al salir.");
    return QString::fromUtf8(rsAlertEnabled) + QStringLiteral(": ") + events;
}
