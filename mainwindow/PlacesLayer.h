#pragma once
// The places and pending tasks layer: the places the map knows, drawn with a
// picture that tells the state of their pending tasks; creating, editing and
// deleting places and tasks through the designed dialogs; the selected place
// (by identifier, so a reload never leaves it pointing into a list that went)
// and the route between two places.

#include "mainwindow/IMapLayer.h"
#include "webservice/WebServiceGPS.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class PageScriptBatcher;

// Carries out a dialog's result while the dialog stays open: it starts the
// call (owned by dialog, so that an answer after the dialog went is dropped)
// and answers ended(true), and the dialog closes with the result, or
// ended(false), and the dialog stays open with what the user entered.
using PlaceDialogCommit =
    std::function<void(int result, QObject& dialog, std::function<void(bool ok)> ended)>;

// The dialogs on a place and on a task. Results: kPlaceDialogSave,
// kPlaceDialogDelete, anything else leaves things as they are. The dialog
// edits the object it is given, and hands every result but cancel to commit
// before it closes: a save or delete result comes back only once commit
// answered true. design is the dialog's window design, read beforehand away
// from the window: nothing when none is stored or the read failed (the
// dialog then shows its built-in, empty design).
class IPlaceDialogs {
public:
    virtual ~IPlaceDialogs() = default;
    virtual int showPlaceDialog(WebServiceGPS::Destination& place, bool offerDelete,
                                const std::optional<QString>& design,
                                const PlaceDialogCommit& commit) = 0;
    virtual int showTaskDialog(WebServiceGPS::Route& task, const QStringList& plates,
                               const QString& defaultPlate, const std::optional<QString>& design,
                               const PlaceDialogCommit& commit) = 0;
};
inline constexpr int kPlaceDialogCancel = 2;
inline constexpr int kPlaceDialogSave = 1;
inline constexpr int kPlaceDialogDelete = 3;

class PlacesLayer : public QObject, public IMapLayer {
    Q_OBJECT
public:
    // Opens a link in the desktop's browser; true when it was handed over.
    using LinkOpener = std::function<bool(const QString& link)>;
    // Runs the customer's own new-task action for the selected plate and
    // place; false when there is none (the task dialog opens instead).
    using NewTaskAction = std::function<bool(const QString& plate, int placeId)>;

    PlacesLayer(PageScriptBatcher& page, LinkOpener openLink, QObject* parent = nullptr);

    // IMapLayer. reload fetches the places (then the pending tasks, outside
    // place selection) and draws them; redraw draws what is held. The layer
    // answers DEST_CLICK, CREATE_DES, EDIT_DESTI, WM_RELOADDESTINATIONS,
    // WM_GOTODESTINATION and WM_CALCROUTE.
    std::vector<PageCommand> pageCommands() override;
    bool reload() override { return LoadPlaces(true); }
    void redraw() override;
    void clear() override;
    bool windowMessage(qev::MessageId message, qev::WParam wParam, qev::LParam lParam) override;

    // Draws the places again; with reload, fetches them first. Outside place
    // selection every drawing fetches the pending tasks again when there are
    // places. The fetches are made away from the window: this returns at
    // once (true), and placesLoaded tells the end. Asked for again meanwhile,
    // the load is made once more after it (a reload if any asked for one),
    // and placesLoaded comes once, after that.
    bool LoadPlaces(bool reload);

    const WebServiceGPS::ArrayOfDestination& places() const { return places_; }
    const WebServiceGPS::ArrayOfRoute& pendingTasks() const { return pendingTasks_; }
    // The selected place while it is loaded; nullptr otherwise. Valid until
    // the next reload.
    const WebServiceGPS::Destination* selectedPlace() const;
    bool SelectDestinationById(int id);
    void clearSelectedPlace() { selectedPlaceId_.reset(); }
    const WebServiceGPS::Destination* FindDestinationByDescription(const QString& text) const;

    // The dialogs below open once their design was read away from the window
    // (the calls return at once). Asked for again while a dialog's design is
    // read, that dialog opens once, for what was asked for last; nothing opens
    // once the layer went.
    //
    // A new place at a point, through the place dialog; in place selection a
    // place made there is the one picked.
    void CreateDestinationAt(double latitude, double longitude);
    // The place dialog on a loaded place: saves or deletes it.
    void EditDestination(int id);
    // The task dialog on a copy of the task: saves or deletes it.
    void EditTask(const WebServiceGPS::Route& task);
    // A pending task, or else the task as the server has it, fetched away
    // from the window; nothing opens for an identifier nobody knows. Once
    // another task is asked for, a fetch still under way opens nothing.
    void EditTaskById(const QString& id);
    std::optional<WebServiceGPS::Route> CopyPendingTaskById(const QString& id) const;
    // A new task at the selected place: the custom action, or the task dialog.
    void NewTaskAtSelectedDestination();
    // Moves a loaded place to a point and saves it away from the window; once
    // the server has it the places are drawn again (placesLoaded). Moves asked
    // for meanwhile are sent one after the other, only the newest of each
    // place. False for a place that is not loaded.
    bool MoveDestinationHere(int id, double latitude, double longitude);
    // The first place with exactly that description becomes the selected one
    // and the map moves to it, keeping its zoom.
    void LocateDestinationByDescription(const QString& description);
    // Centres the map on a point, at zoom 14 or keeping the zoom.
    void JumpToPoint(bool zoomIn, double longitude, double latitude);

    // In place selection only the places are loaded, and a click picks one.
    void setPlaceSelection(bool on) { placeSelection_ = on; }
    bool inPlaceSelection() const { return placeSelection_; }
    // A vehicle was selected: the places are drawn again (their pictures
    // depend on it), with the pending tasks fetched again.
    void vehicleSelected() { LoadPlaces(false); }
    void setLinkOpener(LinkOpener openLink) { openLink_ = std::move(openLink); }
    // Where the layer learns the selected plate and the listed plates.
    void setVehicleSource(std::function<QString()> selectedPlate,
                          std::function<QStringList()> plates);
    // Not owned; nullptr opens no dialog (everything counts as cancelled).
    void setDialogs(IPlaceDialogs* dialogs) { dialogs_ = dialogs; }
    void setNewTaskAction(NewTaskAction action) { newTaskAction_ = std::move(action); }
    // Closes the address search before a place is made at a point: true when
    // it was open (its marker then goes from the map).
    void setAddressSearchCloser(std::function<bool()> closer) { closeSearch_ = std::move(closer); }

signals:
    // The user picked this place (place selection), or made it there.
    void placePicked(int id);
    // The map was moved to a place a message asked for; the window comes forward.
    void placeShown();
    // The pending tasks were fetched with the places, or after the user
    // changed a task: the task list shows them.
    void pendingTasksChanged();
    // A drawing or a fetch runs: the window shows that it is busy.
    void busy(bool on);
    // A LoadPlaces ended; ok false when fetching the places failed (those
    // shown stay).
    void placesLoaded(bool ok);

private:
    void loadOnce(bool reload);
    // The places are held: the pending tasks are fetched (outside place
    // selection), then the places drawn. reloaded: the places were fetched.
    void placesTaken(bool reloaded);
    void loadEnded(bool ok);
    // A task was saved or deleted: drawn again, the task list told.
    void tasksChanged();
    void draw();
    void goToDestination(int id);
    void calcRoute(int fromId, int toId);
    void pickPlace(int id);
    void startMove(WebServiceGPS::Destination moved);
    QString selectedPlate() const;
    QStringList platesForTasks() const;
    // What opens a dialog once its design was read.
    using DesignedOpen = std::function<void(const std::optional<QString>& design)>;
    // Reads the design of key away from the window, then runs the open that
    // waits in waiting; a read under way takes the new open in place of the
    // one waiting.
    void openWithDesign(DesignedOpen& waiting, const QString& key, DesignedOpen open);
    void createPlace(WebServiceGPS::Destination& place, const std::optional<QString>& design);
    int showTaskDialog(WebServiceGPS::Route& task, const std::optional<QString>& design,
                       const PlaceDialogCommit& commit);

    PageScriptBatcher& page_;
    LinkOpener openLink_;
    IPlaceDialogs* dialogs_ = nullptr;
    NewTaskAction newTaskAction_;
    std::function<QString()> selectedPlate_;
    std::function<QStringList()> plates_;
    std::function<bool()> closeSearch_;
    bool placeSelection_ = false;
    bool loading_ = false;
    bool again_ = false;
    bool againReload_ = false;
    bool tasksEdited_ = false;
    // Counts the tasks the user asked to edit: a fetch answers for one count.
    quint64 tasksAskedFor_ = 0;
    WebServiceGPS::ArrayOfDestination places_;
    WebServiceGPS::ArrayOfRoute pendingTasks_;
    std::optional<int> selectedPlaceId_;
    DesignedOpen placeDialogWaiting_;
    DesignedOpen taskDialogWaiting_;
    bool moving_ = false;
    std::vector<WebServiceGPS::Destination> waitingMoves_;
};
