#pragma once
// A report: its design (the object tree), what the host gives it (datasets by
// name, declared script functions answered by one callback, variables) and
// its running state (the script engine, the prepared pages).
//
// Script binding: every named object of the design is a global of the script,
// with its published properties (dotted ones excepted); the report itself is
// also "Report". Events name a script procedure, called with the object as
// Sender. In texts and scripts, <Name> asks for a value: a dataset field
// (<Dataset."Field">), a system value (Page, Page#, TotalPages, TotalPages#,
// Line, Line#, Date, Time), a design variable (TfrxVariable: its expression),
// a variable set with setVariable, and last the host's get-value callback.
//
// Errors of the script while it runs events are reported through the error
// handler with the object, the event and the line; they never end the program.
// A runaway script is stopped by the engine's budget.

#include "ReportData.h"
#include "ReportObject.h"
#include "ReportPages.h"

#include "platform/script/ScriptEngine.h"

#include <functional>
#include <memory>

namespace qev::report {

class Report;

// Shows a dialog page modally while the report prepares, and for a script's
// ShowModal. The engine has no windows of its own: the real runner,
// ModalDialogRunner of the report's widgets (ReportDialogs.h), builds the
// page's widgets; a test one answers at once. Answers the modal result.
class DialogRunner {
public:
    virtual ~DialogRunner() = default;
    virtual int showModal(Report& report, ReportObject& dialogPage) = 0;
};

// The failure a script that does not compile reports: its line, its column
// and the compiler's message, in Spanish.
QString scriptCompileFailure(const script::ErrorInfo& error);

class Report {
public:
    Report(); // an empty design: a report with no pages
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // The report that holds the object, if any (scripts reach it this way).
    static Report* of(const ReportObject* object);

    // ---- design
    ReportObject& root() const;
    // Reads a design text; on failure the report keeps the design it had and
    // error holds the reason. Reading never runs the script.
    bool load(const QString& designText, QString* error = nullptr);
    QString save() const;
    void clear(); // back to an empty design
    // Replaces the design by a copy (the designer's undo).
    void setDesign(std::unique_ptr<ReportObject> root);

    // ---- what the host gives
    void addDataSet(const QString& name, DataSet* dataSet); // not owned
    void removeDataSet(const QString& name);
    DataSet* dataSet(const QString& name) const; // any case
    QStringList dataSetNames() const;
    // Declares a script function answered by the user-function handler, which
    // receives its name in upper case.
    void declareFunction(const QString& declaration, const QString& category = QString(),
                         const QString& description = QString());
    QList<script::FunctionInfo> declaredFunctions() const;
    // Every function a script of this report may call, with its category and
    // description (the designer's function list): the declared ones, the
    // program's and the engine's own.
    QList<script::FunctionInfo> availableFunctions() const;
    void setUserFunctionHandler(script::Engine::UserFunction handler);
    void setGetValueHandler(script::Engine::GetValue handler);
    void setVariable(const QString& name, const QVariant& value);
    // Further set-up of each new engine (the program's own classes, objects).
    void setEngineSetup(std::function<void(script::Engine&)> setup);
    void setErrorHandler(std::function<void(const QString& message)> handler);
    const std::function<void(const QString& message)>& errorHandler() const;
    void setDialogRunner(DialogRunner* runner); // not owned; none: dialog pages are passed over
    void setScriptBudget(int64_t milliseconds);

    // ---- running
    // Compiles the script with the design's objects and expressions, and runs
    // its main block. False with error() when either fails.
    bool prepareScript();
    // Compiles a script text with the host's declarations, without running it
    // (the designer's check). The error carries the line.
    bool checkScript(const QString& text, script::ErrorInfo* error) const;
    script::Engine* engine() const; // after prepareScript
    // Runs the procedure named by the object's event property, the object as
    // Sender followed by extra arguments. True when nothing failed (also when
    // no procedure is named). The failure's message goes to `failure` when
    // given, else to the error handler.
    bool runEvent(ReportObject& object, const QString& event, const script::ValueList& extra = {},
                  QString* failure = nullptr);
    // The whole run: script, dialog pages in order (a result other than mrOk
    // stops it), then the report pages over the data.
    bool prepare();
    // The last prepare (or prepareScript) was stopped by the user: at a dialog
    // page, or by the progress handler's answer.
    bool cancelled() const;
    const QString& error() const;
    const std::vector<PreparedPage>& preparedPages() const;
    // Told the number of pages finished; false stops.
    void setProgressHandler(std::function<bool(int pages)> handler);
    const std::function<bool(int pages)>& progressHandler() const;

    // The value of a <Name> (see above); nullopt when nothing answers.
    std::optional<script::Value> valueOf(const QString& name);
    // Expressions of texts: registered before prepareScript (those that need
    // the script are compiled with it), evaluated after.
    int addExpression(const QString& expression);
    std::optional<script::Value> evaluate(int expression, QString* error = nullptr);

    // ---- for the preparing engine
    struct SystemValues {
        int page = 0;
        int totalPages = 0;
        int line = 0;
    };
    SystemValues& system();
    void setAggregate(int id, const script::Value& value);
    int newAggregateId();
    void reportError(const QString& message); // to the error handler
    void fail(const QString& message);        // the first failure is error()
    void markCancelled();
    bool reportProgress(int pages); // false: stop
    // Asked often while the report prepares and while its script runs: gives
    // the progress handler a turn about every tenth of a second (the waiting
    // window is painted, its cancel seen). False once the user stopped the
    // run, which is then cancelled().
    bool keepGoing();
    // Shows a dialog page through the dialog runner; -1 without one.
    int showDialogPage(ReportObject& page);
    std::vector<PreparedPage>& pagesForWriting();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Gives the report a progress handler for as long as it lives: the handler
// goes with it however the scope that holds it ends, so a handler that
// reaches a waiting window of that scope never outlives the window.
class ProgressHandlerScope {
public:
    ProgressHandlerScope(Report& report, std::function<bool(int pages)> handler) : report_(report) {
        report_.setProgressHandler(std::move(handler));
    }
    ~ProgressHandlerScope() { report_.setProgressHandler({}); }
    ProgressHandlerScope(const ProgressHandlerScope&) = delete;
    ProgressHandlerScope& operator=(const ProgressHandlerScope&) = delete;

private:
    Report& report_;
};

} // namespace qev::report
