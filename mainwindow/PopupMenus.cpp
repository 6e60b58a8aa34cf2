/*
 * Builds the map's popup menus (on a map point, a place, the selected vehicle, a voice note, or
 * several items under one click) as plain PopupEntry trees from the places and vehicles layers'
 * state, and hands them to a presenter that shows them as Qt menus. The page commands pass click
 * coordinates to the show methods; each builds a menu and opens it only when one could be built
 * and a presenter is set. Entries carry closures that capture what they need when the menu is
 * built: a point, a place id, a copy of a task. The two ends of a route stay in route_ across
 * popups until both are set, and then the route link opens. MenuPopupPresenter turns the tree into
 * a menu that deletes itself, finds the chosen Item entry through the action's data, and runs its
 * closure after the menu has closed.
 */
#include "mainwindow/PopupMenus.h"

#include "mainwindow/IMapPage.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/PageText.h"
#include "mainwindow/PlacesLayer.h"
#include "mainwindow/VehiclesLayer.h"
#include "mainwindow/uMainWindowState.h"
#include "mainwindow/uPlaces.h"
#include "session/uCommonFunctions.h"
#include "session/uCommonMenuFunctions.h"
#include "session/uResourceStrings.h"
#include "webservice/uGPSWS.h"
#include "webservice/uTimeZoneRule.h"

#include <QAction>
#include <QCursor>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace ws = WebServiceGPS;
using UP = ws::UserPrivilege;
using Kind = PopupEntry::Kind;

namespace {

// The map service the point and route links open.
const QLatin1String kMapService("https://maps.google.com");

// The captions are UTF-8 literals; item and title convert them with fromUtf8, so the accented
// letters keep their form in the menu.
const char kAddPlaceHere[] = "Añadir lugar en este punto";
const char kRouteFromHere[] = "Google maps: Ruta desde aquí";
const char kRouteToHere[] = "Google maps: Ruta hasta aquí";
const char kShowThisPoint[] = "Google maps: Mostrar este punto";
const char kZoomHere[] = "Hacer zoom aquí";
const char kSearchAddress[] = "Buscar dirección";
const char kEditPlace[] = "Editar información de lugar";
const char kAddTask[] = "Añadir nueva tarea";
const char kPendingTasks[] = "Lista de tareas pendientes:";
const char kUnassigned[] = "Sin asignar";
const char kSendMessage[] = "Enviar mensaje";
const char kEditMessageMenu[] = "Configurar mensajes predefinidos del vehículo";
const char kMessagesFrom[] = "Últimos mensajes recibidos del vehículo";
const char kMessagesTo[] = "Últimos mensajes enviados al vehículo";
const char kReadsToday[] = "Lecturas GPS de hoy";
const char kOpenReadSearch[] = "Abrir buscador de lecturas";
const char kVoiceNote[] = "Nota de voz ";
const char kPlay[] = "Reproducir";
const char kChooseItem[] = "Seleccione un elemento";
const char kRecalculating[] = "Recalculando Posiciones.";

// The picture column of the several-items popup is wider: it shows vehicle icons.
constexpr int kWideSideStrip = 40;

// A title carries only a caption; addEntries shows it as a separator with text.
PopupEntry title(const QString& text) {
    PopupEntry e;
    e.kind = Kind::Title;
    e.caption = text;
    return e;
}

PopupEntry separator() {
    PopupEntry e;
    e.kind = Kind::Separator;
    return e;
}

// caption is read as UTF-8; picture is a file path, empty for no picture; run is what the entry
// does when chosen.
PopupEntry item(const char* caption, const QString& picture, std::function<void()> run,
                bool enabled = true) {
    PopupEntry e;
    e.caption = QString::fromUtf8(caption);
    e.picture = picture;
    e.run = std::move(run);
    e.enabled = enabled;
    return e;
}

// Joins the icons folder and the file name as they stand, without checking that the file exists;
// iconIfPresent makes that check.
QString icon(const char* file) {
    return GetIconsFolder() + QLatin1String(file);
}

// A picture that the entry shows only when its file is there.
QString iconIfPresent(const QString& path) {
    // An empty path gives an empty result without touching the file system.
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

} // namespace

// ---------------------------------------------------------------------------
// Plain helpers

QStringList DescribePopup(const PopupMenu& menu) {
    // Writes a text outline with one line per entry, each child indented two spaces more than its
    // parent; for example, a disabled submenu "Mover" with picture /i/car.png gives "Mover
    // [car.png] > (off)". The std::function lets the lambda call itself.
    QStringList lines;
    const std::function<void(const std::vector<PopupEntry>&, const QString&)> describe =
        [&](const std::vector<PopupEntry>& entries, const QString& indent) {
            for (const PopupEntry& e : entries) {
                QString line = indent;
                switch (e.kind) {
                case Kind::Title:
                    line += QStringLiteral("== ") + e.caption;
                    break;
                case Kind::Separator:
                    line += QStringLiteral("--");
                    break;
                case Kind::Item:
                case Kind::Submenu:
                    line += e.caption;
                    if (!e.picture.isEmpty())
                        line += QStringLiteral(" [") + QFileInfo(e.picture).fileName() +
                                QLatin1Char(']');
                    if (e.kind == Kind::Submenu)
                        line += QStringLiteral(" >");
                    if (!e.enabled)
                        line += QStringLiteral(" (off)");
                    if (!e.hint.isEmpty())
                        line += QStringLiteral(" ~ ") + e.hint;
                    break;
                }
                lines << line;
                // Recurses for every kind; an entry with no children adds no lines.
                describe(e.children, indent + QStringLiteral("  "));
            }
        };
    describe(menu.entries, QString());
    return lines;
}

std::vector<PopupItem> ParsePopupItems(const QString& items) {
    std::vector<PopupItem> out;
    // Parts are separated by '|' and empty parts are skipped, so "m42|d7||1234ABC" gives a voice
    // note with key "42", place 7 and vehicle "1234ABC".
    for (const QString& part : items.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        PopupItem it;
        // front() always has a character because SkipEmptyParts drops empty parts.
        const QChar first = part.front();
        if (first == QLatin1Char('m')) {
            it.kind = PopupItem::Kind::VoiceNote;
            it.key = part.mid(1);
        } else if (first == QLatin1Char('d')) {
            bool ok = false;
            it.kind = PopupItem::Kind::Place;
            it.placeId = part.mid(1).toInt(&ok);
            // A 'd' part whose rest is not a number, such as "dx", adds no item.
            if (!ok)
                continue;
        } else {
            it.kind = PopupItem::Kind::Vehicle;
            it.key = part;
        }
        out.push_back(std::move(it));
    }
    return out;
}

bool RouteEnds::complete() const {
    // A zero in any of the four coordinates counts as an end that is not set.
    return from_.lat != 0 && from_.lon != 0 && to_.lat != 0 && to_.lon != 0;
}

QString RouteEnds::link() const {
    // The coordinates are narrowed to float for RouteLink.
    return RouteLink(float(from_.lat), float(from_.lon), float(to_.lat), float(to_.lon));
}

QString PointLink(double lat, double lon) {
    // The query is "lat, lon " with a trailing space, each number written by FormatPageNumber.
    return kMapService + QStringLiteral("/?q=") + FormatPageNumber(lat) + QStringLiteral(", ") +
           FormatPageNumber(lon) + QLatin1Char(' ');
}

// ---------------------------------------------------------------------------
// The layer

PopupMenusLayer::PopupMenusLayer(PageScriptBatcher& page, PlacesLayer& places,
                                 VehiclesLayer& vehicles, QObject* parent)
    : QObject(parent), page_(page), places_(places), vehicles_(vehicles) {}

// Each page command forwards to a show method; x and y are page coordinates, which the presenter
// maps to screen coordinates.
std::vector<PageCommand> PopupMenusLayer::pageCommands() {
    return {
        PageCommands::mapPopup(
            [this](int x, int y, double lat, double lon) { showMapMenu(x, y, lat, lon); }),
        PageCommands::popupDestination(
            [this](int x, int y, int id) { showDestinationMenu(QPoint(x, y), id); }),
        PageCommands::popupMulti(
            [this](int x, int y, const QString& items) { showMultipleItemsMenu(x, y, items); }),
        PageCommands::popupVoice(
            [this](int x, int y, const QString& mediaId) { showVoiceNoteMenu(x, y, mediaId); }),
    };
}

void PopupMenusLayer::clear() {
    // Forgets any route end already set, so a half-chosen route cannot complete after the layer is
    // cleared.
    route_.clear();
}

void PopupMenusLayer::setVoiceNotes(VoiceNoteLookup find, VoicePlayer play) {
    findVoice_ = std::move(find);
    playVoice_ = std::move(play);
}

void PopupMenusLayer::setLastPopupPoint(double lat, double lon) {
    popupLat_ = lat;
    popupLon_ = lon;
}

void PopupMenusLayer::OpenGoogleRoute() {
    // Runs only when both ends are set; until then, each route choice just places its marker.
    if (!route_.complete())
        return;
    page_.run(PageCalls::clearRouteCalc());
    const QString link = route_.link();
    // The ends are cleared whether or not the browser opens.
    route_.clear();
    // Without an opener no link opens, but the ends were already cleared and the page's route
    // calculation reset.
    if (openLink_)
        openLink_(link);
}

// Adds three entries. With known false (a vehicle with no last position) the entries still show
// and are enabled, but do nothing when chosen. Choosing "to here" on place A and later "from here"
// on map point B completes the route on the second choice and opens B to A.
void PopupMenusLayer::addRouteEntries(std::vector<PopupEntry>& entries, double lat, double lon,
                                      const QString& picture, bool known) {
    entries.push_back(item(kRouteFromHere, picture, [this, lat, lon, known] {
        if (!known)
            return;
        route_.setStart(lat, lon);
        // The marker calls take longitude before latitude.
        page_.run(PageCalls::moveRouteFromMarker(route_.startLon(), route_.startLat()));
        OpenGoogleRoute();
    }));
    entries.push_back(item(kRouteToHere, picture, [this, lat, lon, known] {
        if (!known)
            return;
        route_.setEnd(lat, lon);
        page_.run(PageCalls::moveRouteToMarker(route_.endLon(), route_.endLat()));
        OpenGoogleRoute();
    }));
    entries.push_back(item(kShowThisPoint, picture, [this, lat, lon, known] {
        if (known && openLink_)
            openLink_(PointLink(lat, lon));
    }));
}

// Lists pending tasks either for one place (their destination id equals placeId) or for one plate
// (their Plate equals plate). When no task matches, not even the title is added.
void PopupMenusLayer::addTaskEntries(std::vector<PopupEntry>& entries, bool forPlace, int placeId,
                                     const QString& plate) {
    const ws::ArrayOfRoute& tasks = places_.pendingTasks();
    const auto belongs = [&](const ws::Route& t) {
        return forPlace ? t.destination_ && t.destination_->Id == placeId : t.Plate == plate;
    };
    if (std::none_of(tasks.begin(), tasks.end(), belongs))
        return;
    entries.push_back(title(QString::fromUtf8(kPendingTasks)));
    bool first = true;
    // Walks pendingTasks from last to first; the i-- > 0 form handles an empty list with an
    // unsigned index.
    for (size_t i = tasks.size(); i-- > 0;) {
        const ws::Route& task = tasks[i];
        if (!belongs(task))
            continue;
        // Separators stand between the task entries, none after the last.
        if (!first)
            entries.push_back(separator());
        first = false;
        PopupEntry e;
        QString what;
        if (forPlace) {
            // An unassigned task shows "Sin asignar" and a yellow flag; an assigned one shows its
            // plate and a green flag.
            what = task.Plate.isEmpty() ? QString::fromUtf8(kUnassigned) : task.Plate;
            e.picture = icon(task.Plate.isEmpty() ? "flag_yellow_24.bmp" : "flag_green_24.bmp");
        } else {
            what = task.destination_ ? task.destination_->Description : QString();
            e.picture = icon("flag_green_24.bmp");
        }
        e.caption = TaskMenuDate(task) + QStringLiteral(" - ") + what;
        e.hint = TaskMenuHint(task.Description);
        // The entry edits a copy of the task as it was listed.
        e.run = [this, task] { places_.EditTask(task); };
        entries.push_back(std::move(e));
    }
}

// lat and lon are copied from the last popup point into the closures, so a later popup does not
// change them. The "move place here" entries, in contrast, read popupLat_ and popupLon_ when
// chosen.
PopupMenu PopupMenusLayer::BuildMapMenu() {
    PopupMenu menu;
    auto& m = menu.entries;
    const double lat = popupLat_, lon = popupLon_;
    m.push_back(item(kAddPlaceHere, icon("gps_lugar_16.bmp"), [this, lat, lon] {
        places_.clearSelectedPlace();
        places_.CreateDestinationAt(lat, lon);
    }));
    m.push_back(separator());

    PopupEntry plates;
    plates.kind = Kind::Submenu;
    plates.caption = QString::fromUtf8(rsMovePlateHere);
    for (const ws::PlateInfo& vehicle : vehicles_.plates()) {
        PopupEntry e;
        e.caption = vehicle.Plate;
        e.picture = vehicles_.GetPlateIconFile(vehicle.Plate);
        e.run = [this, plate = vehicle.Plate] { movePlateHere(plate); };
        plates.children.push_back(std::move(e));
    }
    // A submenu with no children stays in the menu but is disabled.
    plates.enabled = !plates.children.empty();
    m.push_back(std::move(plates));

    PopupEntry placesMenu;
    placesMenu.kind = Kind::Submenu;
    placesMenu.caption = QString::fromUtf8(rsMovePlaceHere);
    for (const ws::Destination& place : places_.places()) {
        PopupEntry e;
        e.caption = place.Description;
        e.tag = place.Id;
        e.run = [this, id = place.Id] { places_.MoveDestinationHere(id, popupLat_, popupLon_); };
        placesMenu.children.push_back(std::move(e));
    }
    placesMenu.enabled = !placesMenu.children.empty();
    m.push_back(std::move(placesMenu));
    m.push_back(separator());

    // The route entries of the map popup take the point where it opened.
    addRouteEntries(m, lat, lon, QString(), true);
    m.push_back(separator());
    m.push_back(item(kZoomHere, icon("zoom_in_16.bmp"),
                     [this, lat, lon] { page_.run(PageCalls::jumpTo(lon, lat, 14)); }));
    m.push_back(separator());
    m.push_back(item(kSearchAddress, icon("tb_search_address_16.png"), [this] {
        // Without runAction_, the entry does nothing.
        if (runAction_)
            runAction_(MainAction::SearchLocation);
    }));
    return menu;
}

std::optional<PopupMenu> PopupMenusLayer::BuildDestinationMenu(int placeId) {
    // Selecting first makes an unknown id yield no menu at all.
    if (!places_.SelectDestinationById(placeId))
        return std::nullopt;
    // A copy, because selectedPlace points into the places list, and that pointer is only valid
    // until the next reload.
    const ws::Destination place = *places_.selectedPlace();
    PopupMenu menu;
    auto& m = menu.entries;
    m.push_back(title(place.Description));
    // The window's action edits the selected place; the entry makes sure it
    // is this one.
    PopupEntry edit = item(
        kEditPlace, icon("gps_lugar_16.bmp"),
        [this, id = place.Id] {
            // The place is selected again when the entry runs, because another popup may have
            // changed the selection since this menu was built.
            if (places_.SelectDestinationById(id) && runAction_)
                runAction_(MainAction::EditDestination);
        },
        HasPrivilege(UP::UPAddDestination));
    edit.tag = place.Id;
    m.push_back(std::move(edit));
    m.push_back(separator());
    PopupEntry task = item(
        kAddTask, icon("add2_16.bmp"),
        [this, id = place.Id] {
            if (places_.SelectDestinationById(id))
                places_.NewTaskAtSelectedDestination();
        },
        HasPrivilege(UP::UPAddTask));
    task.tag = place.Id;
    m.push_back(std::move(task));
    m.push_back(separator());
    addRouteEntries(m, place.Latitude, place.Longitude, icon("transparent_destination.bmp"), true);
    m.push_back(separator());
    m.push_back(item(kZoomHere, icon("zoom_in_16.bmp"),
                     [this, lat = place.Latitude, lon = place.Longitude] {
                         places_.JumpToPoint(true, lon, lat);
                     }));
    // Adds the tasks whose destination is this place.
    addTaskEntries(m, true, place.Id, QString());
    return menu;
}

PopupMenu PopupMenusLayer::BuildVehicleMenu() {
    // With no plate selected, the title is empty, and the reads entries and task entries are off
    // or left out.
    const QString plate = vehicles_.selectedPlate();
    const bool selected = !plate.isEmpty();
    const auto action = [this](MainAction a) {
        return [this, a] {
            if (runAction_)
                runAction_(a);
        };
    };
    PopupMenu menu;
    auto& m = menu.entries;
    m.push_back(title(plate));
    // The message entries show when no messaging_ check is set or when it answers true; privileges
    // alone decide whether they are enabled.
    if (!messaging_ || messaging_()) {
        m.push_back(item(kSendMessage, icon("mail_forward_16.bmp"), action(MainAction::SendMessage),
                         HasPrivilege(UP::UPSendMessages)));
        m.push_back(item(kEditMessageMenu, icon("text_code_16.bmp"), action(MainAction::EditMenu),
                         HasPrivilege(UP::UPConfigureMessageList)));
        m.push_back(item(kMessagesFrom, icon("import1_16.bmp"),
                         action(MainAction::ShowMessagesFrom), HasPrivilege(UP::UPViewMessages)));
        m.push_back(item(kMessagesTo, icon("export2_16.bmp"), action(MainAction::ShowMessagesTo),
                         HasPrivilege(UP::UPViewMessages)));
    }
    m.push_back(item(kReadsToday, icon("clock_16.bmp"), action(MainAction::SearchPositionsLast24H),
                     selected));
    m.push_back(item(kOpenReadSearch, icon("fecha_desde_hasta_16.bmp"),
                     action(MainAction::OpenSearchWindow), selected));
    m.push_back(separator());
    const ws::msgGps* last = FindLastPosition(vehicles_.lastPositions(), plate);
    // With no last position the route entries get zeros and known false, so they do nothing.
    addRouteEntries(m, last ? last->Latitude : 0, last ? last->Longitude : 0,
                    icon("transparent_destination.bmp"), last != nullptr);
    m.push_back(separator());
    m.push_back(
        item(kZoomHere, icon("zoom_in_16.bmp"), [this, plate] { vehicles_.CenterOnPlate(plate); }));
    // Only with a plate: an empty plate would match the tasks whose Plate is empty, which are the
    // unassigned ones.
    if (selected)
        addTaskEntries(m, false, 0, plate);
    return menu;
}

QString PopupMenusLayer::voiceNoteCaption(const QDateTime& created) const {
    // The date is written in the current locale's short format.
    return QString::fromUtf8(kVoiceNote) + QLocale().toString(created, QLocale::ShortFormat);
}

std::optional<PopupMenu> PopupMenusLayer::BuildVoiceNoteMenu(const QString& mediaId) {
    // No lookup function, or a media id it does not know, gives no menu.
    const std::optional<QDateTime> created = findVoice_ ? findVoice_(mediaId) : std::nullopt;
    if (!created)
        return std::nullopt;
    PopupMenu menu;
    menu.entries.push_back(title(voiceNoteCaption(*created)));
    menu.entries.push_back(separator());
    menu.entries.push_back(item(kPlay, icon("microphone2.bmp"), [this, mediaId] {
        if (playVoice_)
            playVoice_(mediaId);
    }));
    return menu;
}

std::optional<PopupMenu> PopupMenusLayer::BuildMultipleItemsMenu(const QString& items) {
    // sideStrip widens the picture column for vehicle icons; counts is built once, for all places,
    // with the selected plate.
    PopupMenu menu;
    menu.sideStrip = kWideSideStrip;
    const TaskCountIndex counts(places_.pendingTasks(), vehicles_.selectedPlate());
    for (const PopupItem& it : ParsePopupItems(items)) {
        PopupEntry e;
        switch (it.kind) {
        case PopupItem::Kind::VoiceNote: {
            const auto created = findVoice_ ? findVoice_(it.key) : std::nullopt;
            // A voice note that is not loaded has nothing to play: no entry.
            if (!created)
                continue;
            e.id = it.key;
            e.caption = voiceNoteCaption(*created);
            e.picture = iconIfPresent(icon("microphone2.bmp"));
            e.run = [this, id = it.key] {
                // The note is looked up again when chosen, so nothing plays if it is no longer
                // found.
                if (findVoice_ && findVoice_(id) && playVoice_)
                    playVoice_(id);
            };
            break;
        }
        case PopupItem::Kind::Place: {
            const ws::Destination* place = FindDestinationById(places_.places(), it.placeId);
            if (!place)
                continue;
            e.tag = place->Id;
            e.caption = place->Description;
            // The picture is chosen from this place's task count.
            e.picture = iconIfPresent(GetIconsFolder() + PlaceMenuPicture(counts.at(place->Id)));
            // No point is passed, so the place's own menu opens at the cursor.
            e.run = [this, id = place->Id] { showDestinationMenu(std::nullopt, id); };
            break;
        }
        case PopupItem::Kind::Vehicle:
            e.caption = it.key;
            e.picture = iconIfPresent(vehicles_.GetPlateIconFile(it.key));
            e.run = [this, plate = it.key] {
                vehicles_.SelectPlate(plate, false);
                showVehicleMenu(std::nullopt);
            };
            break;
        }
        menu.entries.push_back(std::move(e));
    }
    // When every item was dropped, no menu opens; the title is only added once at least one entry
    // is left.
    if (menu.entries.empty())
        return std::nullopt;
    menu.entries.insert(menu.entries.begin(), title(QString::fromUtf8(kChooseItem)));
    return menu;
}

void PopupMenusLayer::open(const std::optional<PopupMenu>& menu, std::optional<QPoint> at) {
    // Nothing opens without a presenter.
    if (menu && presenter_)
        presenter_->open(*menu, at);
}

void PopupMenusLayer::showMapMenu(int x, int y, double lat, double lon) {
    setLastPopupPoint(lat, lon);
    open(BuildMapMenu(), QPoint(x, y));
}

void PopupMenusLayer::showDestinationMenu(std::optional<QPoint> at, int placeId) {
    open(BuildDestinationMenu(placeId), at);
}

void PopupMenusLayer::showVehicleMenu(std::optional<QPoint> at) {
    open(BuildVehicleMenu(), at);
}

void PopupMenusLayer::showVoiceNoteMenu(int x, int y, const QString& mediaId) {
    open(BuildVoiceNoteMenu(mediaId), QPoint(x, y));
}

void PopupMenusLayer::showMultipleItemsMenu(int x, int y, const QString& items) {
    open(BuildMultipleItemsMenu(items), QPoint(x, y));
}

void PopupMenusLayer::movePlateHere(const QString& plate) {
    // The guard sends idle if anything before dismiss throws, so busy is not left on.
    emit busy(QString::fromUtf8(kRecalculating));
    auto done = qScopeGuard([this] { emit idle(); });
    if (manualRead_)
        manualRead_(plate, popupLat_, popupLon_);
    // Busy until the positions are drawn again.
    connect(
        &vehicles_, &VehiclesLayer::lastPositionsLoaded, this, [this] { emit idle(); },
        Qt::SingleShotConnection);
    done.dismiss();
    vehicles_.LoadLastPositions(QString());
}

// ---------------------------------------------------------------------------
// Showing a menu

namespace {

// Entries that show the same picture (a fleet's vehicles share a few icons)
// share one icon, read once.
using IconCache = QHash<QString, QIcon>;

// Flattens the tree into menu actions. byIndex collects only Item entries, and each action's data
// is that entry's index in byIndex. The pointers point into entries, so they stay valid while the
// PopupMenu they belong to lives.
void addEntries(QMenu& menu, const std::vector<PopupEntry>& entries,
                std::vector<const PopupEntry*>& byIndex, IconCache& icons) {
    for (const PopupEntry& e : entries) {
        QAction* action = nullptr;
        switch (e.kind) {
        case Kind::Title:
            // A title is a separator whose hint is drawn bold.
            action = menu.addSeparator();
            action->setText(e.caption);
            action->setStatusTip(e.caption);
            // Titles and separators skip the enabled state and the picture.
            continue;
        case Kind::Separator:
            menu.addSeparator();
            continue;
        case Kind::Submenu: {
            auto* sub = new THintMenu(e.caption, &menu);
            addEntries(*sub, e.children, byIndex, icons);
            // The submenu's parent is menu, so it is deleted along with it.
            action = menu.addMenu(sub);
            break;
        }
        case Kind::Item:
            action = menu.addAction(e.caption);
            action->setStatusTip(e.hint);
            action->setData(int(byIndex.size()));
            byIndex.push_back(&e);
            break;
        }
        action->setEnabled(e.enabled);
        if (!e.picture.isEmpty()) {
            auto icon = icons.constFind(e.picture);
            if (icon == icons.cend()) {
                // A failed load is stored as a null icon, so the same missing file is not read
                // again in this menu.
                const QPixmap picture(e.picture); // a missing file shows no picture
                icon = icons.insert(e.picture, picture.isNull() ? QIcon() : QIcon(picture));
            }
            if (!icon->isNull())
                action->setIcon(*icon);
        }
    }
}

} // namespace

// Copies the popup into shared storage that the triggered handler holds. That keeps byIndex's
// pointers and the entries' closures alive until the menu is deleted.
void MenuPopupPresenter::open(const PopupMenu& popup, std::optional<QPoint> pagePoint) {
    // The menu shows without a loop of its own; it goes once it has closed.
    auto* menu = new THintMenu(parent_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setSeparatorsCollapsible(false);
    // The entries (and what they run) live as long as the menu.
    auto entries = std::make_shared<PopupMenu>(popup);
    auto byIndex = std::make_shared<std::vector<const PopupEntry*>>();
    IconCache icons;
    addEntries(*menu, entries->entries, *byIndex, icons);
    const int strip = MenuSideStripWidth;
    // MenuSideStripWidth is a shared setting; it takes this menu's width while the menu shows and
    // goes back to its old value on aboutToHide.
    MenuSideStripWidth = entries->sideStrip;
    QObject::connect(menu, &QMenu::aboutToHide, menu, [strip] { MenuSideStripWidth = strip; });
    // byIndex is shared by the whole tree, so an index stored on a submenu's action reaches its
    // entry through this handler too.
    QObject::connect(menu, &QMenu::triggered, menu, [entries, byIndex](QAction* chosen) {
        // Actions without data, such as titles, are not entries to run.
        if (!chosen->data().isValid())
            return;
        const PopupEntry* entry = byIndex->at(size_t(chosen->data().toInt()));
        // Run once the menu has closed: the entry may open another one.
        QTimer::singleShot(0, [entries, run = entry->run] {
            if (run)
                run();
        });
    });
    // Maps the page point to screen coordinates; with no point, the menu opens at the cursor.
    menu->popup(pagePoint ? page_.toGlobal(*pagePoint) : QCursor::pos());
}
