#pragma once
// The script engine: compiles a program in the report designs' Pascal dialect
// to typed nodes over resolved storage slots and runs it. One engine holds one
// program; the host declares functions, variables, types and classes on it,
// compiles, runs the main block and calls the program's routines by name.

#include "platform/script/ScriptObjects.h"
#include "platform/script/ScriptValue.h"

#include <QDateTime>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qev::script {

namespace detail {
struct Impl;
}

// Message boxes the scripts open (ShowMessage, MessageDlg). The program wires
// them to its own boxes; without one, ShowMessage shows nothing and MessageDlg
// answers mrCancel.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void showMessage(const QString& text) = 0;
    // type: mtWarning 0, mtError 1, mtInformation 2, mtConfirmation 3, mtCustom 4;
    // buttons: bit n set for the button of ordinal n (mbYes 0, mbNo 1, mbOK 2,
    // mbCancel 3, mbAbort 4, mbRetry 5, mbIgnore 6, ...). Answers mrOk 1,
    // mrCancel 2, mrYes 6, mrNo 7, ...
    virtual int messageDlg(const QString& text, int type, unsigned buttons) = 0;
};

// Where Date, Time and Now come from.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

struct FunctionInfo {
    QString name;
    QString declaration;
    QString category;
    QString description;
};

struct ErrorInfo {
    QString message;
    int line = 0;
    int column = 0;
    bool fatal = false; // the run's budget ran out (or it was stopped): not caught by the script
    QString position() const {
        return QString::number(line) + QLatin1Char(':') + QString::number(column);
    }
};

class Engine {
public:
    // Receives a declared function's name in upper case with its arguments.
    using UserFunction = std::function<Value(const QString& upperName, const ValueList& args)>;
    // Answers a report variable (<Name>, <Dataset."Field">); nullopt: unknown.
    using GetValue = std::function<std::optional<Value>(const QString& name)>;
    using Native = std::function<Value(ValueList& args)>;

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Libraries added to every engine created afterwards (the common script
    // functions and classes of the program register themselves here).
    static void addGlobalLibrary(std::function<void(Engine&)> library);

    // ---- host interface
    void setDialogs(Dialogs* dialogs); // not owned
    void setClock(Clock* clock);       // not owned; the system clock when null
    Dialogs* dialogs() const;
    QDateTime now() const;
    void setUserFunctionHandler(UserFunction handler);
    void setGetValueHandler(GetValue handler);

    // Declares a function from its Pascal header, e.g.
    // "function userHasPrivilege(aPrivilege: UserPrivilege): boolean". Without
    // a handler, calls go to the user-function handler. False when the
    // declaration does not parse (error() tells why).
    bool addFunction(const QString& declaration, const QString& category = QString(),
                     const QString& description = QString(), Native handler = {});
    QList<FunctionInfo> functions() const;

    bool addType(const QString& name,
                 const QString& typeText); // "string", "array of Route", "set of TEnum"
    bool addEnum(const QString& name, const QString& identifiers); // "a, b, c"
    bool addConstant(const QString& name, const QString& typeName, const Value& value);
    bool addVariable(const QString& name, const QString& typeName, const Value& value);
    void setVariable(const QString& name, const Value& value);
    Value variable(const QString& name) const; // a host variable or a global of the program
    void addClass(DescriptionPtr description);
    void addObject(const QString& name, const Value& object); // a global object, such as Screen
    void addEventType(const QString& name, const QString& parameters);
    QString eventTypeParameters(const QString& name) const;

    // Object handles: the value a script sees for a host object.
    Value objectValue(QObject* object);
    Value objectValue(void* object, DescriptionPtr description);

    // Runs `procedure` with (Sender, signal arguments...) each time the signal
    // (its name, as "clicked") is emitted; the arguments the procedure does not
    // declare are left out. An empty procedure name removes the binding.
    bool bindEvent(QObject* sender, const QString& signal, const QString& procedure);

    // A runaway script is stopped with an error after this many milliseconds
    // or loop steps and calls (0: no limit). Defaults: 10 seconds, no step limit.
    void setBudget(int64_t milliseconds, int64_t steps = 0);
    // Asked about every kWatchInterval while a script runs (the host repaints
    // its waiting window and learns of its cancel there); false stops the run
    // as the budget does, with an error try/except does not catch.
    static constexpr std::chrono::milliseconds kWatchInterval{100};
    void setWatch(std::function<bool()> goOn);
    // A script whose texts, arrays, lists and objects would hold more than
    // this many bytes is stopped with an error at the line that went past it
    // (0: no limit). Counted over the program's life, so what globals keep
    // between calls counts too. Default: kDefaultMemoryBudget.
    static constexpr int64_t kDefaultMemoryBudget = int64_t(512) << 20;
    void setMemoryBudget(int64_t bytes);

    // ---- program
    void setScript(const QString& text);
    QString script() const;
    // Compiles the script; the objects the previous program created and did
    // not free are freed. On failure error() holds message, line and column.
    bool compile();
    // Compiles when needed and runs the main block, the globals starting from
    // their declared values each time.
    bool run();
    bool hasRoutine(const QString& name) const;
    // Calls a routine of the program; missing arguments arrive as Null.
    std::optional<Value> call(const QString& name, const ValueList& args = {});
    const ErrorInfo& error() const; // the last compile or run error
    // Called with every error of a run started by an event binding.
    void setErrorHandler(std::function<void(const ErrorInfo&)> handler);

private:
    std::unique_ptr<detail::Impl> d_;
};

} // namespace qev::script
