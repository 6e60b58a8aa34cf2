/*
 * Exercises CustomActionTable end to end: the text it stores ("name|VALUE|script" pieces joined by
 * "|SCRIPT|"), how ApplyScriptsText reads such text back, refusal of scripts holding a separator,
 * saving and loading through a ServerSettings, and running the new-task and new-plate actions.
 * MapSettings keeps settings in a QMap and can be told to fail every read. InstallNote registers a
 * script procedure Note once per process, which appends to the shared Notes() list, so a test must
 * call it and clear Notes() before running scripts. Script failures are checked through the calls
 * recorded by ScopedScriptedDialogs.
 */
#include "mainwindow/uCustomActions.h"

#include "platform/script/ScriptEngine.h"
#include "session/IDialogs.h"
#include "tests/support/TestEnv.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// Server settings in memory; a key in `failing` fails to read.
class MapSettings : public ServerSettings {
public:
    QMap<QString, QString> values;
    // While true, every GetConfig returns false and leaves value as it was, which makes
    // LoadScripts fail.
    bool failReads = false;
    int writes = 0;
    bool GetConfig(const QString& key, QString& value) override {
        if (failReads)
            return false;
        // A key never written reads as an empty string and still counts as a successful read.
        value = values.value(key);
        return true;
    }
    bool SetConfig(const QString& key, const QString& value) override {
        ++writes;
        values[key] = value;
        return true;
    }
};

// What the scripts of the run tests wrote through Note().
QStringList& Notes() {
    // A function-local static, so one list is shared by every test in the process; tests clear it
    // before checking it.
    static QStringList notes;
    return notes;
}

void InstallNote() {
    // The initializer of this static runs only on the first call, so the Note library is added
    // once however many tests call InstallNote.
    static const bool installed = [] {
        qev::script::Engine::addGlobalLibrary([](qev::script::Engine& engine) {
            // The handler appends its first argument as text to Notes() and returns an empty
            // value.
            engine.addFunction(QStringLiteral("procedure Note(text: string)"), {}, {},
                               [](qev::script::ValueList& args) {
                                   Notes().append(args.at(0).toString());
                                   return qev::script::Value();
                               });
        });
        return true;
    }();
    (void)installed;
}

class CustomActionsTest : public qevtest::Test {};

TEST_F(CustomActionsTest, StoredTextOfTheTable) {
    CustomActionTable table;
    // A new table already stores both action names, each with an empty script.
    EXPECT_EQ(table.ScriptsText(), QStringLiteral("newplate|VALUE||SCRIPT|newtask|VALUE|"));
    ASSERT_TRUE(table.SetScript(kNewPlateAction, QStringLiteral("a")));
    // Line breaks inside a script are stored exactly as given.
    ASSERT_TRUE(table.SetScript(kNewTaskAction, QStringLiteral("b;\r\nc")));
    EXPECT_EQ(table.ScriptsText(), QStringLiteral("newplate|VALUE|a|SCRIPT|newtask|VALUE|b;\r\nc"));
    // Action names match only in their exact letter case: "NewTask" is refused and "NEWTASK" reads
    // as an empty script.
    EXPECT_FALSE(table.SetScript(QStringLiteral("NewTask"), QStringLiteral("x")));
    EXPECT_EQ(table.GetScript(QStringLiteral("NEWTASK")), QString());
    EXPECT_EQ(table.GetScript(QStringLiteral("other")), QString());
}

TEST_F(CustomActionsTest, ReadingStoredTexts) {
    struct Case {
        const char* text;
        const char* newplate; // the table starts with "old" in both
        const char* newtask;
    } cases[] = {
        {"newplate|VALUE|p|SCRIPT|newtask|VALUE|t", "p", "t"},
        // An empty script keeps the one held.
        {"newplate|VALUE||SCRIPT|newtask|VALUE|t", "old", "t"},
        // A piece with a second "|VALUE|" has three parts: ignored.
        {"newplate|VALUE|a|VALUE|b|SCRIPT|newtask|VALUE|t", "old", "t"},
        // An unknown name and a different letter case are ignored.
        {"other|VALUE|x|SCRIPT|NEWTASK|VALUE|y", "old", "old"},
        // A trailing separator leaves no piece behind.
        {"newtask|VALUE|t|SCRIPT|", "old", "t"},
        {"", "old", "old"},
    };
    for (const auto& c : cases) {
        CustomActionTable table;
        // Both scripts start as "old", so each case shows whether its piece replaced a script or
        // left it alone.
        table.SetScript(kNewPlateAction, QStringLiteral("old"));
        table.SetScript(kNewTaskAction, QStringLiteral("old"));
        table.ApplyScriptsText(QString::fromUtf8(c.text));
        // Streaming c.text makes a failure name the case it came from.
        EXPECT_EQ(table.GetScript(kNewPlateAction), QString::fromUtf8(c.newplate)) << c.text;
        EXPECT_EQ(table.GetScript(kNewTaskAction), QString::fromUtf8(c.newtask)) << c.text;
    }
}

TEST_F(CustomActionsTest, ScriptsHoldingASeparatorAreRefused) {
    CustomActionTable table;
    table.SetScript(kNewTaskAction, QStringLiteral("kept"));
    // Each refusal must also leave the script held before ("kept") untouched.
    for (const char* script : {"a |VALUE| b", "a |SCRIPT| b"}) {
        EXPECT_TRUE(ScriptHasSeparator(QString::fromUtf8(script)));
        EXPECT_FALSE(table.SetScript(kNewTaskAction, QString::fromUtf8(script)));
        EXPECT_EQ(table.GetScript(kNewTaskAction), QStringLiteral("kept"));
    }
    // Other letter cases are no separator.
    EXPECT_TRUE(table.SetScript(kNewTaskAction, QStringLiteral("|value|")));
}

TEST_F(CustomActionsTest, LoadAndSaveThroughTheSetting) {
    MapSettings settings;
    CustomActionTable table;
    table.SetScript(kNewPlateAction, QStringLiteral("mine"));
    // SaveScripts writes the whole stored text under kScriptsSetting, with the empty newtask
    // script included.
    ASSERT_TRUE(table.SaveScripts(settings));
    EXPECT_EQ(settings.values.value(kScriptsSetting),
              QStringLiteral("newplate|VALUE|mine|SCRIPT|newtask|VALUE|"));

    CustomActionTable other;
    // The saved text has an empty newtask script, which keeps the "held" script already in the
    // table.
    other.SetScript(kNewTaskAction, QStringLiteral("held"));
    ASSERT_TRUE(other.LoadScripts(settings));
    EXPECT_EQ(other.GetScript(kNewPlateAction), QStringLiteral("mine"));
    EXPECT_EQ(other.GetScript(kNewTaskAction), QStringLiteral("held"));

    // With every read failing, LoadScripts returns false and the table keeps what it held.
    settings.failReads = true;
    CustomActionTable failed;
    failed.SetScript(kNewPlateAction, QStringLiteral("held"));
    EXPECT_FALSE(failed.LoadScripts(settings));
    EXPECT_EQ(failed.GetScript(kNewPlateAction), QStringLiteral("held"));
}

TEST_F(CustomActionsTest, RunningTheActions) {
    // Note must be registered before a script calls it, and Notes() is cleared because it outlives
    // each test.
    InstallNote();
    Notes().clear();
    ScopedScriptedDialogs dialogs;
    CustomActionTable table;
    // No script: the built-in command runs.
    EXPECT_FALSE(RunNewTaskAction(QStringLiteral("1234ABC"), 7, table));
    // False here means the table held no script for the action.
    EXPECT_FALSE(RunNewPlateAction(table));

    table.SetScript(kNewTaskAction, QStringLiteral("begin Note(SELECTED_PLATE + '/' + "
                                                   "IntToStr(SELECTED_DESTINATION + 1)); end."));
    table.SetScript(kNewPlateAction, QStringLiteral("begin Note('plate'); end."));
    // The script sees the plate as SELECTED_PLATE and 7 as SELECTED_DESTINATION, so 7 + 1 gives
    // the note "1234ABC/8".
    EXPECT_TRUE(RunNewTaskAction(QStringLiteral("1234ABC"), 7, table));
    EXPECT_TRUE(RunNewPlateAction(table));
    EXPECT_EQ(Notes(), QStringList({QStringLiteral("1234ABC/8"), QStringLiteral("plate")}));
    // Scripts that compile and run show no dialog at all.
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(CustomActionsTest, ScriptErrorsAreShown) {
    ScopedScriptedDialogs dialogs;
    CustomActionTable table;
    // This script fails to compile; the next fails at run time dividing by zero. Both runs still
    // return true, since a script was present.
    table.SetScript(kNewPlateAction, QStringLiteral("begin\n  x := ; end."));
    EXPECT_TRUE(RunNewPlateAction(table));
    table.SetScript(kNewPlateAction,
                    QStringLiteral("var a: integer; begin a := 0; a := 1 div a; end."));
    EXPECT_TRUE(RunNewPlateAction(table));
    // Each failing run shows exactly one box.
    ASSERT_EQ(dialogs.calls.size(), 2u);
    for (const auto& call : dialogs.calls) {
        EXPECT_EQ(call.caption, QStringLiteral("Error"));
        EXPECT_TRUE(call.text.startsWith(QStringLiteral("Error:\r\r"))) << call.text.toStdString();
        EXPECT_TRUE(call.text.contains(QStringLiteral(" en línea "))) << call.text.toStdString();
    }
    EXPECT_TRUE(dialogs.calls[0].text.endsWith(QStringLiteral(" en línea 2:3")))
        << dialogs.calls[0].text.toStdString();
    // A script that compiles gives an empty error text.
    EXPECT_EQ(CompileScriptError(QStringLiteral("begin end.")), QString());
}

} // namespace
