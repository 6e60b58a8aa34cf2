#include "mainwindow/vMainQEVTRAK.h"

#include "fleet/vGarminMessage.h"
#include "fleet/vGroups.h"
#include "fleet/vMenu.h"
#include "fleet/vMessages.h"
#include "fleet/vPlates.h"
#include "fleet/vUsers.h"
#include "reports/vReports.h"

#include "mainwindow/BackgroundFetch.h"
#include "mainwindow/IMapPage.h"
#include "mainwindow/MainWindowWidgets.h"
#include "mainwindow/MessageAlerts.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PlaceDialogs.h"
#include "mainwindow/TaskListDock.h"
#include "mainwindow/WebEngineMapPage.h"
#include "mainwindow/WebLinks.h"
#include "mainwindow/uAddressSearch.h"
#include "mainwindow/uCustomActions.h"
#include "mainwindow/uMainWindowState.h"
#include "mainwindow/uPlaces.h"
#include "mainwindow/vConfig.h"
#include "mainwindow/vSearch.h"
#include "platform/GuiThread.h"
#include "session/uCommonFunctions.h"
#include "session/uLoginFlow.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"
#include "webservice/uGPSWS.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QScopeGuard>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <exception>

namespace ws = WebServiceGPS;

TfMainQEVTRAK* fMainQEVTRAK = nullptr;

namespace {

// How often the enabling rules run while the window is idle.
constexpr int kActionUpdateMs = 250;

} // namespace

// ---------------------------------------------------------------------------
// Creation and wiring

TfMainQEVTRAK::TfMainQEVTRAK(const QStringList& args, IMapPage* page, QWidget* parent)
    : QMainWindow(parent), args_(args) {
    setObjectName(QStringLiteral("fMainQEVTRAK"));
    setMinimumSize(800, 600);
    // Opens maximised: the bar needs the width, and the map the room.
    setWindowState(windowState() | Qt::WindowMaximized);
    setFont(QFont(QStringLiteral("Tahoma")));

    ui_ = std::make_unique<MainWindowWidgets>(*this, page == nullptr);
    page_ = page;
    if (!page_) {
        ownPage_ =
            std::make_unique<WebEngineMapPage>(qobject_cast<QWebEngineView*>(ui_->mapView()));
        page_ = ownPage_.get();
    }
    bridge_ = std::make_unique<MapPageBridge>(*page_, *this, *this);
    alerts_ = std::make_unique<MessageAlerts>(*this);
    taskList_ = std::make_unique<TaskListDock>();
    vehicles_ = std::make_unique<VehiclesLayer>(bridge_->batcher());
    places_ = std::make_unique<PlacesLayer>(bridge_->batcher(), PlacesLayer::LinkOpener{});
    gpsReads_ = std::make_unique<GpsReadsLayer>(bridge_->batcher());
    popups_ = std::make_unique<PopupMenusLayer>(bridge_->batcher(), *places_, *vehicles_);
    setLinkOpener({});

    // The window's own rows; the layers bring theirs.
    bridge_->dispatcher().add({
        PageCommands::finishInit([this] { onFinishInit(); }),
        PageCommands::onlyText([this](const QString& text) { onOnlyText(text); }),
    });
    addLayer(*vehicles_);
    addLayer(*places_);
    addLayer(*gpsReads_);
    addLayer(*popups_);
    wireWidgets();
    wirePlacesAndPopups();
    wireWebLinks();
    wireAreasNotesAndSearch();

    // The window is reachable by other processes under its title and class.
    messageWindow_ = std::make_unique<qev::MessageWindow>(
        QString(rsAppTitle), kMainWindowClassName,
        [this](qev::MessageId m, qev::WParam w, qev::LParam l) { handleWindowMessage(m, w, l); });

    // Lists, flags and the running atom start empty.
    ui_->applyTexts();
    ui_->setVersionText(QString(rsVersionPrefix) +
                        GetFileVersionText(QCoreApplication::applicationFilePath()));
    // A place-selection instance shows only the map.
    ui_->setBarVisible(!IsPlaceSelectionStart(args_));
    setWindowTitle(QString(rsAppTitle));
    SettingsChanged();
    SetMapReady(false);
    SetMainWindowHandle(messageHandle());
    ApplyMessagingVisibility();
    ui_->setLogVisible(debugMode_);
    // The stored server address, when there is one, replaces the login's.
    if (const QString address =
            ReadRegString(kQevRegKey, QLatin1String(RegValues::ServerIP.name), QString());
        !address.isEmpty())
        qev::CurrentServiceSession().setAddress(ServiceUrlForAddress(address));
    // Started with a ticket: nobody logged in, so the privileges are looked up.
    if (!args_.isEmpty())
        LoadPrivilegesForTicket();

    tActualPositions_.setObjectName(QStringLiteral("tActualPositions"));
    connect(&tActualPositions_, &QTimer::timeout, this, &TfMainQEVTRAK::tActualPositionsTimer);
    actionUpdate_.setInterval(kActionUpdateMs);
    connect(&actionUpdate_, &QTimer::timeout, this, &TfMainQEVTRAK::UpdateActions);
    actionUpdate_.start();
    UpdateActions();
}

TfMainQEVTRAK::~TfMainQEVTRAK() {
    tActualPositions_.stop();
    // The layers' fetches still running read the program's service session,
    // which goes after this window; they end at once at shutdown.
    FetchPool().waitForDone();
    DeleteRunningAtom(runningAtom_);
    runningAtom_ = 0;
    if (!placeSelection_)
        WriteReg(RegValues::Handle, 0);
    vehicles_.reset(); // a refresh still running delivers nothing more
    alerts_->closeAll();
    if (fMainQEVTRAK == this)
        fMainQEVTRAK = nullptr;
}

void TfMainQEVTRAK::addLayer(IMapLayer& layer) {
    bridge_->dispatcher().add(layer.pageCommands());
    layers_.push_back(&layer);
}

void TfMainQEVTRAK::wireWidgets() {
    using A = MainAction;
    VehiclesLayer& v = *vehicles_;
    connect(ui_->action(A::Close), &QAction::triggered, this, &QWidget::close);
    connect(ui_->action(A::GoToPlate), &QAction::triggered, this,
            [&v] { v.CenterOnPlate(v.selectedPlate()); });
    connect(ui_->action(A::ClearPlate), &QAction::triggered, this,
            [&v] { v.SelectPlate({}, false); });
    connect(ui_.get(), &MainWindowWidgets::plateEntryChosen, this, [&v](int entry) {
        v.SelectPlate(PlateFromListEntry(v.plateEntries().value(entry)), false);
    });
    connect(ui_.get(), &MainWindowWidgets::plateListClosedUp, &v,
            &VehiclesLayer::HighlightSelected);
    connect(ui_.get(), &MainWindowWidgets::showOnlySelectedChosen, &v,
            &VehiclesLayer::setShowOnlySelected);
    connect(ui_.get(), &MainWindowWidgets::taskListWanted, this, &TfMainQEVTRAK::ShowTaskList);

    connect(&v, &VehiclesLayer::platesChanged, this, &TfMainQEVTRAK::showPlates);
    connect(&v, &VehiclesLayer::plateSelected, this, &TfMainQEVTRAK::showSelection);
    connect(&v, &VehiclesLayer::messageEvent, this, [this](const ws::msgGarmin& message) {
        // An alert that cannot be built is dropped alone; the others show.
        try {
            alerts_->show(message);
        } catch (const std::exception& e) {
            appendLogLine(QString::fromUtf8(e.what()));
        }
    });
    connect(&v, &VehiclesLayer::settingsWanted, ui_->action(A::ShowConfigWindow),
            &QAction::trigger);
    connect(&v, &VehiclesLayer::refreshEnded, this, &TfMainQEVTRAK::onRefreshEnded);
    connect(&v, &VehiclesLayer::logLine, this, &TfMainQEVTRAK::appendLogLine);
    connect(alerts_.get(), &MessageAlerts::messagesWanted, this, [this](AlertButtonTarget target) {
        const bool received = target == AlertButtonTarget::MessagesFrom;
        QAction* act = ui_->action(received ? A::ShowMessagesFrom : A::ShowMessagesTo);
        // Without a selected vehicle the action is off; the window still
        // opens, on every vehicle.
        if (act->isEnabled())
            act->trigger();
        else
            showMessages(received ? 0 : 1);
    });
    wireFleetWindows();
    wireSettingsWindows();
    wireGpsReads();

    connect(places_.get(), &PlacesLayer::placePicked, this, [this](int id) {
        exitCode_ = id;
        WriteReg(RegValues::SelectedDestination, id);
        close();
    });
    connect(places_.get(), &PlacesLayer::placeShown, this, [this] {
        QApplication::setActiveWindow(this);
        raise();
        activateWindow();
    });
}

void TfMainQEVTRAK::wireFleetWindows() {
    using A = MainAction;
    const auto on = [this](A action, auto handler) {
        connect(ui_->action(action), &QAction::triggered, this, handler);
    };
    on(A::Plates, [this] {
        ShowPlatesWindow(this, [] { return RunNewPlateAction(); });
        // The list may have changed: reloaded, and the positions at once.
        connect(
            vehicles_.get(), &VehiclesLayer::platesLoaded, this,
            [this] { tActualPositionsTimer(); }, Qt::SingleShotConnection);
        vehicles_->reload();
    });
    on(A::Users, [this] { ShowUsersWindow(this, {SessionUserId, SessionUserName}); });
    on(A::Groups, [this] { ShowGroupsWindow(this); });
    on(A::ShowMessagesAll, [this] { ShowMessagesWindow(0, vehicles_->plates(), {}, this); });
    on(A::ShowMessagesFrom, [this] { showMessages(0); });
    on(A::ShowMessagesTo, [this] { showMessages(1); });
    on(A::SendMessage, [this] { ComposeAndSendMessage(vehicles_->selectedPlate(), this); });
    on(A::EditMenu, [this] {
        QStringList plates;
        for (const ws::PlateInfo& p : vehicles_->plates())
            if (!p.Plate.isEmpty())
                plates << p.Plate;
        ShowMenuEditor(this, vehicles_->selectedPlate(), places_->pendingTasks(), plates);
    });
    on(A::Reports, [this] {
        QStringList plates;
        for (const ws::PlateInfo& p : vehicles_->plates())
            plates << p.Plate;
        qev::reports::ShowReportsWindow(this, plates);
    });
}

void TfMainQEVTRAK::wireSettingsWindows() {
    connect(ui_->action(MainAction::ShowConfigWindow), &QAction::triggered, this, [this] {
        QStringList plates;
        for (const auto& vehicle : vehicles_->plates())
            plates.append(vehicle.Plate);
        if (!ShowConfigWindow(this, plates, GetLastPositionHours(), GetRefreshSeconds()))
            return;
        tActualPositions_.stop();
        tActualPositions_.start(GetRefreshSeconds() * 1000);
        tActualPositionsTimer();
        ApplyMessagingVisibility();
    });
}

void TfMainQEVTRAK::wireGpsReads() {
    using A = MainAction;
    GpsReadsLayer& reads = *gpsReads_;
    GpsReadsLayer::Host host;
    host.selectedPlate = [this] { return vehicles_->selectedPlate(); };
    host.showPleaseWait = [this](const QString& text) { ShowPleaseWaitWindow(text); };
    host.hidePleaseWait = [this] { HidePleaseWaitWindow(); };
    host.searchDialog = [this](const QString& plate, ReadsPeriod& period) {
        return ShowSearchDialog(plate, period.from, period.to, period.label, this);
    };
    reads.setHost(std::move(host));
    connect(ui_->action(A::SearchPositionsLast24H), &QAction::triggered, &reads,
            &GpsReadsLayer::SearchToday);
    const auto searchDay = [this] {
        if (ui_->isSearchDateEnabled())
            gpsReads_->SearchDay(ui_->searchDate());
    };
    connect(ui_->action(A::SearchGPSReadsThisDay), &QAction::triggered, this, searchDay);
    connect(ui_.get(), &MainWindowWidgets::searchDateChanged, this, searchDay);
    connect(ui_->action(A::OpenSearchWindow), &QAction::triggered, &reads,
            &GpsReadsLayer::SearchWithDialog);
    connect(ui_->action(A::ClearSearch), &QAction::triggered, &reads,
            &GpsReadsLayer::ClearGpsReads);
    connect(ui_->action(A::CreateGPSReadsMode), &QAction::triggered, &reads,
            &GpsReadsLayer::ToggleCreationMode);
    connect(&reads, &GpsReadsLayer::rangeChanged, ui_.get(), &MainWindowWidgets::setSearchRange);
    connect(&reads, &GpsReadsLayer::readsShownChanged, this, &TfMainQEVTRAK::UpdateActions);
    // The task list shows the track as its route sheet, and goes to a read.
    connect(&reads, &GpsReadsLayer::readsFound, this,
            [this](const WebServiceGPS::ArrayOfPlateTramaGPS& found) {
                if (!taskList_->inspector())
                    return;
                taskList_->ShowRouteDetail(found);
                if (!ui_->isTaskListOpen() && ReadReg(RegValues::AutoOpenSideBar) == 1)
                    ui_->setTaskListOpen(true);
            });
    connect(&reads, &GpsReadsLayer::readsCleared, taskList_.get(), &TaskListDock::ClearRouteDetail);
    connect(taskList_.get(), &TaskListDock::gpsReadFocused, &reads, &GpsReadsLayer::GoToGpsRead);
    connect(&reads, &GpsReadsLayer::creationModeChanged, this, [this](bool on) {
        ui_->action(A::CreateGPSReadsMode)
            ->setText(on ? QStringLiteral("Desactivar modo de creación de lecturas GPS")
                         : QString(rsCreateGpsReadsMode));
    });
}

void TfMainQEVTRAK::wirePlacesAndPopups() {
    placeDialogs_ = std::make_unique<DesignedPlaceDialogs>(this);
    places_->setDialogs(placeDialogs_.get());
    places_->setVehicleSource([this] { return vehicles_->selectedPlate(); },
                              [this] {
                                  QStringList plates;
                                  for (const ws::PlateInfo& p : vehicles_->plates())
                                      if (!p.Plate.isEmpty())
                                          plates << p.Plate;
                                  return plates;
                              });
    places_->setNewTaskAction(
        [this](const QString& plate, int placeId) { return runNewTaskAction(plate, placeId); });
    connect(places_.get(), &PlacesLayer::busy, this, [this](bool on) {
        // The start-up's own panel texts stay while it loads the places.
        if (loading_)
            return;
        if (on) {
            setCursor(Qt::WaitCursor);
            ShowPleaseWaitWindow(QString(rsUpdatingInformation));
        } else {
            HidePleaseWaitWindow();
            unsetCursor();
        }
    });

    // The place dialog on the selected place; nothing without one.
    connect(ui_->action(MainAction::EditDestination), &QAction::triggered, this, [this] {
        if (const ws::Destination* place = places_->selectedPlace())
            places_->EditDestination(place->Id);
    });

    popupPresenter_ = std::make_unique<MenuPopupPresenter>(this, *page_);
    popups_->setPresenter(popupPresenter_.get());
    popups_->setMessagingEnabled([this] { return messagingEnabled_; });
    popups_->setActionRunner([this](MainAction action) {
        if (QAction* a = ui_->action(action); a && a->isEnabled())
            a->trigger();
    });
    // A vehicle put on the map by hand gets a read there, now; the reads
    // layer's creation clicks name the point the map's menu acts on.
    popups_->setManualRead([](const QString& plate, double lat, double lon) {
        ManualRead read;
        read.plate = plate;
        read.time = LocalNowDayCount();
        read.latitude = float(lat);
        read.longitude = float(lon);
        GpsReadsLayer::AddManualGpsRead(read);
    });
    connect(gpsReads_.get(), &GpsReadsLayer::popupPointChanged, popups_.get(),
            &PopupMenusLayer::setLastPopupPoint);
    connect(popups_.get(), &PopupMenusLayer::busy, this, &TfMainQEVTRAK::ShowPleaseWaitWindow);
    connect(popups_.get(), &PopupMenusLayer::idle, this, &TfMainQEVTRAK::HidePleaseWaitWindow);
    connect(vehicles_.get(), &VehiclesLayer::vehicleMenuWanted, this,
            [this](int x, int y) { popups_->showVehicleMenu(QPoint(x, y)); });

    // The task list shows the pending tasks as they are fetched; its rows
    // locate their place and open their task.
    connect(places_.get(), &PlacesLayer::pendingTasksChanged, this,
            [this] { taskList_->SetTasks(places_->pendingTasks()); });
    connect(taskList_.get(), &TaskListDock::taskFocused, places_.get(),
            &PlacesLayer::LocateDestinationByDescription);
    connect(taskList_.get(), &TaskListDock::viewTask, this, [this](const QString& id) {
        // A free row stands for no task.
        if (!id.isEmpty())
            places_->EditTaskById(id);
    });
}

bool TfMainQEVTRAK::runNewTaskAction(const QString& plate, int placeId) {
    return RunNewTaskAction(plate, placeId);
}

void TfMainQEVTRAK::showMessages(int tray) {
    ShowMessagesWindow(tray, vehicles_->plates(), vehicles_->selectedPlate(), this);
}

qev::WindowHandle TfMainQEVTRAK::messageHandle() const {
    return messageWindow_ ? messageWindow_->handle() : 0;
}

void TfMainQEVTRAK::setLinkOpener(PlacesLayer::LinkOpener opener) {
    if (!opener)
        opener = [](const QString& link) { return QDesktopServices::openUrl(QUrl(link)); };
    places_->setLinkOpener(opener);
    popups_->setLinkOpener(opener);
    linkOpener_ = std::move(opener);
}

void TfMainQEVTRAK::wireWebLinks() {
    const auto open = [this](const QString& name) { OpenWebLinkOfControl(name, linkOpener_); };
    for (const MainAction a :
         {MainAction::Help, MainAction::GoToQevtrakWeb, MainAction::GoToZavevevu})
        connect(ui_->action(a), &QAction::triggered, this,
                [open, name = QLatin1String(ActionInfo(a).objectName)] { open(name); });
    connect(ui_.get(), &MainWindowWidgets::linkLabelClicked, this, open);
}

// ---------------------------------------------------------------------------
// Show, ready sequence, close

void TfMainQEVTRAK::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_ && !event->spontaneous()) {
        shownOnce_ = true;
        // The map's browser makes Qt recreate the native window during the
        // first show, which loses the maximised state set before it; asked
        // again once the show is over, it reaches the window manager.
        QTimer::singleShot(0, this, [this] {
            if (isMaximized())
                setWindowState(windowState() & ~Qt::WindowMaximized);
            setWindowState(windowState() | Qt::WindowMaximized);
        });
    }
    if (!initialised_ && !event->spontaneous())
        page_->loadPage(GetAppPath() + QStringLiteral("ol.html"));
}

void TfMainQEVTRAK::onFinishInit() {
    // Loading processes pending messages; a second ready message that
    // arrives meanwhile must not start the sequence a second time. A ready
    // message after the loading ended (a reload of the page) runs it again.
    if (loading_)
        return;
    CenterMapOnCountry();
    LoadInitialData();
}

void TfMainQEVTRAK::CenterMapOnCountry() {
    const CountryCenter c = CountryCenterForGeoId(NationGeoId(QLocale::system().territory()));
    RunPageScript(PageCalls::jumpTo(c.lon, c.lat, c.zoom));
}

void TfMainQEVTRAK::LoadInitialData() {
    loading_ = true;
    initialised_ = true;
    closed_ = false;
    setCursor(Qt::WaitCursor);
    try {
        EnterPlaceSelectionMode(IsPlaceSelectionStart(args_));
    } catch (const std::exception& e) {
        appendLogLine(QString::fromUtf8(e.what()));
        endStartup();
        return;
    }
    // Each step is announced in the please-wait panel and runs when the one
    // before it ended; a step that fetches goes on from its layer's signal.
    using Next = std::function<void()>;
    const auto after = [this](const auto* layer, auto signal, const Next& next) {
        connect(
            layer, signal, this, [next] { next(); }, Qt::SingleShotConnection);
    };
    std::vector<StartupStep> steps;
    if (!placeSelection_) {
        WriteReg(RegValues::Ticket, QString());
        WriteReg(RegValues::Handle, messageHandle());
        steps.push_back({rsLoadingVehicleList, [this, after](const Next& next) {
                             after(vehicles_.get(), &VehiclesLayer::platesLoaded, next);
                             vehicles_->reload();
                         }});
        steps.push_back({rsLoadingCurrentPositions, [this, after](const Next& next) {
                             after(vehicles_.get(), &VehiclesLayer::lastPositionsLoaded, next);
                             vehicles_->LoadLastPositions(QString());
                         }});
        steps.push_back({rsLoadingCustomActions, [this](const Next& next) {
                             LoadCustomActions();
                             next();
                         }});
    }
    steps.push_back({rsLoadingPlaces, [this, after](const Next& next) {
                         after(places_.get(), &PlacesLayer::placesLoaded, next);
                         places_->reload();
                     }});
    if (!placeSelection_)
        steps.push_back({rsLoadingTaskList, [this](const Next& next) {
                             ShowTaskList();
                             ui_->setTaskListOpen(false);
                             tActualPositions_.start(GetRefreshSeconds() * 1000);
                             next();
                         }});
    steps.push_back({nullptr, [this](const Next& next) {
                         SetMapReady(true);
                         runningAtom_ = ReplaceRunningAtom();
                         // The places are on the map before a choice or a
                         // message about the address is asked for.
                         if (placeSelection_)
                             QTimer::singleShot(0, this, &TfMainQEVTRAK::showPlaceSearch);
                         next();
                     }});
    startupSteps_ = std::move(steps);
    runStartupStep(0);
}

void TfMainQEVTRAK::runStartupStep(std::size_t index) {
    // A window closed meanwhile goes no further.
    if (index >= startupSteps_.size() || closed_) {
        endStartup();
        return;
    }
    // A copy: the last step ends the loading, which lets the steps go.
    const StartupStep step = startupSteps_[index];
    try {
        if (step.text)
            ShowPleaseWaitWindow(QString(step.text));
        // The next step in a turn of its own: the window handles its events
        // between the steps.
        step.run([this, index] {
            qev::InALaterTurn(this, [this, index] { runStartupStep(index + 1); });
        });
    } catch (const std::exception& e) {
        // The window stays not ready: its actions stay disabled.
        appendLogLine(QString::fromUtf8(e.what()));
        endStartup();
    }
}

void TfMainQEVTRAK::endStartup() {
    startupSteps_.clear();
    HidePleaseWaitWindow();
    unsetCursor();
    loading_ = false;
    emit initialDataLoaded();
}

void TfMainQEVTRAK::EnterPlaceSelectionMode(bool enable) {
    placeSelection_ = enable;
    places_->setPlaceSelection(enable);
    if (!enable)
        return;
    setWindowTitle(QString(rsPlaceCreationTitle));
    ui_->showOnlyTheMap();
    // The address search runs on this text once the loading has ended.
    placeSearchText_ = PlaceSearchText(args_);
}

void TfMainQEVTRAK::SetMapReady(bool ready) {
    mapReady_ = ready;
    UpdateActions();
}

void TfMainQEVTRAK::LoadPrivilegesForTicket() {
    const QString login = ReadReg(RegValues::LoginName);
    if (login.isEmpty())
        return;
    TGPSWS service;
    ws::ArrayOfUser users;
    ws::ArrayOfGroup groups;
    if (!service.SearchUsers(users) || !service.SearchGroups(groups))
        return;
    qev::CurrentServiceSession().setPrivileges(PrivilegesForLogin(users, groups, login));
    UpdateActions();
}

void TfMainQEVTRAK::LoadCustomActions() {
    CustomActions().LoadScripts();
}

QString TfMainQEVTRAK::customActionsText() const {
    return CustomActions().ScriptsText();
}

void TfMainQEVTRAK::ShowTaskList() {
    QStringList plates;
    for (const auto& vehicle : vehicles_->plates())
        plates.append(vehicle.Plate);
    taskList_->Show(findChild<QWidget*>(QStringLiteral("pTaskList")), plates,
                    vehicles_->selectedPlate(), places_->pendingTasks(),
                    gpsReads_->searchedReads());
}

void TfMainQEVTRAK::closeEvent(QCloseEvent* event) {
    tActualPositions_.stop();
    if (vehicles_->isRefreshRunning()) {
        // The refresh still delivers to this window: close once it has ended.
        event->ignore();
        closePending_ = true;
        ShowPleaseWaitWindow(QString(rsClosingApplication));
        // The program is ending: its service calls end now, the refresh's
        // too (a cancelled refresh is a failed one, silently), rather than
        // the close waiting for a slow server's receive time-out.
        CancelAllServiceCalls();
        return;
    }
    closed_ = true;
    event->accept();
}

// ---------------------------------------------------------------------------
// The periodic refresh

void TfMainQEVTRAK::tActualPositionsTimer() {
    tActualPositions_.stop();
    // One refresh at a time: the running one switches the timer on again.
    vehicles_->startRefresh();
}

void TfMainQEVTRAK::onRefreshEnded(const RefreshResult& result) {
    PositionsThreadEnded([this, &result] {
        // The timer runs again before the answer is taken over: a failed
        // drawing must not end the periodic refresh, and a box shown there (an
        // answer refused for its size) leaves the refreshes going on while it
        // is open.
        if (!closePending_)
            tActualPositions_.start();
        // Read at each refresh: the setting is changed by hand.
        const bool debug = IsDebugMode();
        const auto hide = qScopeGuard([this, debug] {
            if (debug)
                HidePleaseWaitWindow();
        });
        if (debug)
            ShowPleaseWaitWindow(kRecalculatingPositionsText);
        vehicles_->takeOver(result);
        if (debug)
            ShowPleaseWaitWindow(kEndOfProcessingText);
    });
}

void TfMainQEVTRAK::PositionsThreadEnded(const std::function<void()>& deliver) {
    vehicles_->setRefreshRunning(false);
    try {
        if (deliver)
            deliver();
    } catch (const std::exception& e) {
        appendLogLine(QString::fromUtf8(e.what()));
    } catch (...) {
        appendLogLine(QStringLiteral("positions refresh: unknown failure"));
    }
    // Whatever the delivery did, a close asked for meanwhile is completed.
    if (closePending_)
        close();
}

// ---------------------------------------------------------------------------
// The vehicle list in the bar

void TfMainQEVTRAK::showPlates() {
    // No vehicle is chosen until the user or a message chooses one.
    ui_->setPlateEntries(vehicles_->plateEntries(), vehicles_->plateIconFiles(),
                         vehicles_->plateListIcons(), vehicles_->selectedEntry());
}

void TfMainQEVTRAK::showSelection(const QString& plate, bool animate) {
    // Another vehicle's track is not this one's: a track shown goes.
    if (gpsReads_->readsShown())
        gpsReads_->ClearGpsReads();
    if (plate.isEmpty()) {
        ui_->showSelection(-1, QString(rsPlateList) + QLatin1Char('\n') + QString(rsPlateListHint));
        ui_->setShowOnlySelected(false);
    } else {
        if (animate) {
            if (const QString iconFile = vehicles_->GetPlateIconFile(plate); !iconFile.isEmpty())
                ui_->animatePlateIcon(iconFile);
        }
        // The vehicle's own entry, not one whose plate merely contains it
        // ("12" must not show "123").
        ui_->showSelection(vehicles_->selectedEntry(),
                           plate + QLatin1Char('\n') +
                               vehicles_->GetPlateDescription(plate, false));
    }
    places_->vehicleSelected();
    taskList_->SetSelectedPlate(plate);
    UpdateActions();
}

// ---------------------------------------------------------------------------
// Window and page messages

void TfMainQEVTRAK::handleWindowMessage(qev::MessageId message, qev::WParam wParam,
                                        qev::LParam lParam) {
    for (IMapLayer* layer : layers_)
        if (layer->windowMessage(message, wParam, lParam))
            return;
    switch (message) {
    case WM_RECREATETASKLIST:
        // The task-list window, once it exists, is freed here before a new
        // one is made.
        taskList_->Free();
        ShowTaskList();
        break;
    case WM_STORETICKET:
        WriteReg(RegValues::Ticket, qev::CurrentServiceSession().ticket());
        break;
    default:
        break;
    }
}

void TfMainQEVTRAK::RunPageScript(const QString& script) {
    bridge_->runPageScript(script);
}

void TfMainQEVTRAK::onOnlyText(const QString& text) {
    // The raw message just logged gives way to the time and the text.
    ui_->replaceLastLogLine(OnlyTextLogLine(QTime::currentTime(), text));
}

void TfMainQEVTRAK::appendLogLine(const QString& line) {
    ui_->appendLogLine(line);
}

void TfMainQEVTRAK::onLoadStarted() {
    setCursor(Qt::WaitCursor);
    ShowPleaseWaitWindow(QString(rsLoadingMap));
}

void TfMainQEVTRAK::onLoadFailed() {
    unsetCursor();
}

// ---------------------------------------------------------------------------
// Please-wait panel, messaging, enabling

void TfMainQEVTRAK::ShowPleaseWaitWindow(const QString& text) {
    ui_->showPleaseWait(text);
}

void TfMainQEVTRAK::HidePleaseWaitWindow() {
    ui_->hidePleaseWait();
}

void TfMainQEVTRAK::ApplyMessagingVisibility() {
    messagingEnabled_ = IsMessagingEnabled();
    ShowPleaseWaitWindow(QString(rsConfiguringControls));
    setUpdatesEnabled(false);
    const auto finally = qScopeGuard([this] {
        setUpdatesEnabled(true);
        HidePleaseWaitWindow();
    });
    UpdateActions();
}

void TfMainQEVTRAK::SettingsChanged() {
    debugMode_ = IsDebugMode();
    messagingEnabled_ = IsMessagingEnabled();
    UpdateActions();
}

void TfMainQEVTRAK::UpdateActions() {
    MainWindowConditions conditions;
    conditions.mapReady = mapReady_;
    conditions.plateSelected = !vehicles_->selectedPlate().isEmpty();
    conditions.gpsReadsShown = gpsReads_->readsShown();
    conditions.areasRowFocused = areasRowFocused();
    const ws::ArrayOfUserPrivilege privileges = qev::CurrentServiceSession().privileges();
    conditions.privileges.insert(privileges.begin(), privileges.end());
    conditions.messagingEnabled = messagingEnabled_;
    conditions.debugMode = debugMode_;
    ui_->applyStates(ComputeControlStates(conditions));
}

void TfMainQEVTRAK::changeEvent(QEvent* event) {
    // Other programs find the window by its caption.
    if (event->type() == QEvent::WindowTitleChange && messageWindow_)
        messageWindow_->setTitle(windowTitle());
    QMainWindow::changeEvent(event);
}
