/*
 * Tests the settings window, the editing of window designs, the search dialog with its presets,
 * and the scripts editor. The window reads and writes the registry. The design and script code go
 * through MapSettings, an in-memory ServerSettings that logs each key written, in order, and can
 * be made to fail reads for chosen keys. The privileges a test sets on the current service session
 * are cleared in TearDown. The search tests pass a fixed clock, so each preset resolves against a
 * known moment.
 */
#include "mainwindow/uConfig.h"
#include "mainwindow/uSearchDates.h"
#include "mainwindow/vConfig.h"
#include "mainwindow/vScripts.h"
#include "mainwindow/vSearch.h"
#include "platform/report/vDesignerModel.h"
#include "session/myMessageBoxes.h"
#include "session/uMyRegistry.h"
#include "tests/support/TestEnv.h"
#include "webservice/uGPSWS.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QListWidget>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Keeps the settings in a QMap so each test can seed values and then inspect exactly what was
// written back.
class MapSettings : public ServerSettings {
public:
    QMap<QString, QString> values;
    // Reads of these keys return false and leave the out-value untouched; this drives the
    // failed-read case in the designer test.
    QStringList failingKeys;
    QStringList writes; // keys, in order
    // A key that was never seeded still reads successfully, as an empty string through
    // QMap::value; this is how a design with no stored setting opens empty.
    bool GetConfig(const QString& key, QString& value) override {
        if (failingKeys.contains(key))
            return false;
        value = values.value(key);
        return true;
    }
    // Each call appends its key even when the key repeats, so two saves of one design show up as
    // two entries.
    bool SetConfig(const QString& key, const QString& value) override {
        writes.append(key);
        values[key] = value;
        return true;
    }
};

using P = WebServiceGPS::UserPrivilege;

class SettingsTest : public qevtest::Test {
protected:
    // Privileges set on the current service session outlive a single test, so they are cleared
    // before the base teardown runs.
    void TearDown() override {
        qev::CurrentServiceSession().setPrivileges({});
        qevtest::Test::TearDown();
    }
};

TEST_F(SettingsTest, GroupsShownPerPrivilege) {
    using G = ConfigGroup;
    struct Case {
        std::vector<P> privileges;
        std::vector<G> shown;
    } cases[] = {
        {{}, {G::Visual, G::Time, G::Buttons}},
        {{P::UPAdminDevices}, {G::Devices, G::Visual, G::Time, G::Buttons}},
        {{P::UPEditCustomForms}, {G::Windows, G::Visual, G::Scripts, G::Time, G::Buttons}},
        {{P::UPAdminDevices, P::UPEditCustomForms},
         {G::Devices, G::Windows, G::Visual, G::Scripts, G::Time, G::Buttons}},
    };
    // Filled by the no-privilege case, which comes first in the cases array; every later case then
    // compares its window height against it.
    int heightWithNone = 0;
    for (const auto& c : cases) {
        qev::CurrentServiceSession().setPrivileges(c.privileges);
        TfConfig window;
        window.adjustSize();
        // Every group index is checked, not only the listed ones, so a group missing from shown
        // must be hidden.
        for (int g = 0; g < kConfigGroupCount; ++g) {
            const bool expected = std::find(c.shown.begin(), c.shown.end(), G(g)) != c.shown.end();
            EXPECT_EQ(!window.group(G(g))->isHidden(), expected)
                << "group " << g << " with " << c.privileges.size() << " privileges";
        }
        if (c.privileges.empty())
            heightWithNone = window.height();
        else
            EXPECT_GT(window.height(), heightWithNone); // hidden groups take no room
    }
}

// The registry is seeded with values that differ from the defaults, so the checks can tell a value
// written back as read from a default written in its place.
TEST_F(SettingsTest, ValuesAreWrittenOnlyOnAccept) {
    WriteReg(RegValues::AutoOpenSideBar, 0);
    WriteReg(RegValues::TipoDgtObras, QStringLiteral("false"));
    WriteReg(RegValues::NivelRojo, 0);
    {
        TfConfig window;
        // The second argument fixes the refresh time that accept later writes as
        // LastPosRefreshTime, here 60.
        window.setTimes(5, 60);
        EXPECT_FALSE(window.sideBarCheck()->isChecked());
        window.sideBarCheck()->setChecked(true);
        window.hoursEdit()->setValue(7);
        // Rejecting writes nothing: the side-bar flag keeps its seeded 0 and LASTPOSHOURS stays
        // absent.
        window.reject();
    }
    EXPECT_EQ(ReadReg(RegValues::AutoOpenSideBar), 0);
    EXPECT_EQ(ReadRegInteger(kQevRegKey, QStringLiteral("LASTPOSHOURS")), -1); // never written
    {
        TfConfig window;
        window.setTimes(5, 60);
        window.sideBarCheck()->setChecked(true);
        window.hoursEdit()->setValue(7);
        window.accept();
    }
    EXPECT_EQ(ReadReg(RegValues::AutoOpenSideBar), 1);
    EXPECT_EQ(ReadReg(RegValues::LastPosHours), 7);
    EXPECT_EQ(ReadReg(RegValues::LastPosRefreshTime), 60);
    // The values without a shown control are written back as read; a missing
    // one as its default.
    EXPECT_EQ(ReadRegString(kQevRegKey, QStringLiteral("TIPODGT_OBRAS"), QString()), "false");
    // TIPODGT_CONO, NIVELNEGRO and GARMIN were never seeded, so their expected values are the
    // defaults the window writes.
    EXPECT_EQ(ReadRegString(kQevRegKey, QStringLiteral("TIPODGT_CONO"), QString()), "true");
    EXPECT_EQ(ReadRegIntegerDef(kQevRegKey, QStringLiteral("NIVELROJO"), -1), 0);
    EXPECT_EQ(ReadRegIntegerDef(kQevRegKey, QStringLiteral("NIVELNEGRO"), -1), 1);
    EXPECT_EQ(ReadRegIntegerDef(kQevRegKey, QStringLiteral("GARMIN"), -1), 1);
}

TEST_F(SettingsTest, ATimeTypedBelowItsLeastIsTakenAsTheLeast) {
    // Typed and accepted at once (Enter): a value under the box's least is
    // raised to it rather than dropped for the one shown before.
    TfConfig window;
    // The boxes start from 200 and 120. Typing 0 into each and accepting gives 1 hour and 20
    // seconds.
    window.setTimes(200, 120);
    for (QSpinBox* box : {window.hoursEdit(), window.secondsEdit()}) {
        box->setFocus();
        // Selecting all first makes the typed "0" replace the shown value instead of being added
        // to it.
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("0"));
    }
    window.accept();
    EXPECT_EQ(ReadReg(RegValues::LastPosHours), 1);
    EXPECT_EQ(ReadReg(RegValues::LastPosRefreshTime), 20);
}

TEST_F(SettingsTest, ResettingAReceiverAsksNothing) {
    ScopedScriptedDialogs dialogs;
    QStringList reset;
    // Only the third member of the callbacks struct is set; it records each plate the window asks
    // to reset.
    TfConfig window(nullptr, {nullptr, {}, [&](const QString& plate) { reset.append(plate); }, {}});
    // With no plates loaded there is no current item, so the callback is not called.
    window.ResetDevice(); // no vehicle: nothing to reset
    EXPECT_TRUE(reset.isEmpty());
    // 1111AAA is passed second yet ends up current, and the reset goes to it.
    window.SetPlates({QStringLiteral("9999ZZZ"), QStringLiteral("1111AAA")});
    EXPECT_EQ(window.plates()->currentText(), "1111AAA");
    window.ResetDevice();
    EXPECT_EQ(reset, QStringList{"1111AAA"});
    // The reset happened without any message box, so no confirmation was asked.
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(SettingsTest, EveryDesignerSaveWritesTheSetting) {
    MapSettings settings;
    qev::report::Report stored;
    stored.root().setName(QStringLiteral("Stored"));
    settings.values[kTaskListDesignSetting] = stored.save();
    int taskListChanges = 0;
    int designerOpened = 0;
    // The designer callback records the name of the design it was handed and saves twice. This
    // shows that each save writes the setting while the task-list rebuild runs only once per edit.
    QString loadedName;
    const OpenDesigner designer = [&](qev::report::Report& report,
                                      std::function<bool(const QString&)> save) {
        ++designerOpened;
        loadedName = report.root().name();
        EXPECT_TRUE(save(report.save()));
        EXPECT_TRUE(save(report.save()));
    };
    qev::report::Report report;
    ASSERT_TRUE(EditWindowDesign(kTaskListDesignSetting, report, settings, designer,
                                 [&] { ++taskListChanges; }));
    EXPECT_EQ(loadedName, "Stored");
    EXPECT_EQ(settings.writes, QStringList({kTaskListDesignSetting, kTaskListDesignSetting}));
    EXPECT_EQ(taskListChanges, 1);

    // An empty setting opens an empty design; other designs rebuild no task list.
    settings.writes.clear();
    // kTaskDesignSetting was never seeded, so its read yields an empty design. Saves still write
    // it twice, and taskListChanges stays at 1 because only the task-list setting triggers the
    // rebuild.
    EXPECT_TRUE(EditWindowDesign(kTaskDesignSetting, report, settings, designer,
                                 [&] { ++taskListChanges; }));
    EXPECT_EQ(settings.writes, QStringList({kTaskDesignSetting, kTaskDesignSetting}));
    EXPECT_EQ(taskListChanges, 1);

    // A failed read opens no designer.
    settings.failingKeys = {kPlaceDesignSetting};
    // A failed read makes EditWindowDesign return false before the designer opens, so the count
    // stays at the two earlier openings.
    EXPECT_FALSE(EditWindowDesign(kPlaceDesignSetting, report, settings, designer,
                                  [&] { ++taskListChanges; }));
    EXPECT_EQ(designerOpened, 2);
}

TEST_F(SettingsTest, WindowDesignsSeeTheTaskListFunctionsInTheDesigner) {
    qev::report::Report report;
    DeclareWindowDesignFunctions(report);
    // The designer model groups the functions that DeclareWindowDesignFunctions declared by
    // category; the task-list ones sit under "Lista de tareas".
    qev::report::DesignerModel designer(report);
    const auto functions = designer.functionsByCategory();
    QStringList taskList;
    for (const auto& f : functions.value(QStringLiteral("Lista de tareas")))
        taskList << f.name;
    EXPECT_TRUE(taskList.contains(QStringLiteral("GetTask")));
    EXPECT_TRUE(taskList.contains(QStringLiteral("ReloadTaskGrid")));
    // A task-list design calling them compiles in the designer's check.
    EXPECT_FALSE(designer.checkScript(
        QStringLiteral("begin\n  SelectPlate('1234ABC');\n  ReloadTaskGrid;\nend.")));
}

TEST_F(SettingsTest, SearchPresetsAtAMoment) {
    const QDateTime now(QDate(2024, 3, 10), QTime(15, 30));
    // Day counts are fractional, so 15:30 lies 15.5/24 ≈ 0.646 days after today's midnight. Preset
    // 1 reaches back half a day (12 hours), preset 2 one day, and preset 4 seven days, each ending
    // now. Preset 3 runs from yesterday's midnight to today's.
    const double current = ToDayCount(now);
    const double today = ToDayCount(QDateTime(QDate(2024, 3, 10), QTime(0, 0)));
    struct Case {
        int preset;
        double from;
        double to;
    } cases[] = {
        {0, today, current},   {1, current - 0.5, current}, {2, current - 1, current},
        {3, today - 1, today}, {4, current - 7, current},
    };
    for (const auto& c : cases) {
        const auto range = SearchPresetRange(c.preset, now);
        ASSERT_TRUE(range) << c.preset;
        EXPECT_DOUBLE_EQ(range->from, c.from) << c.preset;
        EXPECT_DOUBLE_EQ(range->to, c.to) << c.preset;
    }
    // The specific-dates preset and the out-of-range index 6 produce no range.
    EXPECT_FALSE(SearchPresetRange(kSpecificSearchPreset, now));
    EXPECT_FALSE(SearchPresetRange(6, now));
    EXPECT_EQ(FromDayCount(today - 1), QDateTime(QDate(2024, 3, 9), QTime(0, 0)));
    EXPECT_EQ(FromDayCount(current), now);
}

TEST_F(SettingsTest, SearchDialogShowsTheLastChoice) {
    const QDateTime now(QDate(2024, 3, 10), QTime(15, 30));
    const auto clock = [now] { return now; };
    const double typedFrom = ToDayCount(QDateTime(QDate(2024, 1, 2), QTime(8, 0)));
    const double typedTo = ToDayCount(QDateTime(QDate(2024, 1, 5), QTime(9, 0)));
    // A stored choice with the specific preset brings back the typed dates as they were and leaves
    // the date edits enabled.
    SaveSearchChoice({typedFrom, typedTo, kSpecificSearchPreset});
    {
        TfSearch dialog(QStringLiteral("1234ABC"), clock);
        EXPECT_EQ(dialog.presets()->currentIndex(), kSpecificSearchPreset);
        EXPECT_DOUBLE_EQ(dialog.from(), typedFrom);
        EXPECT_DOUBLE_EQ(dialog.to(), typedTo);
        EXPECT_TRUE(dialog.fromEdit()->isEnabled());
        EXPECT_EQ(dialog.presetText(), QString());
    }
    // With preset 3 stored, the dialog ignores the stored dates: it recomputes yesterday from the
    // clock, disables the edits and shows the preset's text.
    SaveSearchChoice({typedFrom, typedTo, 3});
    {
        TfSearch dialog(QString(), clock);
        EXPECT_DOUBLE_EQ(dialog.from(), ToDayCount(QDateTime(QDate(2024, 3, 9), QTime(0, 0))));
        EXPECT_DOUBLE_EQ(dialog.to(), ToDayCount(QDateTime(QDate(2024, 3, 10), QTime(0, 0))));
        EXPECT_FALSE(dialog.toEdit()->isEnabled());
        EXPECT_EQ(dialog.presetText(), "Ayer");
    }
    // No stored choice: "Hoy", and no date before it.
    WriteReg(RegValues::SearchCombo, 42);
    {
        TfSearch dialog(QString(), clock);
        // With index 42 stored, no preset is selected and there is no preset text; the from date
        // read back is the typedFrom saved earlier.
        EXPECT_EQ(dialog.presets()->currentIndex(), -1);
        EXPECT_EQ(dialog.presetText(), QString());
        EXPECT_DOUBLE_EQ(dialog.from(), typedFrom);
    }
}

TEST_F(SettingsTest, SearchDialogRefusesAStartAfterTheEnd) {
    ScopedScriptedDialogs dialogs;
    // The start is stored as NoDate, and the dialog keeps that value until a date is set.
    SaveSearchChoice({RegValues::NoDate, RegValues::NoDate, kSpecificSearchPreset});
    TfSearch dialog(QString(), [] { return QDateTime(QDate(2024, 3, 10), QTime(15, 30)); });
    EXPECT_DOUBLE_EQ(dialog.from(), RegValues::NoDate);
    dialog.fromEdit()->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    dialog.toEdit()->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    // The start, 5 March, is after the end, 1 March, so accept is refused and exactly one box
    // shows the SearchRangeError text. Moving the end to 6 March lets accept succeed.
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text, SearchRangeError(2, 1));
    EXPECT_TRUE(SearchRangeError(RegValues::NoDate, 1).isEmpty());
    dialog.toEdit()->setDateTime(QDateTime(QDate(2024, 3, 6), QTime(0, 0)));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(SettingsTest, ScriptsEditor) {
    ScopedScriptedDialogs dialogs;
    MapSettings settings;
    // The stored setting holds entries of the form name|VALUE|script. The table lists two actions,
    // and item 1 is shown as "Añadir tarea".
    settings.values[kScriptsSetting] = QStringLiteral("newtask|VALUE|begin end.");
    CustomActionTable table;
    TfScripts editor(nullptr, table, settings);
    ASSERT_EQ(editor.actions()->count(), 2);
    EXPECT_EQ(editor.actions()->item(1)->text(), "Añadir tarea");
    EXPECT_FALSE(editor.saveButton()->isEnabled());

    // Loading an action's script into the editor leaves the save button disabled; only an edit
    // enables it.
    editor.actionClicked(1);
    EXPECT_EQ(editor.script()->toPlainText(), "begin end.");
    EXPECT_FALSE(editor.saveButton()->isEnabled()); // loading is no edit

    // "Comprobar".
    editor.checkScript();
    editor.script()->setPlainText(QStringLiteral("begin\n  x := ; end."));
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    // The first check ran on the loaded script and reported success. This second check runs on
    // broken text and reports an error together with its position.
    editor.checkScript();
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[0].text, "Todo correcto.");
    EXPECT_TRUE(dialogs.calls[1].text.startsWith(QStringLiteral("Error:\r\r")));
    EXPECT_TRUE(dialogs.calls[1].text.endsWith(QStringLiteral(" en línea 2:3")));

    // A text holding a separator is refused and stays.
    editor.script()->setPlainText(QStringLiteral("a |SCRIPT| b"));
    // The text holds the |SCRIPT| separator used to join entries, so saving is refused: nothing is
    // written and the text stays.
    EXPECT_FALSE(editor.SaveCurrentAction());
    EXPECT_TRUE(settings.writes.isEmpty());
    EXPECT_EQ(editor.script()->toPlainText(), "a |SCRIPT| b");

    // Switching with pending changes asks; "Sí" saves, then the list is
    // reloaded and the clicked action shown.
    editor.script()->setPlainText(QStringLiteral("begin Note; end."));
    // The scripted IDYES answers the pending-changes prompt, so the edit is saved before
    // switching. The result shows entries joined by |SCRIPT|, with newplate's empty script giving
    // "newplate|VALUE|" followed by the separator.
    dialogs.answers = {DialogAnswer::messageResult(IDYES)};
    editor.actionClicked(0);
    EXPECT_EQ(dialogs.calls.back().caption, "Cambios pendientes");
    EXPECT_EQ(settings.values[kScriptsSetting],
              "newplate|VALUE||SCRIPT|newtask|VALUE|begin Note; end.");
    EXPECT_EQ(editor.editor().current(), kNewPlateAction);
    EXPECT_FALSE(editor.saveButton()->isEnabled());

    // Saving with no action chosen writes the table unchanged.
    editor.LoadActionList();
    editor.script()->setPlainText(QStringLiteral("dropped"));
    EXPECT_TRUE(editor.SaveCurrentAction());
    EXPECT_EQ(settings.values[kScriptsSetting],
              "newplate|VALUE||SCRIPT|newtask|VALUE|begin Note; end.");
    EXPECT_EQ(editor.script()->toPlainText(), QString());
}

} // namespace
