/*
 * Keeps the map's places and pending tasks, fetches them from the GPS service away from the
 * window, draws them on the page in one batch and opens the place and task dialogs whose commits
 * make service calls. Loads run one at a time: LoadPlaces marks a load, loadOnce fetches or reuses
 * the list, placesTaken fetches pending tasks and draws, and loadEnded starts a queued repeat or
 * ends the busy state. Place moves also run one at a time, with later ones waiting in a list. Each
 * dialog waits for its design read, and a newer request made during that read replaces the waiting
 * one.
 */
#include "mainwindow/PlacesLayer.h"

#include "mainwindow/BackgroundFetch.h"
#include "mainwindow/MainWindowMessages.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PageScriptBatcher.h"
#include "mainwindow/uMainWindowState.h"
#include "mainwindow/uPlaces.h"
#include "reports/vDestination.h"
#include "session/IDialogs.h"
#include "session/uCommonFunctions.h"
#include "session/uMessaging.h"
#include "session/uResourceStrings.h"
#include "webservice/uGPSWS.h"
#include "webservice/uTimeZoneRule.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace ws = WebServiceGPS;

namespace {

using ServiceCall = std::function<bool(TGPSWS& service)>;

// A dialog's commit: the call its result asks for, made away from the window
// (the dialog closes once it succeeded); a result that asks for none closes
// the dialog at once. callFor runs when the button is pressed, so the call
// carries the object as the user left it.
PlaceDialogCommit CommitByResult(std::function<ServiceCall(int result)> callFor) {
    // The commit gets the pressed result, the dialog the call is tied to and ended; an empty
    // ServiceCall means nothing to send.
    return [callFor = std::move(callFor)](int result, QObject& dialog,
                                          std::function<void(bool)> ended) {
        ServiceCall call = callFor(result);
        if (call)
            StartFetch(dialog, std::move(call), std::move(ended));
        else
            ended(true);
    };
}

} // namespace

PlacesLayer::PlacesLayer(PageScriptBatcher& page, LinkOpener openLink, QObject* parent)
    : QObject(parent), page_(page), openLink_(std::move(openLink)) {}

// Clicking a place asks whether to pick it; editing opens a dialog only for an id among the loaded
// places.
std::vector<PageCommand> PlacesLayer::pageCommands() {
    return {
        PageCommands::destinationClick([this](int id) { pickPlace(id); }),
        PageCommands::createDestination([this](double lat, double lon) {
            selectedPlaceId_.reset();
            CreateDestinationAt(lat, lon);
        }),
        PageCommands::editDestination([this](int id) {
            if (SelectDestinationById(id))
                EditDestination(id);
        }),
    };
}

// Returns true for the three messages handled here, false for any other; for route calculation
// wParam is the start id and lParam the end id.
bool PlacesLayer::windowMessage(qev::MessageId message, qev::WParam wParam, qev::LParam lParam) {
    switch (message) {
    case WM_RELOADDESTINATIONS:
        LoadPlaces(true);
        return true;
    case WM_GOTODESTINATION:
        goToDestination(int(wParam));
        return true;
    case WM_CALCROUTE:
        calcRoute(int(wParam), int(lParam));
        return true;
    default:
        return false;
    }
}

// Either may be left unset: the plate is then empty and the plate list has no entries.
void PlacesLayer::setVehicleSource(std::function<QString()> selectedPlate,
                                   std::function<QStringList()> plates) {
    selectedPlate_ = std::move(selectedPlate);
    plates_ = std::move(plates);
}

QString PlacesLayer::selectedPlate() const {
    return selectedPlate_ ? selectedPlate_() : QString();
}

QStringList PlacesLayer::platesForTasks() const {
    return plates_ ? plates_() : QStringList();
}

// ---------------------------------------------------------------------------
// Loading and drawing

bool PlacesLayer::LoadPlaces(bool reload) {
    // Asked for again while a load waits for the server (the window's events
    // go on meanwhile): done once more when that load ends.
    if (loading_) {
        // Several requests during one load fold into one repeat, and a single reload request among
        // them makes that repeat a reload.
        again_ = true;
        againReload_ = againReload_ || reload;
        return true;
    }
    // loading_ stays true across repeats, so busy(true) is emitted once per chain of loads.
    loading_ = true;
    emit busy(true);
    loadOnce(reload);
    return true;
}

void PlacesLayer::loadOnce(bool reload) {
    // Without reload the cached places_ are used as they are; only the pending tasks are searched
    // again.
    if (!reload) {
        placesTaken(false);
        return;
    }
    FetchAwayFromTheWindow<ws::ArrayOfDestination>(
        *this,
        [](TGPSWS& service) -> std::optional<ws::ArrayOfDestination> {
            ws::ArrayOfDestination places;
            if (!service.ListDestination(QString(), {}, places))
                return std::nullopt;
            return places;
        },
        [this](std::optional<ws::ArrayOfDestination> places) {
            // A failed list ends the load with ok false and keeps the previous places_.
            if (!places) {
                loadEnded(false);
                return;
            }
            places_ = std::move(*places);
            // A new list drops the selection; selectedPlace() returns null until a place is chosen
            // again.
            selectedPlaceId_.reset();
            placesTaken(true);
        });
}

void PlacesLayer::placesTaken(bool reloaded) {
    // With no places, or while picking a place, no task search runs and the icons use the
    // pendingTasks_ already held.
    if (places_.empty() || placeSelection_) {
        draw();
        loadEnded(true);
        return;
    }
    ws::SearchGPSFilter filter = SearchGPSFilterCreate();
    filter.TypeRoute_ = ws::TypeRoute::TypeRoutePending;
    FetchRoutes(*this, filter, [this, reloaded](std::optional<ws::ArrayOfRoute> tasks) {
        // A failed search leaves no task: the pictures then tell none.
        pendingTasks_ = tasks ? std::move(*tasks) : ws::ArrayOfRoute();
        // The task list is handed the tasks when the places were fetched
        // again or the user changed a task; not when a vehicle was chosen.
        if (reloaded || std::exchange(tasksEdited_, false))
            emit pendingTasksChanged();
        // Drawing after the search lets the icons count the tasks just found.
        draw();
        loadEnded(true);
    });
}

void PlacesLayer::loadEnded(bool ok) {
    // Only the last load of a chain emits placesLoaded, with that load's ok. Example: during load
    // A, LoadPlaces(false) then LoadPlaces(true) set one reload repeat; A's end starts it, and
    // placesLoaded fires once, after it.
    if (again_) {
        const bool nextReload = againReload_;
        again_ = againReload_ = false;
        loadOnce(nextReload);
        return;
    }
    loading_ = false;
    emit busy(false);
    emit placesLoaded(ok);
}

void PlacesLayer::redraw() {
    draw();
}

void PlacesLayer::draw() {
    // The batch sends the clear and every add as one script when draw returns, so the page shows
    // exactly places_.
    PageScriptBatch batch(page_);
    page_.run(PageCalls::clearDestinations());
    // Per-place counts of pending tasks for the selected plate pick each place's icon file.
    const TaskCountIndex counts(pendingTasks_, selectedPlate());
    const QString folder = PageFolder(GetIconsFolder());
    for (const ws::Destination& place : places_)
        page_.run(PageCalls::addDestination(
            place.Id, place.Longitude, place.Latitude, PlacePopupHtml(place),
            folder + PlaceIconFile(counts.at(place.Id)), place.Description));
}

// The page is not touched here; its markers stay until the next draw.
void PlacesLayer::clear() {
    places_.clear();
    pendingTasks_.clear();
    selectedPlaceId_.reset();
}

// ---------------------------------------------------------------------------
// Finders

const ws::Destination* PlacesLayer::selectedPlace() const {
    // Keeping an id rather than a pointer means a selection whose place is gone yields null
    // instead of a dangling pointer.
    return selectedPlaceId_ ? FindDestinationById(places_, *selectedPlaceId_) : nullptr;
}

// An unknown id leaves the selection as it was.
bool PlacesLayer::SelectDestinationById(int id) {
    if (!FindDestinationById(places_, id))
        return false;
    selectedPlaceId_ = id;
    return true;
}

// The first place with exactly this description; later duplicates are never found.
const ws::Destination* PlacesLayer::FindDestinationByDescription(const QString& text) const {
    for (const ws::Destination& place : places_)
        if (place.Description == text)
            return &place;
    return nullptr;
}

// A copy, so the caller keeps it when pendingTasks_ is replaced.
std::optional<ws::Route> PlacesLayer::CopyPendingTaskById(const QString& id) const {
    for (const ws::Route& task : pendingTasks_)
        if (task.Id == id)
            return task;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Places

void PlacesLayer::openWithDesign(DesignedOpen& waiting, const QString& key, DesignedOpen open) {
    // Without dialogs the open runs at once with no design.
    if (!dialogs_) {
        open(std::nullopt);
        return;
    }
    // While a read for this dialog kind is in flight, the newer request replaces the waiting one
    // and that read serves it.
    const bool reading = bool(waiting);
    waiting = std::move(open);
    if (reading)
        return;
    FetchDesign(*this, key, [&waiting](std::optional<QString> design) {
        // Clearing waiting before the call lets a request made while the dialog shows start its
        // own read.
        std::exchange(waiting, nullptr)(design);
    });
}

void PlacesLayer::CreateDestinationAt(double latitude, double longitude) {
    // The create marker is hidden only when closeSearch_ is set and returns true.
    if (closeSearch_ && closeSearch_())
        page_.run(PageCalls::hideCreateDestinationMarker());
    openWithDesign(placeDialogWaiting_, qev::reports::kPlaceDesignKey,
                   [this, latitude, longitude](const std::optional<QString>& design) {
                       ws::Destination place;
                       // Id 0 marks a place not yet on the server; coordinates are narrowed to
                       // float.
                       place.Id = 0;
                       place.Latitude = float(latitude);
                       place.Longitude = float(longitude);
                       createPlace(place, design);
                   });
}

void PlacesLayer::createPlace(ws::Destination& place, const std::optional<QString>& design) {
    // Written by the insert's worker, read once the dialog closed on its success.
    const auto madeId = std::make_shared<int>(0);
    // A place without a description is not made; the places are reloaded all the same.
    const int result =
        dialogs_
            ? dialogs_->showPlaceDialog(
                  place, false, design, CommitByResult([&place, madeId](int result) -> ServiceCall {
                      // Cancel, or an empty description, sends nothing and the dialog closes at
                      // once.
                      if (result != kPlaceDialogSave || place.Description.isEmpty())
                          return {};
                      return [sent = place, madeId](TGPSWS& service) {
                          int id = 0;
                          const bool ok = service.InsertDestination(sent, id);
                          *madeId = ok ? id : 0;
                          return ok;
                      };
                  }))
            : kPlaceDialogCancel;
    // Only a save reads the id, which stays 0 if the insert failed.
    const int newId = result == kPlaceDialogSave ? *madeId : 0;
    // In place selection the place made is picked once the places show it.
    if (placeSelection_ && newId > 0)
        connect(
            this, &PlacesLayer::placesLoaded, this, [this, newId] { emit placePicked(newId); },
            Qt::SingleShotConnection);
    // Reloaded whatever the result, a cancel included.
    LoadPlaces(true);
}

void PlacesLayer::EditDestination(int id) {
    const ws::Destination* loaded = FindDestinationById(places_, id);
    if (!loaded || !dialogs_)
        return;
    // The dialog edits a copy: the list stays as the server has it until saved.
    openWithDesign(placeDialogWaiting_, qev::reports::kPlaceDesignKey,
                   [this, copy = *loaded](const std::optional<QString>& design) {
                       // Checked again because this runs only once the design read has ended.
                       if (!dialogs_)
                           return;
                       ws::Destination place = copy;
                       const int result = dialogs_->showPlaceDialog(
                           place, true, design, CommitByResult([&place](int result) -> ServiceCall {
                               if (result == kPlaceDialogSave)
                                   return [sent = place](TGPSWS& service) {
                                       return service.UpdateDestination({sent});
                                   };
                               if (result == kPlaceDialogDelete)
                                   return [id = place.Id](TGPSWS& service) {
                                       // A delete counts as done only when the service answers
                                       // ErrNone.
                                       return service.DeleteDestination(id) ==
                                              ws::ErrorCode::ErrNone;
                                   };
                               return {};
                           }));
                       // The list is fetched again only after a save or a delete.
                       if (result == kPlaceDialogSave || result == kPlaceDialogDelete)
                           LoadPlaces(true);
                   });
}

bool PlacesLayer::MoveDestinationHere(int id, double latitude, double longitude) {
    const ws::Destination* place = FindDestinationById(places_, id);
    if (!place)
        return false;
    ws::Destination moved = *place;
    moved.Latitude = float(latitude);
    moved.Longitude = float(longitude);
    // With no move running, this one is sent now; false is returned only for an unknown id.
    if (!moving_) {
        startMove(std::move(moved));
        return true;
    }
    // One move at a time, so that the server gets a place's points in the
    // order the user gave them.
    auto same = std::find_if(waitingMoves_.begin(), waitingMoves_.end(),
                             [id](const ws::Destination& p) { return p.Id == id; });
    // A newer point for a place already waiting replaces the queued one, keeping its place in
    // line. Example: while A moves, B to p1, C, then B to p2 leaves [B at p2, C].
    if (same != waitingMoves_.end())
        *same = std::move(moved);
    else
        waitingMoves_.push_back(std::move(moved));
    return true;
}

void PlacesLayer::startMove(ws::Destination moved) {
    moving_ = true;
    // A copy goes to the worker; moved stays for the result.
    const ws::Destination sent = moved;
    StartFetch(
        *this, [sent](TGPSWS& service) { return service.UpdateDestination({sent}); },
        [this, moved = std::move(moved)](bool ok) {
            // Cleared first so the startMove below can set it again.
            moving_ = false;
            // Until the server has it, the place stays where the map shows it.
            if (ok) {
                auto it =
                    std::find_if(places_.begin(), places_.end(),
                                 [&moved](const ws::Destination& p) { return p.Id == moved.Id; });
                if (it != places_.end()) {
                    it->Latitude = moved.Latitude;
                    it->Longitude = moved.Longitude;
                }
                // A load without reload redraws from places_ with the new coordinates, skipping a
                // list fetch.
                LoadPlaces(false);
            }
            // The next waiting move starts whether or not this one succeeded.
            if (!waitingMoves_.empty()) {
                ws::Destination next = std::move(waitingMoves_.front());
                waitingMoves_.erase(waitingMoves_.begin());
                startMove(std::move(next));
            }
        });
}

void PlacesLayer::LocateDestinationByDescription(const QString& description) {
    const ws::Destination* place = FindDestinationByDescription(description);
    if (!place)
        return;
    selectedPlaceId_ = place->Id;
    // The place is selected and shown without zooming in.
    JumpToPoint(false, place->Longitude, place->Latitude);
}

void PlacesLayer::JumpToPoint(bool zoomIn, double longitude, double latitude) {
    page_.run(PageCalls::jumpTo(longitude, latitude, zoomIn ? 14 : -1));
}

// ---------------------------------------------------------------------------
// Tasks

int PlacesLayer::showTaskDialog(ws::Route& task, const std::optional<QString>& design,
                                const PlaceDialogCommit& commit) {
    // Without dialogs the result is 0.
    return dialogs_
               ? dialogs_->showTaskDialog(task, platesForTasks(), selectedPlate(), design, commit)
               : 0;
}

void PlacesLayer::EditTask(const ws::Route& original) {
    openWithDesign(
        taskDialogWaiting_, qev::reports::kTaskDesignKey,
        [this, original](const std::optional<QString>& design) {
            // The dialog edits a copy; original is left untouched.
            ws::Route task = original;
            const int result = showTaskDialog(
                task, design, CommitByResult([&task](int result) -> ServiceCall {
                    if (result == kPlaceDialogSave)
                        return [sent = task](TGPSWS& service) { return service.UpdateRoute(sent); };
                    if (result == kPlaceDialogDelete)
                        return [id = task.Id](TGPSWS& service) { return service.DeleteRoute(id); };
                    return {};
                }));
            // A save or delete marks the tasks edited so the next load emits pendingTasksChanged.
            if (result == kPlaceDialogSave || result == kPlaceDialogDelete)
                tasksChanged();
        });
}

void PlacesLayer::EditTaskById(const QString& id) {
    // Raised on every request, even one answered from the cached tasks, so a search still running
    // for an earlier id is ignored when it ends.
    const quint64 asked = ++tasksAskedFor_;
    if (std::optional<ws::Route> task = CopyPendingTaskById(id)) {
        EditTask(*task);
        return;
    }
    ws::SearchGPSFilter filter = SearchGPSFilterCreate();
    filter.RouteId = id;
    FetchRoutes(*this, filter, [this, asked](std::optional<ws::ArrayOfRoute> found) {
        // The user has asked for another task since: that one is wanted now.
        if (asked != tasksAskedFor_ || !found || found->size() != 1)
            return;
        EditTask(found->front());
    });
}

void PlacesLayer::NewTaskAtSelectedDestination() {
    const ws::Destination* place = selectedPlace();
    if (!place)
        return;
    // newTaskAction_ returning true means it took the request and no dialog opens.
    if (newTaskAction_ && newTaskAction_(selectedPlate(), place->Id))
        return;
    ws::Route task = RouteCreate();
    // A new task gets a fresh GUID and a pending date from the local current day turned to UTC.
    task.Id = NewGuidText();
    task.DatePending = ws::TXSDateTime::fromDayCount(qev::LocalDateTimeToUTC(LocalNowDayCount()));
    task.destination_->Id = place->Id;
    task.destination_->Description = place->Description;
    openWithDesign(taskDialogWaiting_, qev::reports::kTaskDesignKey,
                   [this, made = std::move(task)](const std::optional<QString>& design) {
                       ws::Route task = made;
                       // Deleting a task that was never saved sends nothing.
                       const int result = showTaskDialog(
                           task, design, CommitByResult([&task](int result) -> ServiceCall {
                               if (result != kPlaceDialogSave)
                                   return {};
                               return [sent = task](TGPSWS& service) {
                                   return service.AddRoute(sent);
                               };
                           }));
                       // Only a save reloads.
                       if (result == kPlaceDialogSave)
                           tasksChanged();
                   });
}

void PlacesLayer::tasksChanged() {
    // No list fetch: placesTaken searches the tasks again and, having tasksEdited_ set, emits
    // pendingTasksChanged; with no places or during place picking the flag waits for a later
    // search.
    tasksEdited_ = true;
    LoadPlaces(false);
}

// ---------------------------------------------------------------------------
// Window messages and place selection

void PlacesLayer::goToDestination(int id) {
    if (!SelectDestinationById(id))
        return;
    // Not null, since the selection just succeeded.
    const ws::Destination* place = selectedPlace();
    JumpToPoint(true, place->Longitude, place->Latitude);
    emit placeShown();
}

void PlacesLayer::calcRoute(int fromId, int toId) {
    const ws::Destination* from = FindDestinationById(places_, fromId);
    const ws::Destination* to = FindDestinationById(places_, toId);
    // A coordinate of exactly 0 counts as unset, so any zero coordinate on either end opens no
    // route.
    if (!from || !to || from->Latitude == 0 || from->Longitude == 0 || to->Latitude == 0 ||
        to->Longitude == 0)
        return;
    page_.run(PageCalls::clearRouteCalc());
    openLink_(RouteLink(from->Latitude, from->Longitude, to->Latitude, to->Longitude));
}

void PlacesLayer::pickPlace(int id) {
    const ws::Destination* place = FindDestinationById(places_, id);
    if (!place)
        return;
    // Only a Yes answer picks the place.
    if (MyMessageBox(PlaceSelectionQuestion(place->Description), QString(rsSelectPlaceCaption),
                     MB_YESNO) != IDYES)
        return;
    emit placePicked(id);
}
