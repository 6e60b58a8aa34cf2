#pragma once
// The program's main window: hosts the map page and its layers (which hold
// the fleet lists the map shows), answers the window messages of the library
// and of the program's own windows, and lays out the bar, the task-list
// panel and the map.
//
// Life cycle: made by the start-up; its first show loads the map page; the
// page's ready message centres the map and loads the initial data, after
// which the actions that need the map are enabled. Closing is refused while a
// positions refresh runs and completes when it ends. The owner deletes the
// window after it closed: destruction gives up the running atom and the
// stored handle. In place-selection mode the chosen place's identifier is
// exitCode() (also the property "exitCode"), which the program returns.

#include "mainwindow/AreasLayer.h"
#include "mainwindow/GpsReadsLayer.h"
#include "mainwindow/MainWindowMessages.h"
#include "mainwindow/MapPageBridge.h"
#include "mainwindow/PlacesLayer.h"
#include "mainwindow/PopupMenus.h"
#include "mainwindow/VehiclesLayer.h"
#include "mainwindow/VoiceNotesLayer.h"
#include "platform/GlobalAtoms.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class AddressBar;
class AddressSearch;
class AreasPanel;
class IMapPage;
class MainWindowWidgets;
class MessageAlerts;
class TaskListDock;

class TfMainQEVTRAK : public QMainWindow, public IPageConditions, public IMapPageEvents {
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

    // The map layers, which hold the fleet lists; the desktop alerts; the
    // widgets (please-wait panel, task-list toggle, vehicle list).
    VehiclesLayer& vehicles() { return *vehicles_; }
    PlacesLayer& placesAndTasks() { return *places_; }
    GpsReadsLayer& gpsReads() { return *gpsReads_; }
    PopupMenusLayer& popupMenus() { return *popups_; }
    MessageAlerts& alerts() { return *alerts_; }
    // The docked task list (its window exists once shown).
    TaskListDock& taskList() { return *taskList_; }
    MapPageBridge& bridge() { return *bridge_; }
    const MainWindowWidgets& widgets() const { return *ui_; }

    // Areas, voice notes, address search, feedback and sharing.
    AreasLayer& areas() { return *areas_; }
    VoiceNotesLayer& voiceNotes() { return *voiceNotes_; }
    AreasPanel& areasPanel() { return *areasPanel_; }
    AddressBar& addressBar() { return *addressBar_; }
    // Searches the address and puts its marker on the map; true when placed.
    bool SearchAddress(const QString& text, bool reportNotFound);
    // How share links open (the desktop's programs unless a test puts its own in).
    void setShareLinkOpener(std::function<bool(const QString& link)> opener);

    void CenterMapOnCountry();
    // Starts the start-up's loading; initialDataLoaded tells its end.
    void LoadInitialData();
    void EnterPlaceSelectionMode(bool enable);
    void LoadPrivilegesForTicket();
    void SetMapReady(bool ready);
    void RunPageScript(const QString& script);
    void LoadCustomActions();
    void ShowTaskList();

    // Tick of the refresh timer: starts a positions refresh unless one runs.
    void tActualPositionsTimer();
    // The end handling of a refresh; deliver hands its result over. With a
    // close pending the window closes afterwards, also when delivering fails.
    void PositionsThreadEnded(const std::function<void()>& deliver = {});

    virtual void ShowPleaseWaitWindow(const QString& text);
    virtual void HidePleaseWaitWindow();
    void ApplyMessagingVisibility();
    // Applies the enabling rules to the actions; run on every state change
    // and by the idle timer.
    void UpdateActions();
    // The settings the enabling rules read were changed (debug mode, GARMIN).
    void SettingsChanged();

    bool isMapReady() const { return mapReady_; }
    bool isInitialised() const { return initialised_; }
    // The start-up's loading runs.
    bool isLoading() const { return loading_; }
    bool isClosePending() const { return closePending_; }
    qev::Atom runningAtom() const { return runningAtom_; }
    qev::WindowHandle messageHandle() const;
    int exitCode() const { return exitCode_; }
    // The custom actions as stored (the table loaded with the initial data).
    QString customActionsText() const;
    const QString& placeSearchText() const { return placeSearchText_; }
    QTimer& refreshTimer() { return tActualPositions_; }
    // How links open (the desktop's browser unless a test puts its own in).
    void setLinkOpener(PlacesLayer::LinkOpener opener);

    // IPageConditions and IMapPageEvents.
    bool mapReady() const override { return mapReady_; }
    bool placeSelectionMode() const override { return placeSelection_; }
    void appendLogLine(const QString& line) override;
    void onLoadStarted() override;
    void onLoadFailed() override;

signals:
    // The start-up's loading ended (also when a step failed or the window
    // was closed meanwhile).
    void initialDataLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Adds a layer: its rows join the page's command table, and it is
    // offered the window messages.
    void addLayer(IMapLayer& layer);
    void wireWidgets();
    // The actions that open the users, groups, messages and menu windows.
    void wireFleetWindows();
    // The settings window's action.
    void wireSettingsWindows();
    // The GPS-read search actions, the range label and the creation mode.
    void wireGpsReads();
    // The messages window on received (0) or sent (1) messages of the
    // selected vehicle, or of every vehicle when none is selected.
    void showMessages(int tray);
    // Places, tasks and the map's popup menus: dialogs, menus, task list.
    void wirePlacesAndPopups();
    // The help, web-site and store actions and the bottom bar's link labels.
    void wireWebLinks();
    // The customer's action for new tasks; false when it has none.
    bool runNewTaskAction(const QString& plate, int placeId);
    // The areas and voice-note layers, the areas panel, the address bar and
    // the feedback and sharing actions.
    void wireAreasNotesAndSearch();
    // Place selection: the address bar shows the given text and searches it.
    void showPlaceSearch();
    bool areasRowFocused() const;
    void handleWindowMessage(qev::MessageId message, qev::WParam wParam, qev::LParam lParam);
    void onFinishInit();
    void onOnlyText(const QString& text);
    void showPlates();
    void showSelection(const QString& plate, bool animate);
    void onRefreshEnded(const RefreshResult& result);
    // One step of the start-up's loading: the please-wait panel's text
    // (nullptr: none), and the work, which calls next once it has ended.
    struct StartupStep {
        const char* text;
        std::function<void(const std::function<void()>& next)> run;
    };
    void runStartupStep(std::size_t index);
    void endStartup();

    QStringList args_;
    IMapPage* page_ = nullptr;
    std::unique_ptr<IMapPage> ownPage_;
    std::unique_ptr<MainWindowWidgets> ui_;
    std::unique_ptr<MapPageBridge> bridge_;
    std::unique_ptr<VehiclesLayer> vehicles_;
    std::unique_ptr<PlacesLayer> places_;
    std::unique_ptr<GpsReadsLayer> gpsReads_;
    std::unique_ptr<MessageAlerts> alerts_;
    std::unique_ptr<TaskListDock> taskList_;
    std::unique_ptr<PopupMenusLayer> popups_;
    std::unique_ptr<IPlaceDialogs> placeDialogs_;
    std::unique_ptr<IPopupPresenter> popupPresenter_;
    std::unique_ptr<AreasLayer> areas_;
    std::unique_ptr<VoiceNotesLayer> voiceNotes_;
    std::unique_ptr<AddressSearch> addressSearch_;
    AreasPanel* areasPanel_ = nullptr;
    AddressBar* addressBar_ = nullptr;
    std::function<bool(const QString& link)> shareLinkOpener_;
    PlacesLayer::LinkOpener linkOpener_;
    std::vector<IMapLayer*> layers_;
    std::unique_ptr<qev::MessageWindow> messageWindow_;

    qev::Atom runningAtom_ = 0;
    bool mapReady_ = false;
    bool initialised_ = false;
    bool shownOnce_ = false;
    bool placeSelection_ = false;
    bool closePending_ = false;
    bool loading_ = false;
    bool closed_ = false;
    std::vector<StartupStep> startupSteps_;
    // The settings the enabling rules read, taken when they can change.
    bool debugMode_ = false;
    bool messagingEnabled_ = true;
    int exitCode_ = 0;
    QString placeSearchText_;
    QTimer tActualPositions_;
    QTimer actionUpdate_;
};

// The program's one main window; set by the start-up.
extern TfMainQEVTRAK* fMainQEVTRAK;
