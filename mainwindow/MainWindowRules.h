#pragma once
// The main window's rules that need no window: which actions and bar items
// are enabled and visible, the please-wait text, and the task-list strip's
// texts. The window applies the result to its widgets by object name.

#include "webservice/WebServiceGPS.h"

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <set>
#include <vector>

// The main window's actions, in the order of kMainActions.
enum class MainAction {
    Plates,
    ShowMessagesAll,
    Groups,
    Users,
    SearchLocation,
    Reports,
    ShowConfigWindow,
    ShowMessagesFrom,
    ShowMessagesTo,
    SendMessage,
    EditMenu,
    GoToPlate,
    ClearPlate,
    SearchPositionsLast24H,
    OpenSearchWindow,
    SearchGPSReadsThisDay,
    CreateGPSReadsMode,
    ClearSearch,
    EditFenceAlert,
    ShowHideAreaPanel,
    ShowHideVoiceNotes,
    ShareTo,
    SendSuggestion,
    SendError,
    GoToQevtrakWeb,
    GoToZavevevu,
    Help,
    Close,
    ShowHideTasks,
    EditDestination, // the place dialog on the selected place (the place popup's entry)
};
inline constexpr int kMainActionCount = int(MainAction::EditDestination) + 1;

// One action: its object name, and the caption and hint it gets from the
// text table when the window is made (nullptr: that property stays empty).
struct MainActionInfo {
    MainAction id;
    const char* objectName;
    const char* caption;
    const char* hint;
};
// Every action, indexed by MainAction.
extern const MainActionInfo kMainActions[kMainActionCount];
inline const MainActionInfo& ActionInfo(MainAction action) {
    return kMainActions[int(action)];
}

struct MainWindowConditions {
    bool mapReady = false; // the page is ready and the initial data are loaded
    bool plateSelected = false;
    bool gpsReadsShown = false;
    std::set<WebServiceGPS::UserPrivilege> privileges;
    bool messagingEnabled = true; // driver messaging switched on (IsMessagingEnabled)
    bool debugMode = false;
    bool areasRowFocused = false; // a row of the areas grid has the focus
};

struct ControlState {
    QString name; // object name of the action or bar item
    bool enabled = true;
    bool visible = true;
};

struct MainWindowControlStates {
    // Every action first, indexed by MainAction, then the bar items.
    std::vector<ControlState> controls;
    bool ribbonEnabled = false;
    const ControlState& action(MainAction id) const { return controls[std::size_t(id)]; }
    // The state of one control; nullptr for a name that is not in the list.
    const ControlState* find(const QString& name) const;
};

MainWindowControlStates ComputeControlStates(const MainWindowConditions& conditions);

// The caption and hint a control (an action of kMainActions, a label, a bar
// item) gets from the text table when the window is made; an empty text
// leaves that property empty.
struct ControlText {
    QString name;
    QString caption;
    QString hint;
};
std::vector<ControlText> MainWindowTexts();

// Driver messaging is on when the setting GARMIN holds 1 (its default).
bool IsMessagingEnabled();

// Line breaks in captions are "\n": Qt's labels draw a lone carriage return
// as a blank.
//
// The please-wait panel's text: the given text, or "Actualizando información"
// when it is empty, then a line break and "Espere por favor".
QString PleaseWaitText(const QString& text);
// Top-left corner that centres a panel in a window (halves rounded toward zero).
QPoint CenteredTopLeft(const QSize& window, const QSize& panel);

// A caption written downwards: the text in upper case, one letter per line,
// the lines separated by line breaks.
QString VerticalCaption(const QString& text);

// The task-list strip while the list is open (opening) or collapsed.
struct TaskListToggleTexts {
    QString stripCaption; // one letter per line
    QString hint;         // strip, splitter and the menu entry (also its caption)
};
TaskListToggleTexts TaskListToggle(bool open);
// The strip's colour in both states.
inline const QColor kTaskListStripColor{0xB0, 0xB6, 0xCC};
