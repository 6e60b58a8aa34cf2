#pragma once
// Custom actions: two scripts kept in the server setting "SCRIPTS" that, when
// filled, replace a built-in command: "newplate" the vehicle list's new
// vehicle dialog, "newtask" the new task for the selected place. The table
// lives for the whole run; the main window loads it with its initial data and
// the custom-actions editor loads and saves it.
//
// Callers run an action with RunNewPlateAction / RunNewTaskAction: true means
// the action's script took the command's place (the built-in command must not
// run then), false means no script is set and the built-in command runs.

#include "platform/script/ScriptValue.h"

#include <QString>
#include <vector>

inline const QString kNewPlateAction = QStringLiteral("newplate");
inline const QString kNewTaskAction = QStringLiteral("newtask");
// The server setting holding every action's script.
inline const QString kScriptsSetting = QStringLiteral("SCRIPTS");
// Between entries, and between an entry's name and its script; matched
// exactly, letter case included. Nothing in a script is escaped, so a script
// holding either text could not be read back.
inline const QString kScriptSeparator = QStringLiteral("|SCRIPT|");
inline const QString kValueSeparator = QStringLiteral("|VALUE|");

// Where server settings are read and written. The real one calls the service
// (its retry box on failures); tests put a map in its place.
class ServerSettings {
public:
    virtual ~ServerSettings() = default;
    virtual bool GetConfig(const QString& key, QString& value) = 0;
    virtual bool SetConfig(const QString& key, const QString& value) = 0;
    // TGPSWS's GetConfig and SetConfig, one wrapper per call.
    static ServerSettings& service();
};

struct CustomAction {
    QString name;
    QString caption;
    QString script;
};

class CustomActionTable {
public:
    // "newplate" ("Añadir matrícula") and "newtask" ("Añadir tarea"), in this
    // order, with empty scripts.
    CustomActionTable();

    const std::vector<CustomAction>& entries() const { return entries_; }
    // The script of that name (exact comparison); empty for an unknown name.
    QString GetScript(const QString& name) const;
    // Stores the script under that name. Nothing is stored (false) for an
    // unknown name or for a script holding a separator.
    bool SetScript(const QString& name, const QString& script);

    // Every entry, in table order: name, "|VALUE|", script, joined by
    // "|SCRIPT|"; an empty script leaves the name and "|VALUE|" alone.
    QString ScriptsText() const;
    // Takes the scripts of a stored text: each piece between "|SCRIPT|" that
    // splits at "|VALUE|" into exactly a known name and a non-empty script
    // replaces that entry's script; anything else is ignored.
    void ApplyScriptsText(const QString& text);

    // Reads "SCRIPTS"; a failed read or an empty text keeps the scripts held.
    bool LoadScripts(ServerSettings& settings = ServerSettings::service());
    // Writes the whole table to "SCRIPTS"; the service's answer.
    bool SaveScripts(ServerSettings& settings = ServerSettings::service()) const;

private:
    std::vector<CustomAction> entries_;
};

// The program's table.
CustomActionTable& CustomActions();

// The custom-actions editor's work: the list of actions, the one being
// edited and saving its text.
class CustomActionsEditor {
public:
    explicit CustomActionsEditor(CustomActionTable& table = CustomActions(),
                                 ServerSettings& settings = ServerSettings::service());
    // Reads the table again from the server and answers the captions in
    // table order; no action is current afterwards.
    QStringList LoadActionList();
    const std::vector<CustomAction>& entries() const { return table_.entries(); }
    // The name of the action being edited; empty when none is.
    const QString& current() const { return current_; }
    // Makes the entry at index current and answers its script.
    QString choose(int index);
    // Stores text as the current action's script (with no current action the
    // text is dropped) and writes the table; the caller then loads the list
    // again. A text holding
    // a separator is refused: false, nothing written.
    bool SaveCurrentAction(const QString& text);

private:
    CustomActionTable& table_;
    ServerSettings& settings_;
    QString current_;
};

// Whether a script holds one of the separators (and so cannot be stored).
bool ScriptHasSeparator(const QString& script);
// The text shown when a script is refused for holding a separator.
QString SeparatorRefusedText();

// A variable the script of an action receives.
struct ActionVariable {
    QString name;
    QString type; // "string", "integer"
    qev::script::Value value;
};

// Compiles a script with the program's script functions and classes: empty
// when it compiles, otherwise "Error:\r\r<message> en línea <line:column>".
QString CompileScriptError(const QString& script);

// Runs the named action's script, when it has one, with the variables given:
// compiled, run and freed. A compilation or run error is shown to the user in
// a box titled "Error". True when the action has a script (the built-in
// command is then not run, whether the script succeeded or not).
bool RunCustomAction(const QString& name, const std::vector<ActionVariable>& variables,
                     const CustomActionTable& table = CustomActions());
// "newplate", with no variable.
bool RunNewPlateAction(const CustomActionTable& table = CustomActions());
// "newtask" with SELECTED_PLATE (string) and SELECTED_DESTINATION (integer).
bool RunNewTaskAction(const QString& selectedPlate, int selectedDestination,
                      const CustomActionTable& table = CustomActions());
