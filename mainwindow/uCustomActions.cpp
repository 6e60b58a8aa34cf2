/*
 * Holds the custom actions' scripts, stores them as one text in a server setting, and compiles and
 * runs them with the script engine. CustomActionTable keeps the entries. ScriptsText and
 * ApplyScriptsText turn the entries into and out of the joined text, and LoadScripts and
 * SaveScripts move that text through a ServerSettings. CustomActionsEditor wraps a table and a
 * settings object and remembers the name picked with choose, so that SaveCurrentAction can store
 * into it. RunCustomAction builds a fresh engine for each call, so no variables or compiled state
 * carry over between runs.
 */
#include "mainwindow/uCustomActions.h"

#include "platform/script/ScriptEngine.h"
#include "session/IDialogs.h"
#include "webservice/uGPSWS.h"
#include "webservice/uTypeConv.h"

#include <QStringList>

namespace {

// The real settings source: each call constructs a TGPSWS, forwards to its method of the same name
// and passes the result straight back.
class ServiceSettings : public ServerSettings {
public:
    bool GetConfig(const QString& key, QString& value) override {
        return TGPSWS().GetConfig(key, value);
    }
    bool SetConfig(const QString& key, const QString& value) override {
        return TGPSWS().SetConfig(key, value);
    }
};

// Builds the error text from the engine's message and its position, for both compile and run
// errors.
QString EngineErrorText(const qev::script::ErrorInfo& error) {
    return QStringLiteral("Error:\r\r") + error.message + QStringLiteral(" en línea ") +
           error.position();
}

} // namespace

ServerSettings& ServerSettings::service() {
    // A function-local static, built on first use and shared by every default argument that names
    // service().
    static ServiceSettings settings;
    return settings;
}

CustomActionTable::CustomActionTable()
    : entries_{{kNewPlateAction, QStringLiteral("Añadir matrícula"), QString()},
               {kNewTaskAction, QStringLiteral("Añadir tarea"), QString()}} {}

QString CustomActionTable::GetScript(const QString& name) const {
    for (const auto& entry : entries_)
        if (entry.name == name)
            return entry.script;
    return QString();
}

bool CustomActionTable::SetScript(const QString& name, const QString& script) {
    // This check comes before the name lookup, so a script with a separator is refused even for a
    // known name. That keeps ScriptsText splittable back into the same entries.
    if (ScriptHasSeparator(script))
        return false;
    for (auto& entry : entries_)
        if (entry.name == name) {
            entry.script = script;
            return true;
        }
    return false;
}

QString CustomActionTable::ScriptsText() const {
    QStringList pieces;
    for (const auto& entry : entries_)
        pieces.append(entry.name + kValueSeparator + entry.script);
    return pieces.join(kScriptSeparator);
}

void CustomActionTable::ApplyScriptsText(const QString& text) {
    for (const auto& piece : qev::SplitToArrayOfString(text, kScriptSeparator)) {
        const auto parts = qev::SplitToArrayOfString(piece, kValueSeparator);
        // An entry with an empty script splits into its name alone: the
        // script held is kept.
        if (parts.size() == 2)
            SetScript(parts[0], parts[1]);
    }
}

bool CustomActionTable::LoadScripts(ServerSettings& settings) {
    QString text;
    if (!settings.GetConfig(kScriptsSetting, text))
        return false;
    ApplyScriptsText(text);
    return true;
}

bool CustomActionTable::SaveScripts(ServerSettings& settings) const {
    return settings.SetConfig(kScriptsSetting, ScriptsText());
}

CustomActionsEditor::CustomActionsEditor(CustomActionTable& table, ServerSettings& settings)
    : table_(table), settings_(settings) {}

QStringList CustomActionsEditor::LoadActionList() {
    // Once this is cleared, a SaveCurrentAction made before the next choose stores nothing and
    // only writes the table.
    current_.clear();
    table_.LoadScripts(settings_);
    QStringList captions;
    // A caption already in the list is not added a second time.
    for (const auto& entry : table_.entries())
        if (!captions.contains(entry.caption))
            captions.append(entry.caption);
    return captions;
}

QString CustomActionsEditor::choose(int index) {
    const auto& entries = table_.entries();
    // An index out of range leaves the current name as it was and answers an empty script.
    if (index < 0 || index >= int(entries.size()))
        return QString();
    current_ = entries[size_t(index)].name;
    return entries[size_t(index)].script;
}

bool CustomActionsEditor::SaveCurrentAction(const QString& text) {
    // With no current action the store step is skipped but the table is still written. The answer
    // reflects only the store step, not the server write.
    if (!current_.isEmpty() && !table_.SetScript(current_, text))
        return false;
    table_.SaveScripts(settings_);
    return true;
}

CustomActionTable& CustomActions() {
    // The one table for the whole run, made on first use.
    static CustomActionTable table;
    return table;
}

bool ScriptHasSeparator(const QString& script) {
    return script.contains(kScriptSeparator) || script.contains(kValueSeparator);
}

QString SeparatorRefusedText() {
    return QStringLiteral("El código no puede contener los textos \"") + kScriptSeparator +
           QStringLiteral("\" ni \"") + kValueSeparator +
           QStringLiteral("\", que separan las acciones al guardarlas.");
}

QString CompileScriptError(const QString& script) {
    qev::script::Engine engine;
    engine.setScript(script);
    if (engine.compile())
        return QString();
    return EngineErrorText(engine.error());
}

bool RunCustomAction(const QString& name, const std::vector<ActionVariable>& variables,
                     const CustomActionTable& table) {
    const QString script = table.GetScript(name);
    // An empty script counts as no action, so the caller runs its built-in command.
    if (script.isEmpty())
        return false;
    qev::script::Engine engine;
    // Variables are added before the script is set and compiled.
    for (const auto& variable : variables)
        engine.addVariable(variable.name, variable.type, variable.value);
    engine.setScript(script);
    // The script runs only after a successful compile. Either failure shows the engine's error,
    // and true is still returned.
    if (!engine.compile() || !engine.run())
        MyMessageBox(EngineErrorText(engine.error()), QStringLiteral("Error"), MB_OK);
    return true;
}

bool RunNewPlateAction(const CustomActionTable& table) {
    return RunCustomAction(kNewPlateAction, {}, table);
}

bool RunNewTaskAction(const QString& selectedPlate, int selectedDestination,
                      const CustomActionTable& table) {
    return RunCustomAction(kNewTaskAction,
                           {{QStringLiteral("SELECTED_PLATE"), QStringLiteral("string"),
                             qev::script::Value(selectedPlate)},
                            {QStringLiteral("SELECTED_DESTINATION"), QStringLiteral("integer"),
                             qev::script::Value(selectedDestination)}},
                           table);
}
