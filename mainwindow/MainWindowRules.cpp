/*
 * Holds the main window's action table and the functions that turn the window's conditions into
 * control states and texts without touching any widget. ComputeControlStates pairs a per-action
 * {enabled, visible} table with kMainActions by position, then appends the bar items that are not
 * actions. As a result, the first kMainActionCount entries of the result line up with MainAction
 * for MainWindowControlStates::action. MainWindowTexts lists the window title first, then every
 * action that has a caption or a hint, then labels and bar items. The remaining helpers build the
 * please-wait text, centre a panel, and build the task-list strip's vertical caption and hint.
 */
#include "mainwindow/MainWindowRules.h"

#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"

using WebServiceGPS::UserPrivilege;

// An action's hint is its caption unless a row says otherwise.
const MainActionInfo kMainActions[kMainActionCount] = {
    {MainAction::Plates, "acPlates", rsPlates, rsPlates},
    {MainAction::ShowMessagesAll, "acShowMessagesAll", rsMessages, rsMessages},
    {MainAction::Groups, "acGroups", rsGroups, rsGroups},
    {MainAction::Users, "acUsers", rsUsers, rsUsers},
    {MainAction::SearchLocation, "acSearchLocation", rsSearchAddress, rsSearchAddress},
    {MainAction::Reports, "acReports", rsReports, rsReports},
    {MainAction::ShowConfigWindow, "acShowConfigWindow", rsSettings, rsSettings},
    {MainAction::ShowMessagesFrom, "acShowMessagesFrom", rsLastMessagesFromPlate,
     rsLastMessagesFromPlate},
    {MainAction::ShowMessagesTo, "acShowMessagesTo", rsLastMessagesToPlate, rsLastMessagesToPlate},
    {MainAction::SendMessage, "acSendMessage", rsSendMessage, rsSendMessage},
    {MainAction::EditMenu, "acEditMenu", rsEditMessageMenu, rsEditMessageMenu},
    {MainAction::GoToPlate, "acGoToPlate", rsGoToPlate, rsGoToPlate},
    {MainAction::ClearPlate, "acClearPlate", rsClearPlateSelection, rsClearPlateSelection},
    {MainAction::SearchPositionsLast24H, "acSearchPositionsLast24H", rsGpsReadsToday,
     rsGpsReadsToday},
    {MainAction::OpenSearchWindow, "acOpenSearchWindow", rsOpenReadSearch, rsOpenReadSearch},
    {MainAction::SearchGPSReadsThisDay, "acSearchGPSReadsThisDay", nullptr,
     rsGpsReadsOfSelectedDay},
    {MainAction::CreateGPSReadsMode, "acCreateGPSReadsMode", rsCreateGpsReadsMode, nullptr},
    {MainAction::ClearSearch, "acClearSearch", rsClearGpsReads, rsClearGpsReads},
    {MainAction::EditFenceAlert, "acEditFenceAlert", nullptr, rsEditFenceAlert},
    // The areas-panel and voice-note toggles take their texts from their own layers.
    {MainAction::ShowHideAreaPanel, "acShowHideAreaPanel", nullptr, nullptr},
    {MainAction::ShowHideVoiceNotes, "acShowHideVoiceNotes", rsVoiceNotes, nullptr},
    {MainAction::ShareTo, "acShareTo", rsShareQevtrak, rsShareQevtrak},
    {MainAction::SendSuggestion, "acSendSuggestion", rsSendSuggestion, rsSendSuggestion},
    {MainAction::SendError, "acSendError", rsReportError, rsReportError},
    {MainAction::GoToQevtrakWeb, "acGOTOQEVTRAKWeb", rsGoToWebSite, rsGoToWebSite},
    {MainAction::GoToZavevevu, "acGOTOZAVEVEVU", rsGoToOnlineShop, rsGoToOnlineShop},
    {MainAction::Help, "acHelp", rsHelp, rsHelp},
    // Its hint is the table's own "Salir", which reads as the caption.
    {MainAction::Close, "acClose", rsExit, rsExit},
    {MainAction::ShowHideTasks, "blbShowHideTasks", rsShowTaskList, rsShowTaskList},
    {MainAction::EditDestination, "acEditDestination", rsEditPlace, rsEditPlace},
};

// Scans in list order, so when a name appears twice the first entry wins. The returned pointer
// points into controls and stops being valid if that vector is resized or destroyed.
const ControlState* MainWindowControlStates::find(const QString& name) const {
    for (const ControlState& c : controls)
        if (c.name == name)
            return &c;
    return nullptr;
}

MainWindowControlStates ComputeControlStates(const MainWindowConditions& c) {
    // An empty privilege set makes every privilege-gated action disabled, whatever the map state.
    const auto has = [&c](UserPrivilege p) { return c.privileges.count(p) > 0; };
    const bool ready = c.mapReady;
    // A selected plate counts only once the map is ready, so every plate action stays disabled
    // before then even if plateSelected is already set.
    const bool plate = ready && c.plateSelected;
    // Messaging drives visibility, not enabling: with messaging off, the message actions are
    // hidden while their enabled flag still follows the map, the plate and the privileges.
    const bool msg = c.messagingEnabled;

    // The state of every action, by MainAction: {enabled, visible}.
    const std::pair<bool, bool> actions[kMainActionCount] = {
        {ready && has(UserPrivilege::UPAdminVehicles), true},       // Plates
        {ready && has(UserPrivilege::UPViewMessages), msg},         // ShowMessagesAll
        {ready && has(UserPrivilege::UPAdminUsersAndGroups), true}, // Groups
        {ready && has(UserPrivilege::UPAdminUsersAndGroups), true}, // Users
        {ready, true},                                              // SearchLocation
        {ready, true},                                              // Reports
        {ready, true},                                              // ShowConfigWindow
        {plate && has(UserPrivilege::UPViewMessages), msg},         // ShowMessagesFrom
        {plate && has(UserPrivilege::UPViewMessages), msg},         // ShowMessagesTo
        {plate && has(UserPrivilege::UPSendMessages), msg},         // SendMessage
        {plate && has(UserPrivilege::UPConfigureMessageList), msg}, // EditMenu
        {plate, true},                                              // GoToPlate
        {plate, true},                                              // ClearPlate
        {plate, true},                                              // SearchPositionsLast24H
        {plate, true},                                              // OpenSearchWindow
        {plate, true},                                              // SearchGPSReadsThisDay
        {plate, c.debugMode},                                       // CreateGPSReadsMode
        {ready && c.gpsReadsShown, true},                           // ClearSearch
        {c.areasRowFocused, true},                                  // EditFenceAlert
        // Hidden when the window is made; nothing shows it again.
        {true, false},        // ShowHideAreaPanel
        {ready, c.debugMode}, // ShowHideVoiceNotes
        {true, true},         // ShareTo
        {true, true},         // SendSuggestion
        {true, true},         // SendError
        {true, true},         // GoToQevtrakWeb
        {true, true},         // GoToZavevevu
        {true, true},         // Help
        {true, true},         // Close
        {true, true},         // ShowHideTasks
        // As the place popup's entry that runs it.
        {ready && has(UserPrivilege::UPAddDestination), true}, // EditDestination
    };

    // The table above must stay in MainAction order, because the loop below pairs row i with
    // kMainActions[i]; an extra or missing row shifts every later action's state. Example: with
    // mapReady true, plateSelected false and UPSendMessages held, SendMessage gets enabled false
    // (plate is false) and visible equal to messagingEnabled.
    MainWindowControlStates s;
    // The ribbon as a whole follows readiness alone; single actions inside it can still be
    // disabled by the rows above.
    s.ribbonEnabled = ready;
    // Actions are pushed first so that controls[int(id)] is that action's state; the bar items
    // then start at index kMainActionCount.
    for (int i = 0; i < kMainActionCount; ++i)
        s.controls.push_back(
            {QLatin1String(kMainActions[i].objectName), actions[i].first, actions[i].second});
    // Bar items that are not actions.
    s.controls.insert(s.controls.end(),
                      {
                          {QStringLiteral("beiMsgLabel"), true, msg},
                          {QStringLiteral("beiMsgSep1"), true, msg},
                          {QStringLiteral("beiMsgSep2"), true, msg},
                          {QStringLiteral("beiMsgSep3"), true, msg},
                          // Follow acSearchPositionsLast24H and acSearchGPSReadsThisDay.
                          {QStringLiteral("bsiGPSReadsThisDay"), plate, true},
                          {QStringLiteral("cbSearchForDate"), plate, true},
                      });
    return s;
}

std::vector<ControlText> MainWindowTexts() {
    // A null table entry becomes an empty QString, so an action with a hint but no caption gets an
    // empty caption here.
    const auto text = [](const char* t) { return t ? QString(t) : QString(); };
    // The title entry is keyed by the window's object name and carries no hint.
    std::vector<ControlText> texts = {{QStringLiteral("fMainQEVTRAK"), QString(rsAppTitle), {}}};
    // Actions with neither a caption nor a hint, such as ShowHideAreaPanel, are left out entirely,
    // so the window never overwrites the texts their layers give them.
    for (const MainActionInfo& a : kMainActions)
        if (a.caption || a.hint)
            texts.push_back({QLatin1String(a.objectName), text(a.caption), text(a.hint)});
    // Builds an entry whose hint repeats its caption.
    const auto same = [](const char* name, const char* t) {
        return ControlText{QLatin1String(name), QString(t), QString(t)};
    };
    // These entries are keyed by object names of labels and bar items rather than actions.
    // beiMsgLabel frames its text with a leading bar and a trailing colon: a messages text M
    // becomes "| M:  ".
    texts.insert(
        texts.end(),
        {
            same("lbPlateSelected", rsSelectPlate),
            same("beiFromToSearch", rsEmptySearchRange),
            {QStringLiteral("beiMsgLabel"),
             QLatin1String("| ") + QString(rsMessages) + QLatin1String(":  "), QString()},
            {QStringLiteral("lbColor"),
             QLatin1String("    ") + QString(rsChangeColor) + QLatin1Char(':'), QString()},
            {QStringLiteral("bsiGPSReadsThisDay"), QString(rsGpsReadsOfSelectedDay), QString()},
            {QStringLiteral("cbSearchForDate"), QString(rsSelectDate), QString()},
            {QStringLiteral("tipVehicleListButton"), QString(rsPlateList),
             QString(rsPlateListHint)},
        });
    return texts;
}

bool IsMessagingEnabled() {
    // Only a stored value of exactly 1 turns messaging on; any other number turns it off.
    return ReadReg(RegValues::Garmin) == 1;
}

QString PleaseWaitText(const QString& text) {
    // Example: PleaseWaitText("X") gives "X", a line break, then the please-wait text;
    // PleaseWaitText("") puts the updating text in place of "X".
    return (text.isEmpty() ? QString(rsUpdatingInformation) : text) + QLatin1Char('\n') +
           QString(rsPleaseWait);
}

QPoint CenteredTopLeft(const QSize& window, const QSize& panel) {
    // Example: a window of 801x600 and a panel of 300x45 give (250, 277). A panel larger than the
    // window gives a negative coordinate, placing it partly off the window.
    return {(window.width() - panel.width()) / 2, (window.height() - panel.height()) / 2};
}

QString VerticalCaption(const QString& text) {
    // Upper-cases first, then puts a break before every character after the first. For example
    // "Ver" becomes "V\nE\nR", and an empty text stays empty.
    const QString upper = text.toUpper();
    QString out;
    for (qsizetype i = 0; i < upper.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('\n');
        out += upper[i];
    }
    return out;
}

TaskListToggleTexts TaskListToggle(bool open) {
    // Open yields the hide texts, because the strip then offers to collapse the list; closed
    // yields the show texts.
    if (open)
        return {VerticalCaption(QString(rsHide)), QString(rsHideTaskList)};
    return {VerticalCaption(QString(rsShow)), QString(rsShowTaskList)};
}
