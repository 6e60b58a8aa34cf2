#pragma once
// Starting another program and waiting for it, behind a small interface so
// that tests can stand in for the process.

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

namespace qev {

// How a started program ended.
struct ProcessOutcome {
    bool started = false; // false: the program could not be started at all
    int exitCode = 0;     // its exit code; 128 + the signal when a signal ended it
    bool crashed = false; // ended by a signal
    QString error;        // why it could not start, for the log
};

class IProcessRunner {
public:
    virtual ~IProcessRunner() = default;
    // Starts program with arguments (working folder and environment inherited)
    // and waits without limit for it to end.
    virtual ProcessOutcome runAndWait(const QString& program, const QStringList& arguments) = 0;
};

// Runs real processes.
class ProcessRunner : public IProcessRunner {
public:
    ProcessOutcome runAndWait(const QString& program, const QStringList& arguments) override;
};

// Starts nothing: records each call and answers with the first of `outcomes`
// (a normal end with exit code 0 when none is left).
class ScriptedProcessRunner : public IProcessRunner {
public:
    struct Call {
        QString program;
        QStringList arguments;
    };
    std::deque<ProcessOutcome> outcomes;
    std::vector<Call> calls;

    ProcessOutcome runAndWait(const QString& program, const QStringList& arguments) override;
};

// The runner in use; real processes until another is set.
IProcessRunner& currentProcessRunner();
// Makes runner current (not owned; nullptr puts the real one back) and
// returns the previous one.
IProcessRunner* setProcessRunner(IProcessRunner* runner);

// Splits a command line into program and arguments: blanks separate, double
// quotes group, and a tripled quote inside quotes is a literal quote.
QStringList splitCommandLine(const QString& commandLine);

} // namespace qev
