// Enabling and visibility of the main window's actions, the please-wait text
// and the task-list strip.

#include "mainwindow/MainWindowRules.h"
#include "session/uMyRegistry.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

using WebServiceGPS::UserPrivilege;

// Five privileges. UPAddTask and UPAddDestination are left out of this set;
// EachPrivilegeEnablesItsActions checks those two one at a time.
const std::set<UserPrivilege> kAllPrivileges = {
    UserPrivilege::UPAdminVehicles, UserPrivilege::UPAdminUsersAndGroups,
    UserPrivilege::UPSendMessages, UserPrivilege::UPViewMessages,
    UserPrivilege::UPConfigureMessageList};

// The enabled controls of a state, as a set of names.
std::set<QString> enabledNames(const MainWindowControlStates& s) {
    // Only enabled controls go in, so comparing two of these sets checks both that the expected
    // actions are on and that no other control is.
    std::set<QString> names;
    for (const ControlState& c : s.controls)
        if (c.enabled)
            names.insert(c.name);
    return names;
}

// The controls that stay enabled before the map is ready, even with every privilege, a plate
// selected and reads shown. The other expectations are built from this set with with().
const std::set<QString> kAlwaysEnabled = {
    QStringLiteral("acClose"),          QStringLiteral("acShareTo"),
    QStringLiteral("acSendSuggestion"), QStringLiteral("acSendError"),
    QStringLiteral("acGOTOQEVTRAKWeb"), QStringLiteral("acGOTOZAVEVEVU"),
    QStringLiteral("acHelp"),           QStringLiteral("acShowHideAreaPanel"),
    QStringLiteral("blbShowHideTasks"), QStringLiteral("beiMsgLabel"),
    QStringLiteral("beiMsgSep1"),       QStringLiteral("beiMsgSep2"),
    QStringLiteral("beiMsgSep3")};

// base is taken by value, so each call returns a new set and kAlwaysEnabled is left untouched. A
// name already in the set is simply not added again.
std::set<QString> with(std::set<QString> base, std::initializer_list<const char*> more) {
    for (const char* m : more)
        base.insert(QLatin1String(m));
    return base;
}

TEST(ControlStates, BeforeTheMapIsReadyOnlyTheAlwaysEnabledOnesAndTheRibbonIsOff) {
    // mapReady keeps its default here, which these checks treat as not ready. So privileges, the
    // selected plate and the shown reads have no effect yet.
    MainWindowConditions c;
    c.privileges = kAllPrivileges;
    c.plateSelected = true;
    c.gpsReadsShown = true;
    const auto s = ComputeControlStates(c);
    EXPECT_FALSE(s.ribbonEnabled);
    EXPECT_EQ(enabledNames(s), kAlwaysEnabled);

    c.areasRowFocused = true; // the one action that does not wait for the map
    EXPECT_EQ(enabledNames(ComputeControlStates(c)), with(kAlwaysEnabled, {"acEditFenceAlert"}));
}

// With mapReady set and no privileges, four actions join the always-enabled ones. Selecting a
// plate then adds eight more that need a plate.
TEST(ControlStates, ReadyWithoutPrivilegesEnablesOnlyTheUnprivilegedActions) {
    MainWindowConditions c;
    c.mapReady = true;
    const auto s = ComputeControlStates(c);
    EXPECT_TRUE(s.ribbonEnabled);
    EXPECT_EQ(enabledNames(s), with(kAlwaysEnabled, {"acReports", "acShowConfigWindow",
                                                     "acSearchLocation", "acShowHideVoiceNotes"}));

    c.plateSelected = true;
    EXPECT_EQ(enabledNames(ComputeControlStates(c)),
              with(kAlwaysEnabled,
                   {"acReports", "acShowConfigWindow", "acSearchLocation", "acShowHideVoiceNotes",
                    "acGoToPlate", "acClearPlate", "acSearchPositionsLast24H", "bsiGPSReadsThisDay",
                    "acOpenSearchWindow", "acSearchGPSReadsThisDay", "cbSearchForDate",
                    "acCreateGPSReadsMode"}));
}

// Each case is compared with the same conditions without the privilege, so the expected set is
// exactly what that one privilege adds. An empty actions list means the privilege adds nothing
// under those conditions, e.g. UPSendMessages with no plate selected.
TEST(ControlStates, EachPrivilegeEnablesItsActions) {
    const struct {
        UserPrivilege privilege;
        bool plate;
        std::initializer_list<const char*> actions;
    } cases[] = {
        {UserPrivilege::UPAdminVehicles, false, {"acPlates"}},
        {UserPrivilege::UPAdminUsersAndGroups, false, {"acGroups", "acUsers"}},
        {UserPrivilege::UPViewMessages, false, {"acShowMessagesAll"}},
        {UserPrivilege::UPViewMessages,
         true,
         {"acShowMessagesAll", "acShowMessagesFrom", "acShowMessagesTo"}},
        {UserPrivilege::UPSendMessages, false, {}},
        {UserPrivilege::UPSendMessages, true, {"acSendMessage"}},
        {UserPrivilege::UPConfigureMessageList, true, {"acEditMenu"}},
        {UserPrivilege::UPAddTask, true, {}},
        {UserPrivilege::UPAddDestination, false, {"acEditDestination"}},
    };
    for (const auto& k : cases) {
        MainWindowConditions base;
        base.mapReady = true;
        base.plateSelected = k.plate;
        // The baseline is computed while base.privileges is still empty. The privilege is assigned
        // only after that, so the two sides differ only by that one privilege.
        const auto without = enabledNames(ComputeControlStates(base));
        base.privileges = {k.privilege};
        std::set<QString> expected = without;
        for (const char* a : k.actions)
            expected.insert(QLatin1String(a));
        // Several rows share a privilege, so both the privilege (as an int) and the plate flag are
        // printed to tell which row failed.
        EXPECT_EQ(enabledNames(ComputeControlStates(base)), expected)
            << int(k.privilege) << " plate " << k.plate;
    }
}

TEST(ControlStates, ClearSearchNeedsReadsShown) {
    MainWindowConditions c;
    c.mapReady = true;
    // find returns a pointer to the named control's state. Once mapReady is true, acClearSearch is
    // enabled exactly when gpsReadsShown is.
    EXPECT_FALSE(ComputeControlStates(c).find(QStringLiteral("acClearSearch"))->enabled);
    c.gpsReadsShown = true;
    EXPECT_TRUE(ComputeControlStates(c).find(QStringLiteral("acClearSearch"))->enabled);
}

TEST(ControlStates, MessagingSettingAndDebugModeDecideVisibility) {
    const char* messaging[] = {"acSendMessage",    "acShowMessagesAll", "acShowMessagesFrom",
                               "acShowMessagesTo", "acEditMenu",        "beiMsgLabel",
                               "beiMsgSep1",       "beiMsgSep2",        "beiMsgSep3"};
    const char* debugOnly[] = {"acShowHideVoiceNotes", "acCreateGPSReadsMode"};
    // Both flags take the same value in each pass. So every name in either list must be visible
    // exactly when on is true, while acShowHideAreaPanel stays hidden and acPlates visible in both
    // passes.
    for (const bool on : {true, false}) {
        MainWindowConditions c;
        c.mapReady = true;
        c.privileges = kAllPrivileges;
        c.messagingEnabled = on;
        c.debugMode = on;
        const auto s = ComputeControlStates(c);
        for (const char* name : messaging)
            EXPECT_EQ(s.find(QLatin1String(name))->visible, on) << name;
        for (const char* name : debugOnly)
            EXPECT_EQ(s.find(QLatin1String(name))->visible, on) << name;
        EXPECT_FALSE(s.find(QStringLiteral("acShowHideAreaPanel"))->visible);
        EXPECT_TRUE(s.find(QStringLiteral("acPlates"))->visible);
        // An unknown name gives nullptr rather than a default state.
        EXPECT_EQ(s.find(QStringLiteral("acNoSuchThing")), nullptr);
    }
}

TEST(MainWindowTexts, CaptionsAndTheHintsThatDifferFromThem) {
    const auto texts = MainWindowTexts();
    // Returns a copy of the first entry with that name. If there is none, it records a failure and
    // returns an empty ControlText, whose empty name the loop below relies on.
    const auto find = [&texts](const char* name) {
        for (const ControlText& t : texts)
            if (t.name == QLatin1String(name))
                return t;
        ADD_FAILURE() << "no texts for " << name;
        return ControlText{};
    };
    const struct {
        const char* name;
        const char* caption;
        const char* hint;
    } cases[] = {
        {"acPlates", "Gestión de matrículas", "Gestión de matrículas"},
        {"acClose", "Salir", "Salir"},
        {"acSearchGPSReadsThisDay", "", "Lecturas GPS del día seleccionado"},
        {"acCreateGPSReadsMode", "Activar modo de creación de lecturas GPS", ""},
        {"acEditFenceAlert", "", "Modificar datos de la alerta seleccionada"},
        {"acGoToPlate", "Ir a la matrícula", "Ir a la matrícula"},
        {"acEditDestination", "Editar lugar", "Editar lugar"},
        {"beiMsgLabel", "| Mensajes:  ", ""},
        {"lbColor", "    Cambiar color:", ""},
        {"lbPlateSelected", "Seleccionar matrícula:", "Seleccionar matrícula:"},
        {"beiFromToSearch", "          -          ", "          -          "},
    };
    for (const auto& c : cases) {
        const ControlText t = find(c.name);
        // The literals are read as UTF-8 so the accented texts compare correctly. An empty caption
        // or hint in a case means that text must be empty for the control.
        EXPECT_EQ(t.caption, QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(t.hint, QString::fromUtf8(c.hint)) << c.name;
    }
    // Every action whose state the window computes also gets its texts.
    MainWindowConditions none;
    // (The voice-note and areas-panel toggles take theirs from their own layers.)
    for (const ControlState& s : ComputeControlStates(none).controls) {
        // Only names starting with "ac" are checked, so the bei, lb, bsi and cb controls need no
        // texts here.
        if (s.name.startsWith(QLatin1String("ac")) &&
            s.name != QLatin1String("acShowHideVoiceNotes") &&
            s.name != QLatin1String("acShowHideAreaPanel")) {
            // The returned name is empty only when find took its failure path, so this records a
            // second failure naming the action.
            EXPECT_FALSE(find(s.name.toLatin1().constData()).name.isEmpty())
                << s.name.toStdString();
        }
    }
}

// A fixture over qevtest::Test, because this test writes a setting, while the other tests here
// only compute values.
class MessagingSetting : public qevtest::Test {};

TEST_F(MessagingSetting, OnWhenMissingOrOneOffOtherwise) {
    // With no GARMIN value stored, messaging reads as on. Once a value is written, only 1 counts
    // as on, so both 0 and 2 read as off.
    EXPECT_TRUE(IsMessagingEnabled());
    WriteRegInteger(kQevRegKey, QStringLiteral("GARMIN"), 0);
    EXPECT_FALSE(IsMessagingEnabled());
    WriteRegInteger(kQevRegKey, QStringLiteral("GARMIN"), 1);
    EXPECT_TRUE(IsMessagingEnabled());
    WriteRegInteger(kQevRegKey, QStringLiteral("GARMIN"), 2);
    EXPECT_FALSE(IsMessagingEnabled());
}

TEST(PleaseWait, TextAndPosition) {
    EXPECT_EQ(PleaseWaitText(QString()),
              QStringLiteral("Actualizando información\nEspere por favor"));
    EXPECT_EQ(PleaseWaitText(QStringLiteral("Cargando mapa.")),
              QStringLiteral("Cargando mapa.\nEspere por favor"));
    // The top-left corner is half the size difference, using integer division. (1025-300)/2 = 362
    // and (769-45)/2 = 362. With a smaller container it goes negative: (200-300)/2 = -50, and
    // (40-45)/2 gives -2 because division truncates toward zero.
    EXPECT_EQ(CenteredTopLeft(QSize(1025, 769), QSize(300, 45)), QPoint(362, 362));
    EXPECT_EQ(CenteredTopLeft(QSize(200, 40), QSize(300, 45)), QPoint(-50, -2));
}

TEST(TaskListStrip, OneLetterPerLine) {
    // true is the open list, which gets the hiding caption. Letters are joined by newlines with
    // none after the last, and an empty caption stays empty.
    const auto open = TaskListToggle(true);
    EXPECT_EQ(open.stripCaption, QStringLiteral("O\nC\nU\nL\nT\nA\nR"));
    EXPECT_EQ(open.hint, QStringLiteral("Ocultar la lista de tareas"));
    const auto closed = TaskListToggle(false);
    EXPECT_EQ(closed.stripCaption, QStringLiteral("M\nO\nS\nT\nR\nA\nR"));
    EXPECT_EQ(closed.hint, QStringLiteral("Mostrar la lista de tareas"));
    EXPECT_EQ(VerticalCaption(QString()), QString());
}

// The action table is indexed by the enumeration, and the states follow it.
TEST(MainActions, TableAndStatesAreIndexedByTheEnumeration) {
    std::set<QString> names;
    const MainWindowControlStates states = ComputeControlStates({});
    // Row i of kMainActions must carry id i, so indexing the table and states.action by the
    // enumeration give the same control. A repeated objectName fails the insert check.
    for (int i = 0; i < kMainActionCount; ++i) {
        const MainActionInfo& info = kMainActions[i];
        EXPECT_EQ(int(info.id), i) << info.objectName;
        EXPECT_TRUE(names.insert(QLatin1String(info.objectName)).second) << info.objectName;
        EXPECT_EQ(states.action(info.id).name, QLatin1String(info.objectName));
    }
    EXPECT_EQ(ActionInfo(MainAction::Close).objectName, std::string("acClose"));
}

} // namespace
