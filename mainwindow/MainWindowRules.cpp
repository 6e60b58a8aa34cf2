#include "mainwindow/MainWindowRules.h"

#include "session/uMyRegistry.h"
#include "session/uResourceStrings.h"

using WebServiceGPS::UserPrivilege;

const ControlState* MainWindowControlStates::find(const QString& name) const {
    for (const ControlState& c : controls)
        if (c.name == name)
            return &c;
    return nullptr;
}

MainWindowControlStates ComputeControlStates(const MainWindowConditions& c) {
    const auto has = [&c](UserPrivilege p) { return c.privileges.count(p) > 0; };
    const bool ready = c.mapReady;
    const bool plate = ready && c.plateSelected;
    const bool msg = c.messagingEnabled;

    MainWindowControlStates s;
    s.ribbonEnabled = ready;
    s.controls = {
        {QStringLiteral("acPlates"), ready && has(UserPrivilege::UPAdminVehicles), true},
        {QStringLiteral("acGroups"), ready && has(UserPrivilege::UPAdminUsersAndGroups), true},
        {QStringLiteral("acUsers"), ready && has(UserPrivilege::UPAdminUsersAndGroups), true},
        {QStringLiteral("acShowMessagesAll"), ready && has(UserPrivilege::UPViewMessages), msg},
        {QStringLiteral("acShowMessagesFrom"), plate && has(UserPrivilege::UPViewMessages), msg},
        {QStringLiteral("acShowMessagesTo"), plate && has(UserPrivilege::UPViewMessages), msg},
        {QStringLiteral("acSendMessage"), plate && has(UserPrivilege::UPSendMessages), msg},
        {QStringLiteral("acEditMenu"), plate && has(UserPrivilege::UPConfigureMessageList), msg},
        {QStringLiteral("beiMsgLabel"), true, msg},
        {QStringLiteral("beiMsgSep1"), true, msg},
        {QStringLiteral("beiMsgSep2"), true, msg},
        {QStringLiteral("beiMsgSep3"), true, msg},
        {QStringLiteral("acReports"), ready, true},
        {QStringLiteral("acShowConfigWindow"), ready, true},
        {QStringLiteral("acSearchLocation"), ready, true},
        {QStringLiteral("acShowHideVoiceNotes"), ready, c.debugMode},
        {QStringLiteral("acGoToPlate"), plate, true},
        {QStringLiteral("acClearPlate"), plate, true},
        {QStringLiteral("acSearchPositionsLast24H"), plate, true},
        {QStringLiteral("bsiGPSReadsThisDay"), plate, true}, // follows acSearchPositionsLast24H
        {QStringLiteral("acOpenSearchWindow"), plate, true},
        {QStringLiteral("acSearchGPSReadsThisDay"), plate, true},
        {QStringLiteral("cbSearchForDate"), plate, true}, // follows acSearchGPSReadsThisDay
        {QStringLiteral("acCreateGPSReadsMode"), plate, c.debugMode},
        {QStringLiteral("acClearSearch"), ready && c.gpsReadsShown, true},
        {QStringLiteral("acEditFenceAlert"), c.areasRowFocused, true},
        // Hidden when the window is made; nothing shows it again.
        {QStringLiteral("acShowHideAreaPanel"), true, false},
        {QStringLiteral("acClose"), true, true},
        {QStringLiteral("acShareTo"), true, true},
        {QStringLiteral("acSendSuggestion"), true, true},
        {QStringLiteral("acSendError"), true, true},
        {QStringLiteral("acGOTOQEVTRAKWeb"), true, true},
        {QStringLiteral("acGOTOZAVEVEVU"), true, true},
        {QStringLiteral("acHelp"), true, true},
    };
    return s;
}

std::vector<ControlText> MainWindowTexts() {
    // An action's hint is its caption unless a row says otherwise.
    const auto same = [](const char* name, const char* text) {
        return ControlText{QLatin1String(name), QString(text), QString(text)};
    };
    return {
        {QStringLiteral("fMainQEVTRAK"), QString(rsAppTitle), QString()},
        same("acPlates", rsPlates),
        same("acShowMessagesAll", rsMessages),
        same("acGroups", rsGroups),
        same("acUsers", rsUsers),
        same("acSearchLocation", rsSearchAddress),
        same("acReports", rsReports),
        same("acShowConfigWindow", rsSettings),
        same("acShowMessagesFrom", rsLastMessagesFromPlate),
        same("acShowMessagesTo", rsLastMessagesToPlate),
        same("acSendMessage", rsSendMessage),
        same("acEditMenu", rsEditMessageMenu),
        same("acGoToPlate", rsGoToPlate),
        same("acClearPlate", rsClearPlateSelection),
        same("acSearchPositionsLast24H", rsGpsReadsToday),
        same("acOpenSearchWindow", rsOpenReadSearch),
        {QStringLiteral("acSearchGPSReadsThisDay"), QString(), QString(rsGpsReadsOfSelectedDay)},
        {QStringLiteral("acCreateGPSReadsMode"), QString(rsCreateGpsReadsMode), QString()},
        same("acClearSearch", rsClearGpsReads),
        {QStringLiteral("acEditFenceAlert"), QString(), QString(rsEditFenceAlert)},
        same("acShareTo", rsShareQevtrak),
        same("acSendSuggestion", rsSendSuggestion),
        same("acSendError", rsReportError),
        same("acGOTOQEVTRAKWeb", rsGoToWebSite),
        same("acGOTOZAVEVEVU", rsGoToOnlineShop),
        same("acHelp", rsHelp),
        // Its hint is the table's own "Salir", which reads as the caption.
        same("acClose", rsExit),
        same("blbShowHideTasks", rsShowTaskList),
        same("lbPlateSelected", rsSelectPlate),
        same("beiFromToSearch", rsEmptySearchRange),
        {QStringLiteral("beiMsgLabel"),
         QLatin1String("| ") + QString(rsMessages) + QLatin1String(":  "), QString()},
        {QStringLiteral("lbColor"),
         QLatin1String("    ") + QString(rsChangeColor) + QLatin1Char(':'), QString()},
        {QStringLiteral("bsiGPSReadsThisDay"), QString(rsGpsReadsOfSelectedDay), QString()},
        {QStringLiteral("cbSearchForDate"), QString(rsSelectDate), QString()},
        {QStringLiteral("tipVehicleListButton"), QString(rsPlateList), QString(rsPlateListHint)},
    };
}

bool IsMessagingEnabled() {
    return ReadReg(RegValues::Garmin) == 1;
}

QString PleaseWaitText(const QString& text) {
    return (text.isEmpty() ? QString(rsUpdatingInformation) : text) + QLatin1Char('\n') +
           QString(rsPleaseWait);
}

QPoint CenteredTopLeft(const QSize& window, const QSize& panel) {
    return {(window.width() - panel.width()) / 2, (window.height() - panel.height()) / 2};
}

QString VerticalCaption(const QString& text) {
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
    if (open)
        return {VerticalCaption(QString(rsHide)), QString(rsHideTaskList)};
    return {VerticalCaption(QString(rsShow)), QString(rsShowTaskList)};
}
