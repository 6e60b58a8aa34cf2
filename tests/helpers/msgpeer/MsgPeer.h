#pragma once
// The test side of qevtest-msgpeer: starting it, reading what it received,
// ending it. Every wait is bounded.

#include "platform/WinMessages.h"
#include "tests/support/PollUntil.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <memory>

namespace msgpeer {

// The message that ends a peer window.
inline constexpr quint32 kQuit = WM_USER + 999;

// A peer window process; killed when the object goes.
class PeerWindow {
public:
    // Starts "qevtest-msgpeer window" with the title, the class, a log file
    // and the extra arguments, and waits until the window is registered.
    // handle() is 0 when it did not come up within the time-out.
    PeerWindow(const QString& executable, const QString& title, const QString& className,
               const QString& logFile, const QStringList& extra = {}, int timeoutMs = 15000)
        : log_(logFile) {
        process_.setProgram(executable);
        process_.setArguments(
            QStringList{"window", "--title", title, "--class", className, "--log", logFile} +
            extra);
        process_.start();
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            if (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (line.startsWith("ready "))
                    handle_ = qev::WindowHandle(line.mid(6).toInt());
                break;
            }
            process_.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        }
    }
    ~PeerWindow() { kill(); }
    PeerWindow(const PeerWindow&) = delete;
    PeerWindow& operator=(const PeerWindow&) = delete;

    qev::WindowHandle handle() const { return handle_; }

    // Ends the process at once, as a crash would.
    void kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    // Waits for the process to end by itself.
    bool waitForExit(int timeoutMs) { return process_.waitForFinished(timeoutMs); }

    // The lines of the log, as they are now.
    QList<QByteArray> lines() const {
        QFile file(log_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> result = file.readAll().split('\n');
        result.removeAll(QByteArray());
        return result;
    }
    // Waits until the log holds at least count lines; the lines then.
    QList<QByteArray> waitForLines(int count, int timeoutMs = 10000) const {
        QList<QByteArray> result;
        qevtest::pollUntil(
            [&] {
                result = lines();
                return result.size() >= count;
            },
            timeoutMs);
        return result;
    }

private:
    QString log_;
    QProcess process_;
    qev::WindowHandle handle_ = 0;
};

// Runs a one-shot peer command; its output without the line end, or
// "failed" when it did not end well within the time-out.
inline QByteArray run(const QString& executable, const QStringList& args, int timeoutMs = 15000) {
    QProcess process;
    process.start(executable, args);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(5000);
        return "failed";
    }
    return process.readAllStandardOutput().trimmed();
}

} // namespace msgpeer
