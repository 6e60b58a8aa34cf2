#include "mainwindow/vMainQEVTRAK.h"

#include "mainwindow/IMapPage.h"
#include "mainwindow/JvQEVDesktopAlert.h"
#include "mainwindow/MainWindowRules.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/WebEngineMapPage.h"
#include "mainwindow/thActualPositions.h"
#include "mainwindow/uMainWindowState.h"
#include "mainwindow/uVehicles.h"
#include "session/myMessageBoxes.h"
#include "session/uCommonFunctions.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"
#include "session/vQEVTIXInputQueryRadioGroup.h"
#include "webservice/uGPSWS.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QTextCursor>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidgetAction>
#include <exception>

namespace ws = WebServiceGPS;

TfMainQEVTRAK* fMainQEVTRAK = nullptr;

namespace {

// How often the enabling rules run while the window is idle.
constexpr int kActionUpdateMs = 250;
constexpr int kStripWidth = 20;
constexpr int kLeftPanelWidth = 400;

const char* const kLegendPictures[] = {"gps_lugar.png", "gps_lugar_amarillo.png",
                                       "gps_lugar_verde.png", "gps_lugar_amarillo_verde.png",
                                       "gps_lugar_verde_resaltado.png"};
const char* const kLegendTexts[] = {rsLegendPlaceNoTasks, rsLegendPlaceTasksUnassigned,
                                    rsLegendPlaceTasksAssigned, rsLegendPlaceTasksPartlyAssigned,
                                    rsLegendSelectedPlateHasTasks};

QLabel* makeLabel(const QString& name, const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    return label;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation

TfMainQEVTRAK::TfMainQEVTRAK(const QStringList& args, IMapPage* page, QWidget* parent)
    : QMainWindow(parent), args_(args) {
    setObjectName(QStringLiteral("fMainQEVTRAK"));
    setMinimumSize(800, 600);
    setFont(QFont(QStringLiteral("Tahoma")));
    setLinkOpener({});

    page_ = page;
    buildLayout();
    if (!page_) {
        auto* view = findChild<QWebEngineView*>(QStringLiteral("Chromium1"));
        ownPage_ = std::make_unique<WebEngineMapPage>(view);
        page_ = ownPage_.get();
    }
    bridge_ = std::make_unique<MapPageBridge>(*page_, *this, *this);

    // The window is reachable by other processes under its title and class.
    messageWindow_ = std::make_unique<qev::MessageWindow>(
        QString(rsAppTitle), kMainWindowClassName,
        [this](qev::MessageId m, qev::WParam w, qev::LParam l) { handleWindowMessage(m, w, l); });

    // Lists, flags and the running atom start empty (their initialisers).
    applyTexts();
    lbVersion_->setText(QString(rsVersionPrefix) +
                        GetFileVersionText(QCoreApplication::applicationFilePath()));
    // A place-selection instance shows only the map.
    dxRibbon1_->setVisible(!IsPlaceSelectionStart(args_));
    setWindowTitle(QString(rsAppTitle));
    SetMapReady(false);
    cxSplitter1_->setSizes({0, width()});
    SetMainWindowHandle(messageHandle());
    ApplyMessagingVisibility();
    mJSMsg_->setVisible(IsDebugMode());
    QString url;
    UpdateServerURL(url);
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
    DeleteRunningAtom(runningAtom_);
    runningAtom_ = 0;
    if (!placeSelection_)
        WriteReg(RegValues::Handle, 0);
    // A refresh still running (the window was not closed first) delivers
    // nothing more; it ends within its call's time-outs.
    if (positionsThread_) {
        positionsThread_->disconnect(this);
        positionsThread_.reset();
    }
    CloseMessageAlerts();
    ClearLastPositions();
    ClearPendingTasks();
    if (fMainQEVTRAK == this)
        fMainQEVTRAK = nullptr;
}

QAction* TfMainQEVTRAK::makeAction(const char* name) {
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    return action;
}

QToolButton* TfMainQEVTRAK::makeMenuButton(const QString& name, const QString& text,
                                           std::initializer_list<const char*> entries) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText(text);
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    menu->setObjectName(name + QStringLiteral("Menu"));
    for (const char* entry : entries) {
        if (qstrcmp(entry, "-") == 0)
            menu->addSeparator();
        else
            menu->addAction(findChild<QAction*>(QLatin1String(entry), Qt::FindDirectChildrenOnly));
    }
    button->setMenu(menu);
    return button;
}

void TfMainQEVTRAK::buildLayout() {
    // Actions whose windows come with later work are present and follow the
    // enabling rules; they do nothing yet.
    for (const char* name : {"acPlates",
                             "acShowMessagesAll",
                             "acGroups",
                             "acUsers",
                             "acSearchLocation",
                             "acReports",
                             "acShowConfigWindow",
                             "acShowMessagesFrom",
                             "acShowMessagesTo",
                             "acSendMessage",
                             "acEditMenu",
                             "acGoToPlate",
                             "acClearPlate",
                             "acSearchPositionsLast24H",
                             "acOpenSearchWindow",
                             "acSearchGPSReadsThisDay",
                             "acCreateGPSReadsMode",
                             "acClearSearch",
                             "acEditFenceAlert",
                             "acShowHideAreaPanel",
                             "acShowHideVoiceNotes",
                             "acShareTo",
                             "acSendSuggestion",
                             "acSendError",
                             "acGOTOQEVTRAKWeb",
                             "acGOTOZAVEVEVU",
                             "acHelp",
                             "acClose",
                             "blbShowHideTasks"})
        makeAction(name);
    const auto action = [this](const char* name) {
        return findChild<QAction*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    };
    connect(action("acClose"), &QAction::triggered, this, &TfMainQEVTRAK::acCloseExecute);
    connect(action("acGoToPlate"), &QAction::triggered, this,
            [this] { CenterOnPlate(selectedPlate_); });
    connect(action("acClearPlate"), &QAction::triggered, this, [this] { SelectPlate({}, false); });
    connect(action("blbShowHideTasks"), &QAction::triggered, this, &TfMainQEVTRAK::sbSplitterClick);

    // The bar: the application menu first, then the quick-access entries.
    dxRibbon1_ = addToolBar(QString(rsAppTitle));
    dxRibbon1_->setObjectName(QStringLiteral("dxRibbon1"));
    dxRibbon1_->setMovable(false);
    dxRibbon1_->addWidget(makeMenuButton(
        QStringLiteral("dxBarApplicationMenu1"), QString(rsAppTitle),
        {"acPlates", "acShowMessagesAll", "-", "acGroups", "acUsers", "-", "acSearchLocation", "-",
         "acReports", "-", "blbShowHideTasks", "acShowConfigWindow", "-", "acClose"}));

    const auto addNamedWidget = [this](QWidget* widget, const QString& name) {
        dxRibbon1_->addWidget(widget)->setObjectName(name);
    };
    addNamedWidget(makeLabel(QStringLiteral("lbPlateSelected")),
                   QStringLiteral("lbPlateSelectedItem"));
    cbPlates_ = new QComboBox;
    cbPlates_->setObjectName(QStringLiteral("cbPlates"));
    cbPlates_->setFixedWidth(121);
    cbPlates_->setMaxVisibleItems(20);
    cbPlates_->setIconSize(QSize(20, 20));
    connect(cbPlates_, &QComboBox::currentIndexChanged, this, &TfMainQEVTRAK::cbPlatesChange);
    // A choice made in the drop-down list closes it.
    connect(cbPlates_, &QComboBox::activated, this, &TfMainQEVTRAK::cbPlatesCloseUp);
    iconFlight_.setInterval(1);
    connect(&iconFlight_, &QTimer::timeout, this, &TfMainQEVTRAK::iconFlightStep);
    addNamedWidget(cbPlates_, QStringLiteral("cbPlatesItem"));

    auto* btnGoToPlate = new QToolButton;
    btnGoToPlate->setObjectName(QStringLiteral("btnGoToPlate"));
    btnGoToPlate->setDefaultAction(action("acGoToPlate"));
    btnGoToPlate->setPopupMode(QToolButton::MenuButtonPopup);
    auto* showMenu = new QMenu(btnGoToPlate);
    // cxBarEditItem4: value 0 shows every vehicle, 1 only the selected one.
    cxBarEditItem4_ = new QActionGroup(showMenu);
    cxBarEditItem4_->setObjectName(QStringLiteral("cxBarEditItem4"));
    for (const char* text : {rsShowAllPlates, rsShowSelectedPlateOnly}) {
        QAction* choice = showMenu->addAction(QString(text));
        choice->setCheckable(true);
        cxBarEditItem4_->addAction(choice);
    }
    cxBarEditItem4_->actions().constFirst()->setChecked(true);
    connect(cxBarEditItem4_, &QActionGroup::triggered, this,
            &TfMainQEVTRAK::cxBarEditItem4PropertiesChange);
    btnGoToPlate->setMenu(showMenu);
    dxRibbon1_->addWidget(btnGoToPlate);
    dxRibbon1_->addAction(action("acClearPlate"));
    dxRibbon1_->addWidget(makeLabel(QStringLiteral("lbGpsReads"), QString(rsGpsReadsLabel)));
    auto* range = makeLabel(QStringLiteral("beiFromToSearch"));
    range->setStyleSheet(QStringLiteral("background-color: lime;"));
    dxRibbon1_->addWidget(range);

    auto* readsOfDay = new QToolButton;
    readsOfDay->setObjectName(QStringLiteral("bsiGPSReadsThisDayButton"));
    readsOfDay->setPopupMode(QToolButton::InstantPopup);
    auto* dayMenu = new QMenu(readsOfDay);
    auto* dateEdit = new QDateEdit(QDate::currentDate());
    dateEdit->setObjectName(QStringLiteral("cbSearchForDateEdit"));
    dateEdit->setCalendarPopup(true);
    auto* dateAction = new QWidgetAction(this);
    dateAction->setObjectName(QStringLiteral("cbSearchForDate"));
    dateAction->setDefaultWidget(dateEdit);
    dayMenu->addAction(dateAction);
    dayMenu->addAction(action("acSearchGPSReadsThisDay"));
    readsOfDay->setMenu(dayMenu);
    addNamedWidget(readsOfDay, QStringLiteral("bsiGPSReadsThisDay"));
    dxRibbon1_->addAction(action("acSearchPositionsLast24H"));
    dxRibbon1_->addAction(action("acOpenSearchWindow"));
    dxRibbon1_->addAction(action("acClearSearch"));

    addNamedWidget(makeLabel(QStringLiteral("beiMsgLabelText")), QStringLiteral("beiMsgLabel"));
    dxRibbon1_->addAction(action("acSendMessage"));
    addNamedWidget(makeLabel(QStringLiteral("beiMsgSep1Text"), QStringLiteral(" ")),
                   QStringLiteral("beiMsgSep1"));
    dxRibbon1_->addAction(action("acShowMessagesFrom"));
    addNamedWidget(makeLabel(QStringLiteral("beiMsgSep2Text"), QStringLiteral(" ")),
                   QStringLiteral("beiMsgSep2"));
    dxRibbon1_->addAction(action("acShowMessagesTo"));
    addNamedWidget(makeLabel(QStringLiteral("beiMsgSep3Text"), QStringLiteral(" ")),
                   QStringLiteral("beiMsgSep3"));
    dxRibbon1_->addAction(action("acEditMenu"));
    dxRibbon1_->addWidget(new QLabel(QStringLiteral("|")));
    dxRibbon1_->addAction(action("acShowHideAreaPanel"));
    dxRibbon1_->addAction(action("acShowHideVoiceNotes"));
    dxRibbon1_->addWidget(new QLabel(QStringLiteral("|")));
    dxRibbon1_->addWidget(makeMenuButton(QStringLiteral("bsiFeedback"), QStringLiteral("..."),
                                         {"acShareTo", "acSendSuggestion", "acSendError", "-",
                                          "acGOTOQEVTRAKWeb", "acGOTOZAVEVEVU"}));
    dxRibbon1_->addAction(action("acHelp"));

    // Left panel with the task list and its toggle strip; the map beside it.
    cxSplitter1_ = new QSplitter(Qt::Horizontal);
    cxSplitter1_->setObjectName(QStringLiteral("cxSplitter1"));
    cxSplitter1_->setHandleWidth(8);
    pLeft_ = new QWidget;
    pLeft_->setObjectName(QStringLiteral("pLeft"));
    auto* leftLayout = new QHBoxLayout(pLeft_);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* taskListHost = new QWidget;
    taskListHost->setObjectName(QStringLiteral("pTaskList"));
    leftLayout->addWidget(taskListHost, 1);
    sbSplitter_ = new QToolButton;
    sbSplitter_->setObjectName(QStringLiteral("sbSplitter"));
    sbSplitter_->setFixedWidth(kStripWidth);
    sbSplitter_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    QFont bold = sbSplitter_->font();
    bold.setBold(true);
    sbSplitter_->setFont(bold);
    sbSplitter_->setStyleSheet(
        QStringLiteral("background-color: %1;").arg(kTaskListStripColor.name()));
    connect(sbSplitter_, &QToolButton::clicked, this, &TfMainQEVTRAK::sbSplitterClick);
    leftLayout->addWidget(sbSplitter_);
    cxSplitter1_->addWidget(pLeft_);

    auto* mapArea = new QWidget;
    auto* mapLayout = new QVBoxLayout(mapArea);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    splitter1_ = new QSplitter(Qt::Vertical);
    splitter1_->setObjectName(QStringLiteral("Splitter1"));
    QWidget* pageView = nullptr;
    if (!page_) {
        pageView = new QWebEngineView;
    } else {
        pageView = new QWidget;
    }
    pageView->setObjectName(QStringLiteral("Chromium1"));
    splitter1_->addWidget(pageView);
    mJSMsg_ = new QPlainTextEdit;
    mJSMsg_->setObjectName(QStringLiteral("mJSMsg"));
    mJSMsg_->setReadOnly(true);
    mJSMsg_->setLineWrapMode(QPlainTextEdit::NoWrap);
    mJSMsg_->setFixedHeight(89);
    mJSMsg_->setContextMenuPolicy(Qt::ActionsContextMenu);
    mJSMsg_->addAction(action("acCreateGPSReadsMode"));
    mJSMsg_->viewport()->installEventFilter(this);
    splitter1_->addWidget(mJSMsg_);
    splitter1_->setStretchFactor(0, 1);
    mapLayout->addWidget(splitter1_, 1);

    auto* bottomBar = new QWidget;
    bottomBar->setObjectName(QStringLiteral("pBottom"));
    auto* bottomLayout = new QHBoxLayout(bottomBar);
    bottomLayout->setContentsMargins(4, 2, 4, 2);
    lbLegend_ = makeLabel(QStringLiteral("lbLegend"), QStringLiteral("Leyenda"));
    lbLegend_->installEventFilter(this);
    bottomLayout->addWidget(lbLegend_);
    bottomLayout->addStretch(1);
    lbVersion_ = makeLabel(QStringLiteral("lbVersion"));
    bottomLayout->addWidget(lbVersion_);
    mapLayout->addWidget(bottomBar);
    cxSplitter1_->addWidget(mapArea);
    cxSplitter1_->setStretchFactor(1, 1);
    setCentralWidget(cxSplitter1_);

    // The legend floats over the map's bottom left corner.
    pLegend_ = new QFrame(mapArea);
    pLegend_->setObjectName(QStringLiteral("pLegend"));
    pLegend_->setFixedSize(338, 200);
    pLegend_->setAutoFillBackground(true);
    pLegend_->setFrameShape(QFrame::Box);
    auto* legendLayout = new QVBoxLayout(pLegend_);
    const QString icons = GetIconsFolder();
    for (int i = 0; i < 5; ++i) {
        auto* row = new QHBoxLayout;
        auto* picture = new QLabel;
        picture->setFixedSize(36, 36);
        picture->setPixmap(QPixmap(icons + QLatin1String(kLegendPictures[i])));
        picture->setScaledContents(true);
        row->addWidget(picture);
        auto* text = new QLabel(QString(kLegendTexts[i]));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        legendLayout->addLayout(row);
    }
    pLegend_->hide();
}

void TfMainQEVTRAK::applyTexts() {
    for (const ControlText& t : MainWindowTexts()) {
        if (t.name == objectName()) {
            setWindowTitle(t.caption);
        } else if (t.name == QLatin1String("tipVehicleListButton")) {
            cbPlates_->setToolTip(t.caption + QLatin1Char('\n') + t.hint);
        } else if (auto* label = findChild<QLabel*>(t.name)) {
            label->setText(t.caption);
            label->setToolTip(t.hint.isEmpty() ? t.caption : t.hint);
        } else if (auto* widgetAction = findChild<QWidgetAction*>(t.name);
                   widgetAction && widgetAction->defaultWidget()) {
            widgetAction->defaultWidget()->setToolTip(t.caption);
            if (auto* label = qobject_cast<QLabel*>(widgetAction->defaultWidget()))
                label->setText(t.caption);
            else if (auto* button = qobject_cast<QToolButton*>(widgetAction->defaultWidget()))
                button->setText(t.caption);
        } else if (auto* act = findChild<QAction*>(t.name)) {
            act->setText(t.caption);
            act->setToolTip(t.hint);
            act->setStatusTip(t.hint);
        }
    }
    const TaskListToggleTexts toggle = TaskListToggle(false);
    sbSplitter_->setText(toggle.stripCaption);
    sbSplitter_->setToolTip(toggle.hint);
}

qev::WindowHandle TfMainQEVTRAK::messageHandle() const {
    return messageWindow_ ? messageWindow_->handle() : 0;
}

void TfMainQEVTRAK::setLinkOpener(LinkOpener opener) {
    if (!opener)
        opener = [](const QString& link) { return QDesktopServices::openUrl(QUrl(link)); };
    linkOpener_ = std::move(opener);
}

// ---------------------------------------------------------------------------
// Show, ready sequence, close

void TfMainQEVTRAK::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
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
    const CountryCenter c = CountryCenterForGeoId(ReadReg(RegValues::Nation));
    RunPageScript(PageCalls::jumpTo(c.lon, c.lat, c.zoom));
}

template <class Step>
void TfMainQEVTRAK::loadingStep(const char* text, Step&& step) {
    ShowPleaseWaitWindow(QString(text));
    step();
}

void TfMainQEVTRAK::LoadInitialData() {
    loading_ = true;
    initialised_ = true;
    setCursor(Qt::WaitCursor);
    const auto finally = qScopeGuard([this] {
        HidePleaseWaitWindow();
        unsetCursor();
        loading_ = false;
    });
    try {
        QCoreApplication::processEvents();
        EnterPlaceSelectionMode(IsPlaceSelectionStart(args_));
        if (!placeSelection_) {
            WriteReg(RegValues::Ticket, QString());
            WriteReg(RegValues::Handle, messageHandle());
            loadingStep(rsLoadingVehicleList, [this] { acUpdatePlatesFromServerExecute(); });
            loadingStep(rsLoadingCurrentPositions, [this] { LoadLastPositions(QString()); });
            loadingStep(rsLoadingCustomActions, [this] { LoadCustomActions(); });
        }
        loadingStep(rsLoadingPlaces, [this] { LoadPlaces(true); });
        if (!placeSelection_) {
            loadingStep(rsLoadingTaskList, [this] {
                ShowTaskList();
                setTaskListOpen(false);
            });
            tActualPositions_.start(GetRefreshSeconds() * 1000);
        }
        SetMapReady(true);
        runningAtom_ = ReplaceRunningAtom();
    } catch (const std::exception& e) {
        // The window stays not ready: its actions stay disabled.
        appendLogLine(QString::fromUtf8(e.what()));
    }
}

void TfMainQEVTRAK::EnterPlaceSelectionMode(bool enable) {
    placeSelection_ = enable;
    if (!enable)
        return;
    setWindowTitle(QString(rsPlaceCreationTitle));
    dxRibbon1_->hide();
    pLeft_->hide();
    cxSplitter1_->handle(1)->hide();
    // The address search runs on this text with the address-search work.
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
    UserPrivileges = PrivilegesForLogin(users, groups, login);
    UpdateActions();
}

void TfMainQEVTRAK::ReadServerIP(const QString& defaultValue, QString& address) {
    const QString stored =
        ReadRegString(kQevRegKey, QLatin1String(RegValues::ServerIP.name), defaultValue);
    if (!stored.isEmpty())
        address = stored;
}

void TfMainQEVTRAK::UpdateServerURL(QString& url) {
    QString address;
    ReadServerIP(QString(), address);
    if (address.isEmpty())
        return; // the login's address stays
    ServerURL = ServiceUrlForAddress(address);
    url = ServerURL;
}

void TfMainQEVTRAK::acCloseExecute() {
    close();
}

void TfMainQEVTRAK::closeEvent(QCloseEvent* event) {
    tActualPositions_.stop();
    if (positionsThreadRunning_) {
        // The thread still delivers to this window: close once it has ended.
        event->ignore();
        closePending_ = true;
        ShowPleaseWaitWindow(QString(rsClosingApplication));
        return;
    }
    event->accept();
}

void TfMainQEVTRAK::tActualPositionsTimer() {
    tActualPositions_.stop();
    // One refresh at a time: the running one switches the timer on again.
    if (positionsThreadRunning_)
        return;
    positionsThread_ = std::make_unique<TGetActualPositions>(
        [this](const ws::msgGarmin& message) {
            // An alert that cannot be built is dropped alone; the others show.
            try {
                ShowMessageAlert(message);
            } catch (const std::exception& e) {
                appendLogLine(QString::fromUtf8(e.what()));
            }
        },
        vehicleDrawing(true));
    connect(positionsThread_.get(), &QThread::finished, this, &TfMainQEVTRAK::PositionsThreadDone,
            Qt::QueuedConnection);
    SetPositionsThreadRunning(true);
    positionsThread_->start();
}

void TfMainQEVTRAK::PositionsThreadDone() {
    std::unique_ptr<TGetActualPositions> thread = std::move(positionsThread_);
    if (!thread)
        return;
    // finished comes as the body has returned; the thread is gone at once.
    thread->wait();
    PositionsThreadEnded([this, &thread] {
        // A failed drawing must not end the periodic refresh.
        const auto restart = qScopeGuard([this] {
            if (!closePending_)
                tActualPositions_.start();
        });
        thread->DeliverMessages();
        const bool debug = IsDebugMode();
        const auto hide = qScopeGuard([this, debug] {
            if (debug)
                HidePleaseWaitWindow();
        });
        if (debug)
            ShowPleaseWaitWindow(kRecalculatingPositionsText);
        // The script the worker prepared serves while nothing it was made
        // from changed and no outer batch collects calls; else the drawing
        // is made here, so it is never stale.
        if (!thread->PageScript.isEmpty() && !bridge_->batcher().inBatch() &&
            SameDrawing(thread->Drawing, vehicleDrawing(true))) {
            ClearLastPositions();
            lastPositions_ = std::move(thread->Positions);
            page_->runScript(thread->PageScript);
        } else {
            ShowLastPositions(std::move(thread->Positions));
        }
        if (debug)
            ShowPleaseWaitWindow(kEndOfProcessingText);
    });
}

// ---------------------------------------------------------------------------
// Desktop alerts

TJvQEVDesktopAlert* TfMainQEVTRAK::ShowMessageAlert(const ws::msgGarmin& message) {
    const MessageAlertLook look = MessageAlertLookFor(message);
    auto* alert = new TJvQEVDesktopAlert;
    alert->setLifetime(alertLifetime_);
    alert->setHeaderText(look.header);
    alert->setMessageText(look.text);
    alert->setWindowColors(look.windowFrom, look.windowTo);
    alert->setCaptionColors(look.captionFrom, look.captionTo);
    // A missing picture leaves the alert without it; the event still shows.
    const QString icons = GetIconsFolder();
    alert->setPicture(QPixmap(icons + kAlertPictureFile));
    QPixmap buttonPicture(icons + kAlertButtonPictureFile);
    if (!buttonPicture.isNull())
        buttonPicture.setMask(buttonPicture.createMaskFromColor(Qt::black));
    const int index = alert->addButton(buttonPicture);
    alert->ButtonHints.insert(index, kAlertButtonHint);
    // The messages window opens on the vehicle selected in this window.
    const char* actionName =
        look.button == AlertButtonTarget::MessagesFrom ? "acShowMessagesFrom" : "acShowMessagesTo";
    connect(alert, &TJvQEVDesktopAlert::buttonClicked, this, [this, actionName] {
        if (auto* act = findChild<QAction*>(QLatin1String(actionName)))
            act->trigger();
    });
    connect(alert, &TJvQEVDesktopAlert::messageClicked, this, &TfMainQEVTRAK::AlertMessageClick);
    connect(alert, &TJvQEVDesktopAlert::closed, this, &TfMainQEVTRAK::AlertClosed);
    alert->Execute();
    KeepMessageAlert(alert);
    return alert;
}

void TfMainQEVTRAK::KeepMessageAlert(TJvQEVDesktopAlert* alert) {
    if (TJvQEVDesktopAlert* oldest = alertSlots_.keep(alert))
        oldest->CloseNow();
    placeMessageAlerts();
}

void TfMainQEVTRAK::RemoveMessageAlert(TJvQEVDesktopAlert* alert) {
    alertSlots_.remove(alert);
    placeMessageAlerts();
}

void TfMainQEVTRAK::CloseMessageAlerts() {
    while (TJvQEVDesktopAlert* alert = alertSlots_.takeLast())
        alert->CloseNow();
}

void TfMainQEVTRAK::AlertMessageClick(TJvQEVDesktopAlert* alert) {
    alert->CloseNow();
}

void TfMainQEVTRAK::AlertClosed(TJvQEVDesktopAlert* alert) {
    RemoveMessageAlert(alert);
}

void TfMainQEVTRAK::placeMessageAlerts() {
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    const QRect available = where->availableGeometry();
    for (int slot = 0; slot < alertSlots_.count(); ++slot) {
        TJvQEVDesktopAlert* alert = alertSlots_.at(slot);
        alert->move(AlertSlotPosition(available, alert->size(), slot));
    }
}

void TfMainQEVTRAK::SetPositionsThreadRunning(bool running) {
    positionsThreadRunning_ = running;
}

void TfMainQEVTRAK::PositionsThreadEnded(const std::function<void()>& deliver) {
    positionsThreadRunning_ = false;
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
// Vehicles and positions

void TfMainQEVTRAK::ClearPlates() {
    plates_.clear();
    const QSignalBlocker block(cbPlates_);
    cbPlates_->clear();
}

void TfMainQEVTRAK::ClearLastPositions() {
    lastPositions_.clear();
}

void TfMainQEVTRAK::PlateFromListEntry(const QString& entry, QString& plate) {
    plate = ::PlateFromListEntry(entry);
}

QStringList TfMainQEVTRAK::plateEntries() const {
    QStringList entries;
    for (int i = 0; i < cbPlates_->count(); ++i)
        entries.append(cbPlates_->itemText(i));
    return entries;
}

void TfMainQEVTRAK::acUpdatePlatesFromServerExecute() {
    ClearPlates();
    ws::ArrayOfPlateInfo plates;
    if (!TGPSWS().ListPlates(plates))
        return;
    plates_ = std::move(plates);
    const QSignalBlocker block(cbPlates_);
    for (const ws::PlateInfo& p : plates_) {
        cbPlates_->addItem(PlateListEntry(p.Plate, GetPlateDescription(p.Plate, false)));
        const QImage icon = PlateListIcon(GetPlateIconFile(p.Plate));
        if (!icon.isNull())
            cbPlates_->setItemIcon(cbPlates_->count() - 1, QIcon(QPixmap::fromImage(icon)));
    }
    // No vehicle is chosen until the user or a message chooses one.
    cbPlates_->setCurrentIndex(FindPlateEntry(plateEntries(), selectedPlate_));
}

void TfMainQEVTRAK::LoadLastPositions(const QString& plate) {
    ws::ArrayOfString plates;
    int hours = GetLastPositionHours();
    if (!plate.isEmpty()) {
        for (const ws::PlateTramaGPS& shown : lastPositions_)
            plates.push_back(shown.Plate);
        plates.push_back(plate);
        hours = 9999;
    }
    // A failed search leaves the map without vehicles until the next refresh.
    RunPageScript(PageCalls::clearActualPositions());
    ClearLastPositions();
    ws::ArrayOfPlateTramaGPS reads;
    ws::ArrayOfMsgGarmin sent, received;
    if (!TGPSWS().SearchLastPosition(plates, hours, reads, sent, received))
        return;
    // The driver-message events that came with the positions are shown as a
    // refresh shows them, then flagged as notified.
    ForEachMessageEvent(sent, received,
                        [this](const ws::msgGarmin& message) { ShowMessageAlert(message); });
    if (!sent.empty() || !received.empty())
        TGPSWS().TogglePopup(NotifiedIds(sent), NotifiedIds(received));
    lastPositions_ = std::move(reads);
    if (lastPositions_.empty())
        MyMessageBox(QString(rsNoVehicleAccess), QString(rsAttention), 0);
    const PageScriptBatch batch(bridge_->batcher());
    drawVehicleMarkers(false);
}

void TfMainQEVTRAK::ShowLastPositions(ws::ArrayOfPlateTramaGPS positions) {
    // One script for the whole redraw: the page never shows a half-drawn fleet.
    const PageScriptBatch batch(bridge_->batcher());
    RunPageScript(PageCalls::clearActualPositions());
    ClearLastPositions();
    lastPositions_ = std::move(positions);
    drawVehicleMarkers(true);
}

VehicleDrawing TfMainQEVTRAK::vehicleDrawing(bool keepLineBreaks) {
    // Without a temporary folder the vehicles are drawn with the page's own
    // picture rather than not at all.
    QString tempFolder;
    try {
        tempFolder = GetTempFolder();
    } catch (const std::exception& e) {
        appendLogLine(QString::fromUtf8(e.what()));
    }
    return {plates_,        GetVehicleIconsFolder(),    tempFolder,
            keepLineBreaks, cxBarEditItem4Value() == 1, comboPlate()};
}

void TfMainQEVTRAK::drawVehicleMarkers(bool keepLineBreaks) {
    const VehicleDrawing drawing = vehicleDrawing(keepLineBreaks);
    VehiclePictures pictures(drawing.plates, drawing.iconsFolder, drawing.tempFolder);
    const QStringList calls = VehicleMarkerCalls(lastPositions_, keepLineBreaks, pictures,
                                                 drawing.onlySelectedPlate, drawing.selectedPlate);
    for (const QString& call : calls)
        RunPageScript(call);
}

QString TfMainQEVTRAK::GetPlateDescription(const QString& plate, bool keepLineBreaks) const {
    return ::GetPlateDescription(plates_, plate, keepLineBreaks);
}

QString TfMainQEVTRAK::GetPlateIconFile(const QString& plate) const {
    return ::GetPlateIconFile(plates_, plate, GetVehicleIconsFolder());
}

bool TfMainQEVTRAK::FindLastPosition(const QString& plate, float& latitude,
                                     float& longitude) const {
    const ws::msgGps* read = ::FindLastPosition(lastPositions_, plate);
    if (!read)
        return false;
    latitude = read->Latitude;
    longitude = read->Longitude;
    return true;
}

QString TfMainQEVTRAK::comboPlate() const {
    return ::PlateFromListEntry(cbPlates_->currentText());
}

int TfMainQEVTRAK::cxBarEditItem4Value() const {
    return cxBarEditItem4_->checkedAction() == cxBarEditItem4_->actions().value(1) ? 1 : 0;
}

void TfMainQEVTRAK::setCxBarEditItem4Value(int value) {
    cxBarEditItem4_->actions().value(value == 1 ? 1 : 0)->setChecked(true);
}

void TfMainQEVTRAK::cbPlatesCloseUp() {
    if (!cbPlates_->currentText().isEmpty())
        RunPageScript(PageCalls::highlightPlate(comboPlate()));
    cxBarEditItem4PropertiesChange();
}

void TfMainQEVTRAK::cxBarEditItem4PropertiesChange() {
    RunPageScript(
        PageCalls::onlyVisibleThisVehicle(cxBarEditItem4Value() != 0 ? comboPlate() : QString()));
}

void TfMainQEVTRAK::AnimatePlateIcon(const QString& fileName) {
    const QPixmap picture(fileName);
    if (picture.isNull())
        return;
    const QList<QPoint> path =
        IconFlightPath(mapFromGlobal(QCursor::pos()),
                       findChild<QLabel*>(QStringLiteral("lbPlateSelected"))->width());
    if (path.isEmpty())
        return;
    // One flight at a time: a new selection ends the previous one.
    iconFlight_.stop();
    delete flyingIcon_;
    flyingIcon_ = new QLabel(this);
    flyingIcon_->setObjectName(QStringLiteral("flyingPlateIcon"));
    flyingIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    flyingIcon_->setPixmap(picture);
    flyingIcon_->resize(picture.size());
    flightPath_ = path;
    iconFlight_.start();
}

void TfMainQEVTRAK::iconFlightStep() {
    if (!flyingIcon_ || flightPath_.isEmpty()) {
        iconFlight_.stop();
        delete flyingIcon_;
        flyingIcon_ = nullptr;
        return;
    }
    flyingIcon_->move(flightPath_.takeFirst());
    flyingIcon_->show();
    flyingIcon_->raise();
}

void TfMainQEVTRAK::cbPlatesChange() {
    SelectPlate(::PlateFromListEntry(cbPlates_->currentText()), false);
}

void TfMainQEVTRAK::SelectPlate(const QString& plate, bool animate) {
    const QSignalBlocker block(cbPlates_);
    gpsReadsShown_ = false;
    if (plate.isEmpty()) {
        cbPlates_->setCurrentIndex(-1);
        selectedPlate_.clear();
        cbPlates_->setToolTip(QString(rsPlateList) + QLatin1Char('\n') + QString(rsPlateListHint));
        setCxBarEditItem4Value(0);
        RunPageScript(PageCalls::onlyVisibleThisVehicle(QString()));
    } else if (plate != selectedPlate_) {
        cbPlates_->setToolTip(plate + QLatin1Char('\n') + GetPlateDescription(plate, false));
        if (animate) {
            if (const QString iconFile = GetPlateIconFile(plate); !iconFile.isEmpty())
                AnimatePlateIcon(iconFile);
        }
        selectedPlate_ = plate;
        // The vehicle's own entry, not one whose plate merely contains it
        // ("12" must not show "123").
        cbPlates_->setCurrentIndex(FindPlateEntry(plateEntries(), plate));
    }
    LoadPlaces(false);
    UpdateActions();
}

void TfMainQEVTRAK::CenterOnPlate(const QString& plate) {
    float latitude = 0, longitude = 0;
    if (FindLastPosition(plate, latitude, longitude)) {
        RunPageScript(PageCalls::jumpTo(longitude, latitude, 12));
        return;
    }
    int button = 0;
    if (!InputQueryButtons(NoPositionCaption(plate), NoPositionText(plate),
                           NoPositionButtons(plate), button))
        return;
    if (button == 0) {
        findChild<QAction*>(QStringLiteral("acShowConfigWindow"))->trigger();
    } else if (button == 1) {
        LoadLastPositions(plate);
        if (!cbPlates_->currentText().isEmpty())
            RunPageScript(PageCalls::highlightPlate(comboPlate()));
    }
}

// ---------------------------------------------------------------------------
// Places, tasks, custom actions, routes

void TfMainQEVTRAK::ClearPlaces(bool freeItems) {
    if (freeItems) {
        selectedDestination_ = nullptr;
        places_.clear();
    }
}

void TfMainQEVTRAK::ClearPendingTasks() {
    pendingTasks_.clear();
}

void TfMainQEVTRAK::ClearFenceAlerts() {
    fenceAlerts_.clear();
}

void TfMainQEVTRAK::ClearRouteEnds() {
    routeStartLat_ = routeStartLon_ = routeEndLat_ = routeEndLon_ = 0;
}

void TfMainQEVTRAK::LoadPlaces(bool reload) {
    // Drawing the places on the map comes with the place layer.
    if (reload) {
        ClearPlaces(true);
        ws::ArrayOfDestination places;
        if (!TGPSWS().ListDestination(QString(), {}, places))
            return;
        places_ = std::move(places);
    }
    if (!places_.empty() && !placeSelection_)
        LoadPendingTasks();
}

void TfMainQEVTRAK::LoadPendingTasks() {
    ClearPendingTasks();
    ws::SearchGPSFilter filter = SearchGPSFilterCreate();
    filter.TypeRoute_ = ws::TypeRoute::TypeRoutePending;
    ws::ArrayOfRoute tasks;
    if (TGPSWS().SearchRoute(filter, tasks))
        pendingTasks_ = std::move(tasks);
}

void TfMainQEVTRAK::ShowTaskList() {
    // No task-list window exists yet; it is docked here when it does.
}

void TfMainQEVTRAK::LoadCustomActions() {
    QString text;
    if (TGPSWS().GetConfig(QStringLiteral("SCRIPTS"), text) && !text.isEmpty())
        customActionsText_ = text;
}

bool TfMainQEVTRAK::SelectDestinationById(int id) {
    const ws::Destination* place = FindDestinationById(places_, id);
    if (!place)
        return false;
    selectedDestination_ = place;
    return true;
}

void TfMainQEVTRAK::OpenGoogleRoute() {
    if (routeStartLat_ == 0 || routeStartLon_ == 0 || routeEndLat_ == 0 || routeEndLon_ == 0)
        return;
    RunPageScript(PageCalls::clearRouteCalc());
    const QString link = RouteLink(routeStartLat_, routeStartLon_, routeEndLat_, routeEndLon_);
    ClearRouteEnds();
    linkOpener_(link);
}

// ---------------------------------------------------------------------------
// Window messages

void TfMainQEVTRAK::handleWindowMessage(qev::MessageId message, qev::WParam wParam,
                                        qev::LParam lParam) {
    switch (message) {
    case WM_GOTOPLATE:
        goToPlateMessage();
        break;
    case WM_RELOADPLATES:
        acUpdatePlatesFromServerExecute();
        break;
    case WM_RELOADDESTINATIONS:
        LoadPlaces(true);
        break;
    case WM_GOTODESTINATION:
        goToDestinationMessage(int(wParam));
        break;
    case WM_CALCROUTE:
        calcRouteMessage(int(wParam), int(lParam));
        break;
    case WM_RECREATETASKLIST:
        // The task-list window, once it exists, is freed here before a new
        // one is made.
        ShowTaskList();
        break;
    case WM_STORETICKET:
        WriteReg(RegValues::Ticket, SessionTicket);
        break;
    default:
        break;
    }
}

void TfMainQEVTRAK::goToPlateMessage() {
    const QString plate = ReadReg(RegValues::GoToPlate);
    if (FindEntryContaining(plateEntries(), plate) < 0)
        return;
    SelectPlate(plate, false);
    CenterOnPlate(plate);
}

void TfMainQEVTRAK::goToDestinationMessage(int id) {
    if (!SelectDestinationById(id))
        return;
    RunPageScript(
        PageCalls::jumpTo(selectedDestination_->Longitude, selectedDestination_->Latitude, 14));
    QApplication::setActiveWindow(this);
    raise();
    activateWindow();
}

void TfMainQEVTRAK::calcRouteMessage(int fromId, int toId) {
    const ws::Destination* from = FindDestinationById(places_, fromId);
    const ws::Destination* to = FindDestinationById(places_, toId);
    if (!from || !to)
        return;
    routeStartLat_ = from->Latitude;
    routeStartLon_ = from->Longitude;
    routeEndLat_ = to->Latitude;
    routeEndLon_ = to->Longitude;
    OpenGoogleRoute();
}

// ---------------------------------------------------------------------------
// Page messages

void TfMainQEVTRAK::RunPageScript(const QString& script) {
    bridge_->runPageScript(script);
}

void TfMainQEVTRAK::onSelePlate(const QString& plate) {
    SelectPlate(plate, true);
}

void TfMainQEVTRAK::onOnlyText(const QString& text) {
    // The raw message just logged gives way to the time and the text.
    QTextCursor cursor(mJSMsg_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(OnlyTextLogLine(QTime::currentTime(), text));
}

void TfMainQEVTRAK::onDestinationClick(int id) {
    const ws::Destination* place = FindDestinationById(places_, id);
    if (!place)
        return;
    if (MyMessageBox(PlaceSelectionQuestion(place->Description), QString(rsSelectPlaceCaption),
                     4) != 6)
        return;
    exitCode_ = id;
    WriteReg(RegValues::SelectedDestination, id);
    close();
}

void TfMainQEVTRAK::onMapPopup(int, int, double lat, double lon) {
    // The map popup menu comes with the popup menus.
    lastPopupLat_ = float(lat);
    lastPopupLon_ = float(lon);
}

void TfMainQEVTRAK::onGpsReadPoint(double lat, double lon) {
    lastPopupLat_ = float(lat);
    lastPopupLon_ = float(lon);
}

// Popup menus, voice notes, manual reads, places and areas come with the map
// layers; their messages are accepted and do nothing yet.
void TfMainQEVTRAK::onPlayVoice(const QString&) {}
void TfMainQEVTRAK::onZoom() {}
void TfMainQEVTRAK::onCreateDestination(double, double) {}
void TfMainQEVTRAK::onEditDestination(int) {}
void TfMainQEVTRAK::onPopupMulti(int, int, const QString&) {}
void TfMainQEVTRAK::onPopupVoice(int, int, const QString&) {}
void TfMainQEVTRAK::onPopupDestination(int, int, int) {}
void TfMainQEVTRAK::onPopupVehicle(int, int, const QString& plate) {
    // A marker of a vehicle that is no longer listed opens nothing.
    if (!FindPlateInfo(plates_, plate))
        return;
    SelectPlate(plate, false);
    BuildVehicleMenu();
}

// The vehicle popup menu is built with the map's popup menus.
void TfMainQEVTRAK::BuildVehicleMenu() {}
void TfMainQEVTRAK::onCreateGpsRead(double, double, double, double, int) {}
void TfMainQEVTRAK::onAreaAdded(const QString&) {}
void TfMainQEVTRAK::onCircleAdded(const QString&) {}
void TfMainQEVTRAK::onPathAdded(const QString&) {}
void TfMainQEVTRAK::onAreaAddCancelled() {}
void TfMainQEVTRAK::onAreaColor(const QColor&) {}
void TfMainQEVTRAK::onAreaEdited(const QString&, const QString&) {}

void TfMainQEVTRAK::appendLogLine(const QString& line) {
    mJSMsg_->appendPlainText(line);
}

void TfMainQEVTRAK::onLoadStarted() {
    setCursor(Qt::WaitCursor);
    ShowPleaseWaitWindow(QString(rsLoadingMap));
}

void TfMainQEVTRAK::onLoadFailed() {
    unsetCursor();
}

// ---------------------------------------------------------------------------
// Layout: please-wait panel, messaging, enabling, task-list toggle, legend

QFrame* TfMainQEVTRAK::pleaseWaitPanel() {
    if (messagePanel_)
        return messagePanel_;
    messagePanel_ = new QFrame(this);
    messagePanel_->setObjectName(QStringLiteral("messagePanel"));
    messagePanel_->setFixedSize(300, 45);
    messagePanel_->setFrameShape(QFrame::StyledPanel);
    messagePanel_->setStyleSheet(QStringLiteral("QFrame#messagePanel { background: #FFFFFF; }"));
    messagePanel_->setCursor(Qt::WaitCursor);
    auto* layout = new QVBoxLayout(messagePanel_);
    layout->setContentsMargins(0, 0, 0, 0);
    laMessage_ = new QLabel(QStringLiteral(" "));
    laMessage_->setObjectName(QStringLiteral("laMessage"));
    laMessage_->setAlignment(Qt::AlignCenter);
    laMessage_->setWordWrap(true);
    layout->addWidget(laMessage_);
    messagePanel_->hide();
    return messagePanel_;
}

void TfMainQEVTRAK::ShowPleaseWaitWindow(const QString& text) {
    QFrame* panel = pleaseWaitPanel();
    panel->move(CenteredTopLeft(size(), panel->size()));
    laMessage_->setText(PleaseWaitText(text));
    panel->show();
    panel->raise();
    // Painted at once, before the work it announces blocks the window.
    QCoreApplication::processEvents();
}

void TfMainQEVTRAK::HidePleaseWaitWindow() {
    pleaseWaitPanel()->hide();
}

QString TfMainQEVTRAK::pleaseWaitText() const {
    return laMessage_ ? laMessage_->text() : QString();
}

bool TfMainQEVTRAK::isPleaseWaitShown() const {
    return messagePanel_ && messagePanel_->isVisibleTo(this);
}

void TfMainQEVTRAK::ApplyMessagingVisibility() {
    ShowPleaseWaitWindow(QString(rsConfiguringControls));
    setUpdatesEnabled(false);
    const auto finally = qScopeGuard([this] {
        setUpdatesEnabled(true);
        HidePleaseWaitWindow();
    });
    UpdateActions();
}

void TfMainQEVTRAK::UpdateActions() {
    MainWindowConditions conditions;
    conditions.mapReady = mapReady_;
    conditions.plateSelected = !selectedPlate_.isEmpty();
    conditions.gpsReadsShown = gpsReadsShown_;
    conditions.privileges.insert(UserPrivileges.begin(), UserPrivileges.end());
    conditions.messagingEnabled = IsMessagingEnabled();
    conditions.debugMode = IsDebugMode();
    const MainWindowControlStates states = ComputeControlStates(conditions);
    for (const ControlState& state : states.controls) {
        if (auto* act = findChild<QAction*>(state.name)) {
            act->setEnabled(state.enabled);
            act->setVisible(state.visible);
        }
    }
    dxRibbon1_->setEnabled(states.ribbonEnabled);
}

void TfMainQEVTRAK::sbSplitterClick() {
    setTaskListOpen(!taskListOpen_);
}

void TfMainQEVTRAK::setTaskListOpen(bool open) {
    if (open)
        ShowTaskList();
    taskListOpen_ = open;
    const TaskListToggleTexts texts = TaskListToggle(open);
    sbSplitter_->setText(texts.stripCaption);
    sbSplitter_->setToolTip(texts.hint);
    cxSplitter1_->setToolTip(texts.hint);
    if (auto* toggle = findChild<QAction*>(QStringLiteral("blbShowHideTasks"))) {
        toggle->setText(texts.hint);
        toggle->setToolTip(texts.hint);
    }
    // Collapsed, the panel keeps only the strip.
    const int total = cxSplitter1_->width();
    const int left = open ? kLeftPanelWidth : kStripWidth;
    cxSplitter1_->setSizes({left, qMax(0, total - left)});
}

bool TfMainQEVTRAK::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbLegend_) {
        if (event->type() == QEvent::Enter && pLegend_->isHidden()) {
            const QWidget* area = pLegend_->parentWidget();
            pLegend_->move(0, area->height() - lbLegend_->height() - pLegend_->height());
            pLegend_->show();
            pLegend_->raise();
        } else if (event->type() == QEvent::Leave) {
            pLegend_->hide();
        }
    } else if (watched == mJSMsg_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        ShowTaskList();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfMainQEVTRAK::changeEvent(QEvent* event) {
    // Other programs find the window by its caption.
    if (event->type() == QEvent::WindowTitleChange && messageWindow_)
        messageWindow_->setTitle(windowTitle());
    QMainWindow::changeEvent(event);
}
