/*
 * Splits the command line into a program and its arguments and runs it through the platform
 * process runner. An empty line or a failed start gives nullopt.
 */
#include "session/uExec.h"

#include "platform/Process.h"

std::optional<int> ExecAndWait(const QString& commandLine) {
    QStringList arguments = qev::splitCommandLine(commandLine);
    if (arguments.isEmpty())
        return std::nullopt;
    const QString program = arguments.takeFirst();
    const qev::ProcessOutcome outcome = qev::currentProcessRunner().runAndWait(program, arguments);
    if (!outcome.started)
        return std::nullopt;
    return outcome.exitCode;
}
