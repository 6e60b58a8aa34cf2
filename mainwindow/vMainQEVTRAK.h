#pragma once
// The program's main window: hosts the map page, owns the fleet lists the map
// shows, answers the page's messages and the window messages of the library
// and of the program's own windows.
//
// Life cycle: made by the start-up; its first show loads the map page; the
// page's ready message centres the map and loads the initial data, after
// which the actions that need the map are enabled. Closing is refused while a
// positions refresh runs and completes when it ends. The owner deletes the
// window after it closed: destruction gives up the running atom and the
// stored handle. In place-selection mode the chosen place's identifier is
// exitCode() (also the property "exitCode"), which the program returns.

#include "mainwindow/MapPageBridge.h"
#include "mainwindow/PageMessages.h"
#include "mainwindow/uAlertText.h"
#include "platform/GlobalAtoms.h"
#include "platform/WinMessages.h"
#include "webservice/WebServiceGPS.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <initializer_list>
#include <memory>

class IMapPage;
class QAction;
class QActionGroup;
class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QToolButton;
class TGetActualPositions;
class TJvQEVDesktopAlert;
struct VehicleDrawing;

// The window messages the main window answers (numbers from WM_USER).
inline constexpr qev::MessageId WM_GOTOPLATE = WM_USER + 11;
inline constexpr qev::MessageId WM_RELOADPLATES = WM_USER + 12;
inline constexpr qev::MessageId WM_RELOADDESTINATIONS = WM_USER + 14;
inline constexpr qev::MessageId WM_GOTODESTINATION = WM_USER + 15;
inline constexpr qev::MessageId WM_CALCROUTE = WM_USER + 22;
inline constexpr qev::MessageId WM_RECREATETASKLIST = WM_USER + 106;
inline constexpr qev::MessageId WM_STORETICKET = WM_USER + 107;

class TfMainQEVTRAK : public QMainWindow, public IPageMessageHandler, public IMapPageEvents {
    Q_OBJECT
    // What the program returns: the picked place in place-selection mode,
    // else 0. Readable as the property "exitCode" without this header.
    Q_PROPERTY(int exitCode READ exitCode)
public:
    // args: the command-line parameters after the program name (one: a
    // session ticket; two or more: place-selection mode). page: the map page,
    // not owned; nullptr makes a WebEngineMapPage on a view of the window's own.
    explicit TfMainQEVTRAK(const QStringList& args, IMapPage* page = nullptr,
                           QWidget* parent = nullptr);
    ~TfMainQEVTRAK() override;

    // ---- Life cycle -------------------------------------------------------
    void CenterMapOnCountry();
    void LoadInitialData();
    void EnterPlaceSelectionMode(bool enable);
    void LoadPrivilegesForTicket();
    void SetMapReady(bool ready);
    void UpdateServerURL(QString& url);
    // The stored server address, or address untouched when none is stored.
    void ReadServerIP(const QString& defaultValue, QString& address);
    void acCloseExecute();

    // ---- Page -------------------------------------------------------------
    void RunPageScript(const QString& script);
    MapPageBridge& bridge() { return *bridge_; }

    // ---- Vehicles and positions ------------------------------------------
    void acUpdatePlatesFromServerExecute();
    void LoadLastPositions(const QString& plate);
    // Redraws the vehicle markers from a refresh's result, which becomes the
    // stored last positions (move it in). The markers reach the page as one
    // script.
    void ShowLastPositions(WebServiceGPS::ArrayOfPlateTramaGPS positions);
    void SelectPlate(const QString& plate, bool animate);
    void CenterOnPlate(const QString& plate);
    // The description of the listed vehicle with exactly that plate (see
    // ::GetPlateDescription); its icon file, empty when it has none.
    QString GetPlateDescription(const QString& plate, bool keepLineBreaks) const;
    QString GetPlateIconFile(const QString& plate) const;
    // The first read of the vehicle's stored last position; false when none.
    bool FindLastPosition(const QString& plate, float& latitude, float& longitude) const;
    // The icon flies from the pointer to the vehicle list.
    void AnimatePlateIcon(const QString& fileName);
    void BuildVehicleMenu();
    void cbPlatesCloseUp();
    void cxBarEditItem4PropertiesChange();
    // The "show on the map" choice: 0 every vehicle, 1 the selected one only.
    int cxBarEditItem4Value() const;
    void setCxBarEditItem4Value(int value);
    void ClearPlates();
    void ClearLastPositions();
    // The plate of a vehicle-list entry.
    static void PlateFromListEntry(const QString& entry, QString& plate);

    // ---- Places, tasks, routes, custom actions ---------------------------
    void LoadPlaces(bool reload);
    void LoadPendingTasks();
    void ShowTaskList();
    void LoadCustomActions();
    void ClearPlaces(bool freeItems);
    void ClearPendingTasks();
    void ClearFenceAlerts();
    void ClearRouteEnds();
    void OpenGoogleRoute();
    bool SelectDestinationById(int id);

    // ---- Positions refresh -------------------------------------------------
    // Tick of tActualPositions: starts a positions refresh.
    void tActualPositionsTimer();
    // Driven by the refresh: a positions thread is in flight.
    void SetPositionsThreadRunning(bool running);
    // The end handling of a positions thread; deliver hands its result to the
    // window. With a close pending the window closes afterwards, also when
    // delivering fails.
    void PositionsThreadEnded(const std::function<void()>& deliver = {});
    // The end handler of the running positions thread (GUI thread): shows the
    // events as alerts, draws the positions (an empty set after a failed
    // search), switches the timer on again (also when drawing failed, unless
    // a close is pending) and completes a pending close.
    void PositionsThreadDone();

    // ---- Desktop alerts ------------------------------------------------------
    // Builds, shows and keeps the alert of one driver-message event; the
    // alert shown (it frees itself once closed). The synchronous positions
    // load shows its events through this too (see ForEachMessageEvent).
    TJvQEVDesktopAlert* ShowMessageAlert(const WebServiceGPS::msgGarmin& message);
    // Puts an alert into the first free slot; with all six used the oldest is
    // taken out and closed at once.
    void KeepMessageAlert(TJvQEVDesktopAlert* alert);
    void RemoveMessageAlert(TJvQEVDesktopAlert* alert);
    void CloseMessageAlerts();
    void AlertMessageClick(TJvQEVDesktopAlert* alert);
    void AlertClosed(TJvQEVDesktopAlert* alert);
    // The alert in a slot (0 is the oldest), nullptr for a free slot.
    TJvQEVDesktopAlert* messageAlert(int slot) const { return alertSlots_.at(slot); }
    int messageAlertCount() const { return alertSlots_.count(); }
    // The lifetime and clock new alerts get; a test shortens them.
    void setAlertLifetime(const AlertLifetime& lifetime) { alertLifetime_ = lifetime; }

    // ---- Layout -------------------------------------------------------------
    virtual void ShowPleaseWaitWindow(const QString& text);
    virtual void HidePleaseWaitWindow();
    void ApplyMessagingVisibility();
    void sbSplitterClick();
    // Applies the enabling rules to the actions; run on every state change
    // and by the idle timer.
    void UpdateActions();

    // ---- State a caller (and a test) reads --------------------------------
    bool isMapReady() const { return mapReady_; }
    bool isInitialised() const { return initialised_; }
    bool isPlaceSelectionMode() const { return placeSelection_; }
    bool isClosePending() const { return closePending_; }
    bool isPositionsThreadRunning() const { return positionsThreadRunning_; }
    bool isTaskListOpen() const { return taskListOpen_; }
    qev::Atom runningAtom() const { return runningAtom_; }
    qev::WindowHandle messageHandle() const;
    int exitCode() const { return exitCode_; }
    const QString& selectedPlate() const { return selectedPlate_; }
    const WebServiceGPS::Destination* selectedDestination() const { return selectedDestination_; }
    const WebServiceGPS::ArrayOfPlateInfo& plates() const { return plates_; }
    const WebServiceGPS::ArrayOfPlateTramaGPS& lastPositions() const { return lastPositions_; }
    const WebServiceGPS::ArrayOfDestination& places() const { return places_; }
    const WebServiceGPS::ArrayOfRoute& pendingTasks() const { return pendingTasks_; }
    const QString& customActionsText() const { return customActionsText_; }
    const QString& placeSearchText() const { return placeSearchText_; }
    QStringList plateEntries() const;
    QString pleaseWaitText() const;
    bool isPleaseWaitShown() const;
    QTimer& refreshTimer() { return tActualPositions_; }
    // Opens a link in the desktop's browser; a test puts its own in. True
    // when the link was handed over.
    using LinkOpener = std::function<bool(const QString& link)>;
    void setLinkOpener(LinkOpener opener);

    // ---- IPageMessageHandler ----------------------------------------------
    bool mapReady() const override { return mapReady_; }
    bool placeSelectionMode() const override { return placeSelection_; }
    void onPlayVoice(const QString& mediaId) override;
    void onZoom() override;
    void onOnlyText(const QString& text) override;
    void onFinishInit() override;
    void onSelePlate(const QString& plate) override;
    void onCreateDestination(double lat, double lon) override;
    void onEditDestination(int id) override;
    void onMapPopup(int x, int y, double lat, double lon) override;
    void onPopupMulti(int x, int y, const QString& items) override;
    void onPopupVoice(int x, int y, const QString& mediaId) override;
    void onPopupDestination(int x, int y, int id) override;
    void onPopupVehicle(int x, int y, const QString& plate) override;
    void onGpsReadPoint(double lat, double lon) override;
    void onCreateGpsRead(double lat, double lon, double speed, double distance,
                         int minutes) override;
    void onDestinationClick(int id) override;
    void onAreaAdded(const QString& polygonText) override;
    void onCircleAdded(const QString& polygonText) override;
    void onPathAdded(const QString& polygonText) override;
    void onAreaAddCancelled() override;
    void onAreaColor(const QColor& color) override;
    void onAreaEdited(const QString& alertId, const QString& polygonText) override;

    // ---- IMapPageEvents -----------------------------------------------------
    void appendLogLine(const QString& line) override;
    void onLoadStarted() override;
    void onLoadFailed() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    QAction* makeAction(const char* name);
    // A bar button that opens a menu of the named actions; "-" is a separator.
    QToolButton* makeMenuButton(const QString& name, const QString& text,
                                std::initializer_list<const char*> entries);
    void applyTexts();
    void handleWindowMessage(qev::MessageId message, qev::WParam wParam, qev::LParam lParam);
    void goToPlateMessage();
    void goToDestinationMessage(int id);
    void calcRouteMessage(int fromId, int toId);
    void cbPlatesChange();
    // The plate of the vehicle list's current text.
    QString comboPlate() const;
    // The page calls of the stored last positions (inside the caller's batch).
    void drawVehicleMarkers(bool keepLineBreaks);
    // What drawing the stored last positions depends on, as it stands now.
    VehicleDrawing vehicleDrawing(bool keepLineBreaks);
    void iconFlightStep();
    // Runs one loading step announced in the please-wait panel.
    template <class Step>
    void loadingStep(const char* text, Step&& step);
    void setTaskListOpen(bool open);
    // The please-wait panel, made on first use and kept.
    QFrame* pleaseWaitPanel();
    // Moves each alert to its slot's place on the screen.
    void placeMessageAlerts();

    QStringList args_;
    IMapPage* page_ = nullptr;
    std::unique_ptr<IMapPage> ownPage_;
    std::unique_ptr<MapPageBridge> bridge_;
    std::unique_ptr<qev::MessageWindow> messageWindow_;
    LinkOpener linkOpener_;

    // State.
    qev::Atom runningAtom_ = 0;
    bool mapReady_ = false;
    bool initialised_ = false;
    bool placeSelection_ = false;
    bool closePending_ = false;
    bool loading_ = false;
    bool positionsThreadRunning_ = false;
    // The refresh thread in flight, owned until its end handling.
    std::unique_ptr<TGetActualPositions> positionsThread_;
    AlertSlots<TJvQEVDesktopAlert> alertSlots_;
    AlertLifetime alertLifetime_;
    bool taskListOpen_ = false;
    bool gpsReadsShown_ = false;
    int exitCode_ = 0;
    QString selectedPlate_;
    QString placeSearchText_;
    QString customActionsText_;
    const WebServiceGPS::Destination* selectedDestination_ = nullptr;
    float lastPopupLat_ = 0, lastPopupLon_ = 0;
    float routeStartLat_ = 0, routeStartLon_ = 0, routeEndLat_ = 0, routeEndLon_ = 0;

    // Fleet lists.
    WebServiceGPS::ArrayOfPlateInfo plates_;
    WebServiceGPS::ArrayOfRoute pendingTasks_;
    WebServiceGPS::ArrayOfPlateTramaGPS lastPositions_;
    WebServiceGPS::ArrayOfPlateTramaGPS searchedReads_;
    WebServiceGPS::ArrayOfDestination places_;
    WebServiceGPS::ArrayOfTFenceAlert fenceAlerts_;

    // Widgets.
    QToolBar* dxRibbon1_ = nullptr;
    QComboBox* cbPlates_ = nullptr;
    QActionGroup* cxBarEditItem4_ = nullptr;
    // The icon flying to the vehicle list, its remaining steps and its clock.
    QLabel* flyingIcon_ = nullptr;
    QList<QPoint> flightPath_;
    QTimer iconFlight_;
    QWidget* pLeft_ = nullptr;
    QToolButton* sbSplitter_ = nullptr;
    QSplitter* cxSplitter1_ = nullptr;
    QSplitter* splitter1_ = nullptr;
    QPlainTextEdit* mJSMsg_ = nullptr;
    QFrame* pLegend_ = nullptr;
    QLabel* lbLegend_ = nullptr;
    QLabel* lbVersion_ = nullptr;
    QFrame* messagePanel_ = nullptr;
    QLabel* laMessage_ = nullptr;
    QTimer tActualPositions_;
    QTimer actionUpdate_;
};

// The program's one main window; set by the start-up.
extern TfMainQEVTRAK* fMainQEVTRAK;
