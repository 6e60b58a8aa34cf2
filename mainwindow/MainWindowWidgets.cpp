/*
 * Builds and drives the main window's widgets: the toolbar with its menu buttons and plate combo,
 * the task-list panel with its toggle strip, the map with its log pane under it, the footer with
 * link labels, and a floating legend and please-wait panel. The constructor first creates one
 * QAction per kMainActions entry, indexed by MainAction, and only then builds icons, bar and
 * centre, all of which use those actions. States and texts computed elsewhere arrive through
 * applyStates and applyTexts. These find controls by object name, either through items_ (a map
 * from names to toolbar entries) or through findChild on the window. User input goes back out as
 * signals: the chosen plate, show-only-selected, the search date, task-list requests and
 * link-label clicks.
 */
#include "mainwindow/MainWindowWidgets.h"

#include "mainwindow/WebLinks.h"
#include "mainwindow/uVehicles.h"
#include "session/uColors.h"
#include "session/uCommonFunctions.h"
#include "session/uResourceStrings.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidgetAction>

#include <algorithm>

namespace {

// Width of the task-list toggle strip. It is also the left panel's minimum width and the splitter
// position at or below which the list counts as collapsed.
constexpr int kStripWidth = 20;
// Width the left panel gets when setTaskListOpen opens the list.
constexpr int kLeftPanelWidth = 400;
// Height the log pane gets under the map each time setLogVisible shows it.
constexpr int kLogHeight = 89;
// A separator in a menu button's entries.
constexpr int kSeparator = -1;

// Legend row i pairs kLegendPictures[i] with kLegendTexts[i]; buildCentre reads five rows, so both
// arrays need five entries.
const char* const kLegendPictures[] = {"gps_lugar.png", "gps_lugar_amarillo.png",
                                       "gps_lugar_verde.png", "gps_lugar_amarillo_verde.png",
                                       "gps_lugar_verde_resaltado.png"};
const char* const kLegendTexts[] = {rsLegendPlaceNoTasks, rsLegendPlaceTasksUnassigned,
                                    rsLegendPlaceTasksAssigned, rsLegendPlaceTasksPartlyAssigned,
                                    rsLegendSelectedPlateHasTasks};

// Returns a label with no parent; the layout or toolbar it is added to reparents it.
QLabel* makeLabel(const QString& name, const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    return label;
}

// Converts a MainAction into the int that menuButton's entry list takes, where kSeparator marks a
// separator instead of an action.
int id(MainAction action) {
    return int(action);
}

} // namespace

MainWindowWidgets::MainWindowWidgets(QMainWindow& window, bool ownView)
    : QObject(&window), window_(window), ownView_(ownView) {
    // Actions whose windows come with later work are present and follow the
    // enabling rules; they do nothing yet.
    for (const MainActionInfo& info : kMainActions) {
        // Parented to the window, so that applyTexts can reach the action by name with findChild
        // on the window.
        auto* act = new QAction(&window_);
        act->setObjectName(QLatin1String(info.objectName));
        // actions_ slots follow kMainActions' order, which is also MainAction's order.
        actions_[std::size_t(info.id)] = act;
    }
    // These three steps must come after the loop, since all of them use the actions just created.
    applyIcons();
    buildBar();
    buildCentre();
    // A 1 ms interval advances the flying icon by one path point on roughly every pass of the
    // event loop.
    iconFlight_.setInterval(1);
    connect(&iconFlight_, &QTimer::timeout, this, &MainWindowWidgets::iconFlightStep);
}

void MainWindowWidgets::applyIcons() {
    using A = MainAction;
    // Pictures of the icons folder (16 and 24 pixels), shown in the bar with
    // the action's hint and in the menus beside the caption.
    const std::pair<A, const char*> pictures[] = {
        {A::Plates, "tb_plates"},
        {A::ShowMessagesAll, "tb_messages"},
        {A::Groups, "tb_groups"},
        {A::Users, "tb_users"},
        {A::SearchLocation, "tb_search_address"},
        {A::Reports, "tb_reports"},
        {A::ShowConfigWindow, "tb_settings"},
        {A::ShowMessagesFrom, "tb_messages_from"},
        {A::ShowMessagesTo, "tb_messages_to"},
        {A::SendMessage, "tb_send_message"},
        {A::EditMenu, "tb_edit_menu"},
        {A::GoToPlate, "tb_goto_plate"},
        {A::ClearPlate, "tb_clear_plate"},
        {A::SearchPositionsLast24H, "tb_reads_today"},
        {A::OpenSearchWindow, "tb_reads_search"},
        {A::SearchGPSReadsThisDay, "tb_reads_search"},
        {A::CreateGPSReadsMode, "tb_gps_reads_mode"},
        {A::ClearSearch, "tb_reads_clear"},
        {A::ShowHideAreaPanel, "tb_areas"},
        {A::ShowHideVoiceNotes, "tb_voice_notes"},
        {A::ShareTo, "tb_share"},
        {A::SendSuggestion, "tb_suggestion"},
        {A::SendError, "tb_report_error"},
        {A::GoToQevtrakWeb, "tb_web"},
        {A::GoToZavevevu, "tb_web"},
        {A::Help, "tb_help"},
        {A::Close, "tb_close"},
        {A::ShowHideTasks, "tb_tasks"},
    };
    // EditFenceAlert has no row in the table, so it gets no icon here; EditDestination gets its
    // picture on the next line.
    for (const auto& [act, name] : pictures)
        action(act)->setIcon(ProgramIcon(QLatin1String(name)));
    // The place's own picture, as the map draws a place.
    action(A::EditDestination)->setIcon(QIcon(GetIconsFolder() + QStringLiteral("gps_lugar.png")));
}

QToolButton* MainWindowWidgets::menuButton(const QString& name, const QString& text,
                                           std::initializer_list<int> entries) {
    // Builds an instant-popup button whose menu lists the given actions by MainAction index, with
    // kSeparator giving a separator. The menu is a child of the button and is freed with it.
    // Because entries are the shared actions, enabling or hiding an action changes its menu entry
    // as well.
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText(text);
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    menu->setObjectName(name + QStringLiteral("Menu"));
    for (const int entry : entries) {
        if (entry == kSeparator)
            menu->addSeparator();
        else
            menu->addAction(actions_[std::size_t(entry)]);
    }
    button->setMenu(menu);
    return button;
}

void MainWindowWidgets::buildBar() {
    using A = MainAction;
    // The bar: the application menu first, then the quick-access entries.
    dxRibbon1_ = window_.addToolBar(QString(rsAppTitle));
    dxRibbon1_->setObjectName(QStringLiteral("dxRibbon1"));
    dxRibbon1_->setMovable(false);
    dxRibbon1_->setIconSize(QSize(24, 24));
    QToolButton* applicationMenu =
        menuButton(QStringLiteral("dxBarApplicationMenu1"), QString(rsAppTitle),
                   {id(A::Plates), id(A::ShowMessagesAll), kSeparator, id(A::Groups), id(A::Users),
                    kSeparator, id(A::SearchLocation), kSeparator, id(A::Reports), kSeparator,
                    id(A::ShowHideTasks), id(A::ShowConfigWindow), kSeparator, id(A::Close)});
    applicationMenu->setIcon(ProgramIcon(QStringLiteral("qevtrak")));
    applicationMenu->setIconSize(dxRibbon1_->iconSize());
    applicationMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    dxRibbon1_->addWidget(applicationMenu);

    // Registers the toolbar entry that wraps the widget in items_ under the given name.
    // applyStates enables and shows widgets through these entries, while the widget keeps its own
    // object name.
    const auto addNamedWidget = [this](QWidget* widget, const QString& name) {
        QAction* item = dxRibbon1_->addWidget(widget);
        item->setObjectName(name);
        items_.insert(name, item);
    };
    // The label's name matches the text table, so applyTexts finds it as a QLabel and fills its
    // caption.
    lbPlateSelected_ = makeLabel(QStringLiteral("lbPlateSelected"));
    addNamedWidget(lbPlateSelected_, QStringLiteral("lbPlateSelectedItem"));
    cbPlates_ = new QComboBox;
    cbPlates_->setObjectName(QStringLiteral("cbPlates"));
    cbPlates_->setFixedWidth(121);
    cbPlates_->setMaxVisibleItems(20);
    // Styles that drop the list down over the whole screen (Fusion, as
    // macOS) ignore the visible-item count; a plain list view keeps it.
    cbPlates_->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    cbPlates_->setIconSize(QSize(20, 20));
    // Its width is fixed: the size is never worked out from a large fleet's
    // entries, and the drop-down list lays its rows out as one height.
    cbPlates_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (auto* rows = qobject_cast<QListView*>(cbPlates_->view()))
        rows->setUniformItemSizes(true);
    // Both setPlateEntries and showSelection block the combo's signals, so only the user's own
    // changes reach plateEntryChosen.
    connect(cbPlates_, &QComboBox::currentIndexChanged, this, &MainWindowWidgets::plateEntryChosen);
    // A choice made in the drop-down list closes it.
    connect(cbPlates_, &QComboBox::activated, this, &MainWindowWidgets::plateListClosedUp);
    addNamedWidget(cbPlates_, QStringLiteral("cbPlatesItem"));

    auto* btnGoToPlate = new QToolButton;
    btnGoToPlate->setObjectName(QStringLiteral("btnGoToPlate"));
    // The button's main part runs GoToPlate; its arrow opens the show-all or show-selected-only
    // choice.
    btnGoToPlate->setDefaultAction(action(A::GoToPlate));
    btnGoToPlate->setPopupMode(QToolButton::MenuButtonPopup);
    auto* showMenu = new QMenu(btnGoToPlate);
    // cxBarEditItem4: the first choice shows every vehicle, the second only the selected one.
    cxBarEditItem4_ = new QActionGroup(showMenu);
    cxBarEditItem4_->setObjectName(QStringLiteral("cxBarEditItem4"));
    for (const char* text : {rsShowAllPlates, rsShowSelectedPlateOnly}) {
        QAction* choice = showMenu->addAction(QString(text));
        choice->setCheckable(true);
        cxBarEditItem4_->addAction(choice);
    }
    // Show-all starts checked. A QActionGroup is exclusive by default, so checking either choice
    // unchecks the other.
    cxBarEditItem4_->actions().constFirst()->setChecked(true);
    connect(cxBarEditItem4_, &QActionGroup::triggered, this, [this](QAction* chosen) {
        // Emits true only when the second choice is picked.
        emit showOnlySelectedChosen(chosen == cxBarEditItem4_->actions().value(1));
    });
    btnGoToPlate->setMenu(showMenu);
    dxRibbon1_->addWidget(btnGoToPlate);
    dxRibbon1_->addAction(action(A::ClearPlate));
    dxRibbon1_->addWidget(makeLabel(QStringLiteral("lbGpsReads"), QString(rsGpsReadsLabel)));
    // Its name matches the text table's beiFromToSearch entry, so applyTexts sets both its caption
    // and its hint; setSearchRange later overwrites them.
    searchRange_ = makeLabel(QStringLiteral("beiFromToSearch"));
    searchRange_->setStyleSheet(QStringLiteral("background-color: lime;"));
    dxRibbon1_->addWidget(searchRange_);

    auto* readsOfDay = new QToolButton;
    readsOfDay->setObjectName(QStringLiteral("bsiGPSReadsThisDayButton"));
    readsOfDay->setPopupMode(QToolButton::InstantPopup);
    auto* dayMenu = new QMenu(readsOfDay);
    // A menu shows a widget entry's widget and not its action's text, so the
    // box's caption is a label of its own beside the date.
    auto* dateBox = new QWidget;
    auto* dateLayout = new QHBoxLayout(dateBox);
    dateLayout->setContentsMargins(6, 2, 6, 2);
    // This unnamed label is the date box's first direct QLabel child. applyTexts puts the
    // cbSearchForDate caption on it through the widget action below.
    dateLayout->addWidget(new QLabel(dateBox));
    auto* dateEdit = new QDateEdit(QDate::currentDate(), dateBox);
    dateEdit->setObjectName(QStringLiteral("cbSearchForDateEdit"));
    dateEdit->setCalendarPopup(true);
    dateLayout->addWidget(dateEdit);
    searchDate_ = dateEdit;
    connect(dateEdit, &QDateEdit::dateChanged, this, &MainWindowWidgets::searchDateChanged);
    // Parented to the window and registered in items_ under cbSearchForDate. That single name is
    // the key both for applyStates and for applyTexts' QWidgetAction lookup.
    auto* dateAction = new QWidgetAction(&window_);
    dateAction->setObjectName(QStringLiteral("cbSearchForDate"));
    dateAction->setDefaultWidget(dateBox);
    items_.insert(dateAction->objectName(), dateAction);
    dayMenu->addAction(dateAction);
    dayMenu->addAction(action(A::SearchGPSReadsThisDay));
    readsOfDay->setMenu(dayMenu);
    // applyStates enables this entry only while a plate is selected, following the two read
    // searches it groups.
    addNamedWidget(readsOfDay, QStringLiteral("bsiGPSReadsThisDay"));
    dxRibbon1_->addAction(action(A::SearchPositionsLast24H));
    dxRibbon1_->addAction(action(A::OpenSearchWindow));
    dxRibbon1_->addAction(action(A::ClearSearch));

    // The label is named with a Text suffix, so applyTexts does not match it as a QLabel. Its
    // caption reaches it through the toolbar entry named beiMsgLabel, whose visibility follows
    // messaging.
    addNamedWidget(makeLabel(QStringLiteral("beiMsgLabelText")), QStringLiteral("beiMsgLabel"));
    dxRibbon1_->addAction(action(A::SendMessage));
    // Numbers the spacer entries beiMsgSep1 to beiMsgSep3, matching the three names
    // ComputeControlStates hides together with messaging.
    int sep = 0;
    for (const A entry : {A::ShowMessagesFrom, A::ShowMessagesTo, A::EditMenu}) {
        const QString name = QStringLiteral("beiMsgSep%1").arg(++sep);
        addNamedWidget(makeLabel(name + QStringLiteral("Text"), QStringLiteral(" ")), name);
        dxRibbon1_->addAction(action(entry));
    }
    // The bar between the messaging and the map-layer buttons shows only
    // while one of those is shown, so no two bars stand together.
    layerBar_ = dxRibbon1_->addWidget(new QLabel(QStringLiteral("|")));
    layerBar_->setObjectName(QStringLiteral("lbLayersBar"));
    dxRibbon1_->addAction(action(A::ShowHideAreaPanel));
    dxRibbon1_->addAction(action(A::ShowHideVoiceNotes));
    dxRibbon1_->addWidget(new QLabel(QStringLiteral("|")));
    QToolButton* feedback = menuButton(QStringLiteral("bsiFeedback"), QStringLiteral("..."),
                                       {id(A::ShareTo), id(A::SendSuggestion), id(A::SendError),
                                        kSeparator, id(A::GoToQevtrakWeb), id(A::GoToZavevevu)});
    feedback->setIcon(ProgramIcon(QStringLiteral("tb_more")));
    feedback->setIconSize(dxRibbon1_->iconSize());
    dxRibbon1_->addWidget(feedback);
    dxRibbon1_->addAction(action(A::Help));
}

void MainWindowWidgets::addBarAboveMap(QWidget* bar) {
    // Inserted at index 0, above the map and log splitter. This needs buildCentre to have set
    // mapLayout_ first.
    mapLayout_->insertWidget(0, bar);
}

void MainWindowWidgets::buildCentre() {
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
    // Stretch 1 gives the task list all the width beside the fixed strip. showTaskListState finds
    // this host by its name pTaskList.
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
    // The strip and the ShowHideTasks action both flip the current state through setTaskListOpen,
    // so the texts and the splitter sizes change together.
    connect(sbSplitter_, &QToolButton::clicked, this, [this] { setTaskListOpen(!taskListOpen_); });
    connect(action(MainAction::ShowHideTasks), &QAction::triggered, this,
            [this] { setTaskListOpen(!taskListOpen_); });
    leftLayout->addWidget(sbSplitter_);
    cxSplitter1_->addWidget(pLeft_);

    auto* mapArea = new QWidget;
    auto* mapLayout = new QVBoxLayout(mapArea);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    mapLayout_ = mapLayout;
    auto* splitter1 = new QSplitter(Qt::Vertical);
    splitter1->setObjectName(QStringLiteral("Splitter1"));
    // With ownView_ false a plain QWidget takes the web view's place under the same object name
    // Chromium1, so lookups by that name still succeed.
    mapView_ = ownView_ ? new QWebEngineView : new QWidget;
    mapView_->setObjectName(QStringLiteral("Chromium1"));
    splitter1->addWidget(mapView_);
    mJSMsg_ = new QPlainTextEdit;
    mJSMsg_->setObjectName(QStringLiteral("mJSMsg"));
    mJSMsg_->setReadOnly(true);
    mJSMsg_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // 89 pixels high when it shows, under the map; the map takes the rest.
    mJSMsg_->setMinimumHeight(40);
    // The right-click menu lists only the pane's own actions; here that is CreateGPSReadsMode,
    // which ComputeControlStates shows only in debug mode.
    mJSMsg_->setContextMenuPolicy(Qt::ActionsContextMenu);
    mJSMsg_->addAction(action(MainAction::CreateGPSReadsMode));
    // The filter goes on the viewport because that is where the plain-text edit receives its mouse
    // events. eventFilter turns a double click there into taskListWanted.
    mJSMsg_->viewport()->installEventFilter(this);
    splitter1->addWidget(mJSMsg_);
    // On a resize the map takes the extra height, and the log keeps its size.
    splitter1->setStretchFactor(0, 1);
    splitter1->setStretchFactor(1, 0);
    logSplitter_ = splitter1;
    mapLayout->addWidget(splitter1, 1);

    auto* bottomBar = new QWidget;
    bottomBar->setObjectName(QStringLiteral("pBottom"));
    auto* bottomLayout = new QHBoxLayout(bottomBar);
    bottomLayout->setContentsMargins(4, 2, 4, 2);
    lbLegend_ = makeLabel(QStringLiteral("lbLegend"), QStringLiteral("Leyenda"));
    // Entering the label shows the floating legend and leaving it hides it; see eventFilter.
    lbLegend_->installEventFilter(this);
    bottomLayout->addWidget(lbLegend_);
    bottomLayout->addStretch(1);
    // The maker, the map data's source and licence, and the version: each
    // label opens its page.
    for (const FooterLink& link : kFooterLinks) {
        // Each footer link is followed by a bar, so the bar after the last link separates it from
        // the version label.
        bottomLayout->addWidget(
            makeLinkLabel(QLatin1String(link.objectName), QString::fromUtf8(link.caption)));
        bottomLayout->addWidget(new QLabel(QStringLiteral("|")));
    }
    // Created with empty text; setVersionText fills it in later.
    lbVersion_ = makeLinkLabel(QStringLiteral("lbVersion"), QString());
    bottomLayout->addWidget(lbVersion_);
    mapLayout->addWidget(bottomBar);
    cxSplitter1_->addWidget(mapArea);
    cxSplitter1_->setStretchFactor(1, 1);
    // Dragged by hand, the panel never goes below its strip, and the strip's
    // text follows whether it is open.
    pLeft_->setMinimumWidth(kStripWidth);
    cxSplitter1_->setCollapsible(0, false);
    // A drag past the strip's width counts as open. Only a change of state updates texts and
    // visibility, and unlike setTaskListOpen this never resizes the splitter.
    connect(cxSplitter1_, &QSplitter::splitterMoved, this, [this](int pos, int) {
        const bool open = pos > kStripWidth;
        if (open != taskListOpen_)
            showTaskListState(open);
    });
    window_.setCentralWidget(cxSplitter1_);
    // Starts collapsed: the requested 0 is held at the strip's width by the panel's minimum width
    // and the non-collapsible first pane. This matches the collapsed texts that applyTexts gives
    // the strip.
    cxSplitter1_->setSizes({0, window_.width()});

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

    // The please-wait panel floats over the window's centre.
    messagePanel_ = new QFrame(&window_);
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
}

void MainWindowWidgets::applyTexts() {
    // Each name is tried in order: window title, plate-list tooltip, QLabel, widget action, then
    // plain action, and the first match is the only one used. findChild searches recursively, so
    // any object under the window can match.
    for (const ControlText& t : MainWindowTexts()) {
        if (t.name == window_.objectName()) {
            window_.setWindowTitle(t.caption);
        } else if (t.name == QLatin1String("tipVehicleListButton")) {
            // tipVehicleListButton names no widget; its caption and hint are joined into the plate
            // combo's two-line tooltip.
            cbPlates_->setToolTip(t.caption + QLatin1Char('\n') + t.hint);
        } else if (auto* label = window_.findChild<QLabel*>(t.name)) {
            label->setText(t.caption);
            // A label with no hint in the table shows its caption as its tooltip.
            label->setToolTip(t.hint.isEmpty() ? t.caption : t.hint);
        } else if (auto* widgetAction = window_.findChild<QWidgetAction*>(t.name);
                   widgetAction && widgetAction->defaultWidget()) {
            // For a widget action the text goes onto its widget: a label's text, a button's text,
            // or else the first direct child label, as with the date box.
            widgetAction->defaultWidget()->setToolTip(t.caption);
            if (auto* text = qobject_cast<QLabel*>(widgetAction->defaultWidget()))
                text->setText(t.caption);
            else if (auto* button = qobject_cast<QToolButton*>(widgetAction->defaultWidget()))
                button->setText(t.caption);
            else if (auto* caption = widgetAction->defaultWidget()->findChild<QLabel*>(
                         QString(), Qt::FindDirectChildrenOnly))
                caption->setText(t.caption);
        } else if (auto* act = window_.findChild<QAction*>(t.name)) {
            act->setText(t.caption);
            // An action without a hint here keeps the one its layer gives it.
            if (!t.hint.isEmpty()) {
                act->setToolTip(t.hint);
                act->setStatusTip(t.hint);
            }
        }
    }
    // The strip starts with the collapsed texts, matching the splitter's collapsed start in
    // buildCentre.
    const TaskListToggleTexts toggle = TaskListToggle(false);
    sbSplitter_->setText(toggle.stripCaption);
    sbSplitter_->setToolTip(toggle.hint);
}

void MainWindowWidgets::applyStates(const MainWindowControlStates& states) {
    // The first kMainActionCount controls are read by position as actions, so states needs at
    // least that many entries, as ComputeControlStates provides.
    for (int i = 0; i < kMainActionCount; ++i) {
        const ControlState& state = states.action(MainAction(i));
        actions_[std::size_t(i)]->setEnabled(state.enabled);
        actions_[std::size_t(i)]->setVisible(state.visible);
    }
    // The bar items that are not actions.
    for (std::size_t i = kMainActionCount; i < states.controls.size(); ++i) {
        const ControlState& state = states.controls[i];
        // Names not registered in items_ are skipped, because value returns nullptr for them.
        if (QAction* item = items_.value(state.name)) {
            item->setEnabled(state.enabled);
            item->setVisible(state.visible);
        }
    }
    // Evaluated after the loop has applied the new visibility, so the separator bar shows only
    // when at least one layer toggle shows.
    layerBar_->setVisible(action(MainAction::ShowHideAreaPanel)->isVisible() ||
                          action(MainAction::ShowHideVoiceNotes)->isVisible());
    dxRibbon1_->setEnabled(states.ribbonEnabled);
}

void MainWindowWidgets::showOnlyTheMap() {
    // Leaves the map column alone. No code here shows the panel or the handle again, while
    // setBarVisible can bring the bar back.
    dxRibbon1_->hide();
    pLeft_->hide();
    cxSplitter1_->handle(1)->hide();
}

void MainWindowWidgets::setBarVisible(bool visible) {
    dxRibbon1_->setVisible(visible);
}

void MainWindowWidgets::setVersionText(const QString& text) {
    lbVersion_->setText(text);
}

void MainWindowWidgets::setLogVisible(bool visible) {
    mJSMsg_->setVisible(visible);
    // Example: a 600-pixel splitter gives the map 511 and the log 89. qMax keeps the map's share
    // from going negative when the splitter is shorter than 89.
    if (visible)
        logSplitter_->setSizes({qMax(0, logSplitter_->height() - kLogHeight), kLogHeight});
}

void MainWindowWidgets::setPlateEntries(const QStringList& entries, const QStringList& iconFiles,
                                        const QHash<QString, QImage>& pictures, int current) {
    // One icon per picture, shared by every vehicle that shows it.
    QHash<QString, QIcon> icons;
    icons.reserve(pictures.size());
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
        icons.insert(it.key(), QIcon(QPixmap::fromImage(*it)));
    // The model is filled whole before the combo sees it: a large fleet's
    // list costs no change notice per entry.
    QList<QStandardItem*> rows;
    rows.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        auto* row = new QStandardItem(entries[i]);
        // iconFiles[i] is the picture key for entry i; a missing index or an unknown key leaves
        // the row without an icon.
        if (const auto icon = icons.constFind(iconFiles.value(i)); icon != icons.cend())
            row->setIcon(*icon);
        rows.append(row);
    }
    auto* model = new QStandardItemModel(cbPlates_);
    // With no entries the model simply has no rows.
    if (!rows.isEmpty())
        model->appendColumn(rows);
    // Blocks the combo's signals for the rest of the method, so neither the model swap nor the
    // restored index reaches plateEntryChosen. An index of -1 leaves no entry chosen.
    const QSignalBlocker block(cbPlates_);
    cbPlates_->setModel(model); // the combo frees the model it had
    cbPlates_->setCurrentIndex(current);

    // The box itself is narrow; its list opens wide enough to read the
    // entries whole. Measured on the longest entry alone, so a large fleet
    // costs one measure, not one per vehicle.
    const auto longest =
        std::max_element(entries.cbegin(), entries.cend(),
                         [](const QString& a, const QString& b) { return a.size() < b.size(); });
    if (longest != entries.cend()) {
        QAbstractItemView* list = cbPlates_->view();
        // The two extra letters add a margin. Example: a 200-pixel text, a 20-pixel icon and a
        // 16-pixel scroll bar give 252; any list is capped at 480.
        const int text = list->fontMetrics().horizontalAdvance(*longest + QStringLiteral("MM"));
        const int icon = cbPlates_->iconSize().width();
        const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        list->setMinimumWidth(std::min(text + icon + scrollBar + 16, 480));
    } else {
        // Resets the width, so a list that once held long entries does not stay wide once it is
        // emptied.
        cbPlates_->view()->setMinimumWidth(0);
    }
}

void MainWindowWidgets::showSelection(int entry, const QString& tooltip) {
    // Blocks signals so that a selection made in code does not come back through plateEntryChosen.
    const QSignalBlocker block(cbPlates_);
    cbPlates_->setCurrentIndex(entry);
    cbPlates_->setToolTip(tooltip);
}

void MainWindowWidgets::setShowOnlySelected(bool only) {
    // setChecked does not fire the group's triggered signal, so showOnlySelectedChosen is not
    // emitted here.
    cxBarEditItem4_->actions().value(only ? 1 : 0)->setChecked(true);
}

void MainWindowWidgets::animatePlateIcon(const QString& fileName) {
    const QPixmap picture(fileName);
    // A picture that fails to load, or an empty path, returns before anything is touched, so a
    // flight already running goes on.
    if (picture.isNull())
        return;
    const QList<QPoint> path =
        IconFlightPath(window_.mapFromGlobal(QCursor::pos()), lbPlateSelected_->width());
    if (path.isEmpty())
        return;
    // One flight at a time: a new selection ends the previous one.
    iconFlight_.stop();
    delete flyingIcon_;
    flyingIcon_ = new QLabel(&window_);
    flyingIcon_->setObjectName(QStringLiteral("flyingPlateIcon"));
    flyingIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    flyingIcon_->setPixmap(picture);
    flyingIcon_->resize(picture.size());
    flightPath_ = path;
    iconFlight_.start();
}

void MainWindowWidgets::iconFlightStep() {
    // Reached on the tick after the last point, so the icon rests at the end point for one
    // interval before it is deleted and the timer stops.
    if (!flyingIcon_ || flightPath_.isEmpty()) {
        iconFlight_.stop();
        delete flyingIcon_;
        flyingIcon_ = nullptr;
        return;
    }
    // Each tick removes the point it moves to, so the path shrinks by one per tick.
    flyingIcon_->move(flightPath_.takeFirst());
    flyingIcon_->show();
    flyingIcon_->raise();
}

void MainWindowWidgets::appendLogLine(const QString& line) {
    mJSMsg_->appendPlainText(line);
}

void MainWindowWidgets::replaceLastLogLine(const QString& line) {
    // Selects from the end of the log back to the start of its last block and overwrites that
    // text, so the new line replaces the last paragraph. On an empty log it just inserts the line.
    QTextCursor cursor(mJSMsg_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(line);
}

void MainWindowWidgets::showPleaseWait(const QString& text) {
    // The position is recomputed from the window's current size on each call, so it follows any
    // resize made since the last call.
    messagePanel_->move(CenteredTopLeft(window_.size(), messagePanel_->size()));
    laMessage_->setText(PleaseWaitText(text));
    messagePanel_->show();
    messagePanel_->raise();
    // Painted at once, before the work it announces blocks the window.
    QCoreApplication::processEvents();
}

void MainWindowWidgets::setSearchRange(const QString& caption, const QString& hint) {
    searchRange_->setText(caption);
    searchRange_->setToolTip(hint);
}

QString MainWindowWidgets::searchRangeText() const {
    return searchRange_->text();
}

QDate MainWindowWidgets::searchDate() const {
    return searchDate_->date();
}

bool MainWindowWidgets::isSearchDateEnabled() const {
    // Reads the enabled flag that applyStates sets on cbSearchForDate, which follows whether a
    // plate is selected.
    return items_.value(QStringLiteral("cbSearchForDate"))->isEnabled();
}

void MainWindowWidgets::hidePleaseWait() {
    messagePanel_->hide();
}

QString MainWindowWidgets::pleaseWaitText() const {
    return laMessage_->text();
}

bool MainWindowWidgets::isPleaseWaitShown() const {
    // Visibility relative to the window ignores whether the window itself is shown, so this is
    // true right after showPleaseWait.
    return messagePanel_->isVisibleTo(&window_);
}

void MainWindowWidgets::showTaskListState(bool open) {
    // Emitted before taskListOpen_ changes, and only when opening.
    if (open)
        emit taskListWanted();
    taskListOpen_ = open;
    // Collapsed, the panel shows the strip alone, not a squeezed task list.
    if (QWidget* host = pLeft_->findChild<QWidget*>(QStringLiteral("pTaskList")))
        host->setVisible(open);
    const TaskListToggleTexts texts = TaskListToggle(open);
    sbSplitter_->setText(texts.stripCaption);
    sbSplitter_->setToolTip(texts.hint);
    // On the splitter's handle only: set on the splitter, the hint would show
    // over every control inside it that has none (the legend, the version).
    cxSplitter1_->handle(1)->setToolTip(texts.hint);
    QAction* toggle = action(MainAction::ShowHideTasks);
    toggle->setText(texts.hint);
    toggle->setToolTip(texts.hint);
}

void MainWindowWidgets::setTaskListOpen(bool open) {
    // Texts and visibility first, then sizes. Example: a 1200-pixel splitter gets 400 and 800 when
    // opened, and 20 and 1180 when collapsed.
    showTaskListState(open);
    // Collapsed, the panel keeps only the strip.
    const int total = cxSplitter1_->width();
    const int left = open ? kLeftPanelWidth : kStripWidth;
    cxSplitter1_->setSizes({left, qMax(0, total - left)});
}

QLabel* MainWindowWidgets::makeLinkLabel(const QString& name, const QString& text) {
    // Link colour comes from the palette; the tooltip is the link's address when the name maps to
    // a known link. Clicks arrive through eventFilter, which recognises the label by its entry in
    // linkLabels_.
    QLabel* label = makeLabel(name, text);
    label->setCursor(Qt::PointingHandCursor);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    label->setPalette(palette);
    if (const std::optional<WebLink> link = WebLinkOfControl(name))
        label->setToolTip(WebLinkAddress(*link, QString()));
    label->installEventFilter(this);
    linkLabels_.append(label);
    return label;
}

bool MainWindowWidgets::eventFilter(QObject* watched, QEvent* event) {
    // A left-button release on a registered link label reports that label's object name; the event
    // still goes on to the label.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        if (auto* label = qobject_cast<QLabel*>(watched); label && linkLabels_.contains(label))
            emit linkLabelClicked(label->objectName());
    if (watched == lbLegend_) {
        // Placed at the map area's left edge, ending at the legend label's height above the
        // bottom. Example: an area 700 high, a 20-pixel label and the 200-pixel legend give y 480.
        // It moves only while hidden, so repeated Enter events do not shift it.
        if (event->type() == QEvent::Enter && pLegend_->isHidden()) {
            const QWidget* area = pLegend_->parentWidget();
            pLegend_->move(0, area->height() - lbLegend_->height() - pLegend_->height());
            pLegend_->show();
            pLegend_->raise();
        } else if (event->type() == QEvent::Leave) {
            pLegend_->hide();
        }
    } else if (watched == mJSMsg_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        emit taskListWanted();
    }
    // Always passes the event on, so every filtered widget still handles its own events.
    return QObject::eventFilter(watched, event);
}
