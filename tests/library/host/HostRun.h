#pragma once
// Running qevtest-libhost, the plain C host program of libQevtrak.so, from a test.

#include "tests/support/TestEnv.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace libhost {

inline QString LibraryFile() {
    return qevtest::binaryDir() + QStringLiteral("/bin/libQevtrak.so");
}

struct HostRun {
    int exitCode = -1;
    bool finished = false;
    QStringList lines;
    QString errors;

    // The value after "name=" on the line that starts with it.
    QString value(const QString& name) const {
        for (const QString& line : lines)
            if (line.startsWith(name + u'='))
                return line.mid(name.size() + 1).section(u' ', 0, 0);
        return QStringLiteral("(missing)");
    }
};

// Runs the C host with the steps; the host inherits the test's settings,
// session folder and Qt platform.
inline HostRun RunHost(const QStringList& steps, int timeoutMs = 120000) {
    QProcess host;
    host.start(qevtest::executable(QStringLiteral("qevtest-libhost")),
               QStringList{LibraryFile()} + steps);
    HostRun run;
    if (!host.waitForStarted(10000))
        return run;
    run.finished = host.waitForFinished(timeoutMs);
    if (!run.finished) {
        host.kill();
        host.waitForFinished();
    }
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    run.lines = QString::fromUtf8(host.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(host.readAllStandardError());
    return run;
}

} // namespace libhost
