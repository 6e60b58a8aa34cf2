#pragma once
// The map's popup menus: for an empty point of the map, a place, a vehicle, a
// voice note, and several items under the pointer. Right-clicking the page
// sends a popup message; this layer builds the menu as plain entries (what
// each shows, whether it is enabled, what it does) and hands it to a
// presenter, which shows it with the program's owner-drawn items. It also
// keeps the last popup point and the two ends of a route link.

#include "mainwindow/IMapLayer.h"
#include "mainwindow/MainWindowRules.h"

#include <QDateTime>
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class PageScriptBatcher;
class PlacesLayer;
class VehiclesLayer;

// One entry of a popup menu.
struct PopupEntry {
    enum class Kind { Title, Separator, Item, Submenu };
    Kind kind = Kind::Item;
    QString caption; // for a title, the bold text
    QString hint;    // the second, lighter line
    QString picture; // a picture file; a missing file shows no picture
    bool enabled = true;
    int tag = 0;
    QString id; // the voice note an entry of the several-items popup stands for
    std::function<void()> run;
    std::vector<PopupEntry> children; // of a submenu
};

struct PopupMenu {
    std::vector<PopupEntry> entries;
    int sideStrip = 26; // width of the picture column
};

// The menu as text, one line per entry: "== title", "--", "caption [picture]"
// with " (off)" when disabled and " ~ hint" when it has one; a submenu's
// entries follow it indented by two blanks.
QStringList DescribePopup(const PopupMenu& menu);

// One item of the several-items popup's list.
struct PopupItem {
    enum class Kind { VoiceNote, Place, Vehicle };
    Kind kind = Kind::Vehicle;
    QString key;     // media identifier or plate
    int placeId = 0; // for a place
};
// The items of a "|"-separated list: "m" + media identifier, "d" + place
// identifier, anything else a plate. Empty parts and place items whose
// identifier is not a number are left out.
std::vector<PopupItem> ParsePopupItems(const QString& items);

// The two ends of a route link; a coordinate of 0 counts as unset.
class RouteEnds {
public:
    void setStart(double lat, double lon) { from_ = {lat, lon}; }
    void setEnd(double lat, double lon) { to_ = {lat, lon}; }
    bool complete() const;
    // The map service's link from start to end.
    QString link() const;
    void clear() { from_ = to_ = {}; }
    double startLat() const { return from_.lat; }
    double startLon() const { return from_.lon; }
    double endLat() const { return to_.lat; }
    double endLon() const { return to_.lon; }

private:
    struct Point {
        double lat = 0;
        double lon = 0;
    };
    Point from_, to_;
};

// The map service's link showing one point (a blank at the end).
QString PointLink(double lat, double lon);

// Shows a menu and runs the chosen entry; a test puts its own in.
class IPopupPresenter {
public:
    virtual ~IPopupPresenter() = default;
    // pagePoint: the page's client position, or nothing for the mouse position.
    virtual void open(const PopupMenu& menu, std::optional<QPoint> pagePoint) = 0;
};

class PopupMenusLayer : public QObject, public IMapLayer {
    Q_OBJECT
public:
    using LinkOpener = std::function<bool(const QString& link)>;
    // The creation date of a loaded voice note; nothing when it is not loaded.
    using VoiceNoteLookup = std::function<std::optional<QDateTime>(const QString& mediaId)>;
    using VoicePlayer = std::function<void(const QString& mediaId)>;
    // Makes a GPS read for a plate at a point now (a vehicle put somewhere by hand).
    using ManualRead = std::function<void(const QString& plate, double lat, double lon)>;

    PopupMenusLayer(PageScriptBatcher& page, PlacesLayer& places, VehiclesLayer& vehicles,
                    QObject* parent = nullptr);

    // IMapLayer: the layer answers MAP__POPUP, POPUP_DEST, POPUPMULTI and
    // POPUP_VOIC; it holds no list.
    std::vector<PageCommand> pageCommands() override;
    bool reload() override { return true; }
    void redraw() override {}
    void clear() override;
    bool windowMessage(qev::MessageId, qev::WParam, qev::LParam) override { return false; }

    // The menus, built for what is loaded now. A voice note that is not
    // loaded, or an item list that names nothing, gives no menu.
    PopupMenu BuildMapMenu();
    std::optional<PopupMenu> BuildDestinationMenu(int placeId);
    PopupMenu BuildVehicleMenu();
    std::optional<PopupMenu> BuildVoiceNoteMenu(const QString& mediaId);
    std::optional<PopupMenu> BuildMultipleItemsMenu(const QString& items);

    // Opens a menu at a page position (the vehicle's: the selected plate's).
    void showMapMenu(int x, int y, double lat, double lon);
    void showDestinationMenu(std::optional<QPoint> at, int placeId);
    void showVehicleMenu(std::optional<QPoint> at);
    void showVoiceNoteMenu(int x, int y, const QString& mediaId);
    void showMultipleItemsMenu(int x, int y, const QString& items);

    // The point where the map popup was last opened (also set by a manual read).
    void setLastPopupPoint(double lat, double lon);
    double lastPopupLat() const { return popupLat_; }
    double lastPopupLon() const { return popupLon_; }
    const RouteEnds& routeEnds() const { return route_; }
    void OpenGoogleRoute();

    // Seams the window sets.
    void setPresenter(IPopupPresenter* presenter) { presenter_ = presenter; }
    void setLinkOpener(LinkOpener open) { openLink_ = std::move(open); }
    void setActionRunner(std::function<void(MainAction)> run) { runAction_ = std::move(run); }
    void setMessagingEnabled(std::function<bool()> enabled) { messaging_ = std::move(enabled); }
    void setVoiceNotes(VoiceNoteLookup find, VoicePlayer play);
    void setManualRead(ManualRead read) { manualRead_ = std::move(read); }

signals:
    // Moving a vehicle by hand runs: the window shows that it is busy.
    void busy(const QString& text);
    void idle();

private:
    void addRouteEntries(std::vector<PopupEntry>& entries, double lat, double lon,
                         const QString& picture, bool known);
    void addTaskEntries(std::vector<PopupEntry>& entries, bool forPlace, int placeId,
                        const QString& plate);
    QString voiceNoteCaption(const QDateTime& created) const;
    void open(const std::optional<PopupMenu>& menu, std::optional<QPoint> at);
    void movePlateHere(const QString& plate);

    PageScriptBatcher& page_;
    PlacesLayer& places_;
    VehiclesLayer& vehicles_;
    IPopupPresenter* presenter_ = nullptr;
    LinkOpener openLink_;
    std::function<void(MainAction)> runAction_;
    std::function<bool()> messaging_;
    VoiceNoteLookup findVoice_;
    VoicePlayer playVoice_;
    ManualRead manualRead_;
    double popupLat_ = 0;
    double popupLon_ = 0;
    RouteEnds route_;
};

class IMapPage;
class QWidget;

// Shows popup menus over the map page with the program's owner-drawn
// entries, without blocking; the chosen entry runs once its menu has closed.
class MenuPopupPresenter : public IPopupPresenter {
public:
    MenuPopupPresenter(QWidget* parent, const IMapPage& page) : parent_(parent), page_(page) {}
    void open(const PopupMenu& menu, std::optional<QPoint> pagePoint) override;

private:
    QWidget* parent_;
    const IMapPage& page_;
};
