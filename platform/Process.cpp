#include "platform/Process.h"

#include <QProcess>

namespace qev {

namespace {
IProcessRunner* g_runner = nullptr;

IProcessRunner& RealRunner() {
    static ProcessRunner runner;
    return runner;
}
} // namespace

ProcessOutcome ProcessRunner::runAndWait(const QString& program, const QStringList& arguments) {
    ProcessOutcome outcome;
    if (program.isEmpty()) {
        outcome.error = QStringLiteral("no program given");
        return outcome;
    }
    QProcess process;
    // The child writes to the caller's output rather than into a pipe here
    // that nobody reads, and finds its input closed instead of waiting on ours.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) {
        outcome.error = process.errorString();
        return outcome;
    }
    process.closeWriteChannel();
    outcome.started = true;
    process.waitForFinished(-1);
    if (process.exitStatus() == QProcess::CrashExit) {
        outcome.crashed = true;
        // On a crash QProcess reports the signal that ended the program.
        outcome.exitCode = 128 + process.exitCode();
    } else {
        outcome.exitCode = process.exitCode();
    }
    return outcome;
}

ProcessOutcome ScriptedProcessRunner::runAndWait(const QString& program,
                                                 const QStringList& arguments) {
    calls.push_back({program, arguments});
    if (outcomes.empty())
        return ProcessOutcome{true, 0, false, {}};
    ProcessOutcome outcome = outcomes.front();
    outcomes.pop_front();
    return outcome;
}

IProcessRunner& currentProcessRunner() {
    return g_runner ? *g_runner : RealRunner();
}

IProcessRunner* setProcessRunner(IProcessRunner* runner) {
    IProcessRunner* previous = g_runner;
    g_runner = runner;
    return previous;
}

QStringList splitCommandLine(const QString& commandLine) {
    return QProcess::splitCommand(commandLine);
}

} // namespace qev
