#pragma once
// What the benchmarks that run the main window share: settings folders of
// their own, and a session with the stand-in's demo fleet.

#include "session/uMyRegistry.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/uGPSWS.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/prctl.h>

namespace bench {

// Points the user folders (settings, cache, data, runtime) into home, for
// this process and the processes it starts.
inline void UseUserFoldersIn(const QTemporaryDir& home) {
    for (const char* var :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.path() + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
        qputenv(var, dir.toLocal8Bit());
    }
}

// Names the stand-in at address ("127.0.0.1:port") and serviceUrl as the
// server in the settings and logs the demo user in
// (qev::CurrentServiceSession().ticket()); false, with a message, on failure.
inline bool LogIn(const std::string& address, const std::string& serviceUrl,
                  const standin::DemoLogin& login) {
    WriteReg(RegValues::ServerIP, QString::fromStdString(address));
    qev::CurrentServiceSession().setAddress(QString::fromStdString(serviceUrl));
    QString userId;
    WebServiceGPS::ArrayOfUserPrivilege privileges;
    if (!TGPSWS().UserAuth(QString::fromStdString(login.user),
                           QString::fromStdString(login.password),
                           QString::fromStdString(login.database), userId, privileges)) {
        std::fprintf(stderr, "login failed\n");
        return false;
    }
    qev::CurrentServiceSession().setPrivileges(privileges);
    return true;
}

// Starts the stand-in in this process and logs in (LogIn).
inline bool StartAndLogIn(standin::Server& server, const standin::DemoLogin& login) {
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "stand-in: %s\n", error.c_str());
        return false;
    }
    return LogIn(server.address(), server.serviceUrl(), login);
}

// The stand-in as a process of its own (qevtrak-standin, next to the
// benchmark) with a demo fleet that stays where it is, so that the memory
// and the work of the program are measured without the stand-in's. Ended
// as the object goes.
class StandinProcess {
public:
    // Starts it and waits until it serves; false, with a message, on failure.
    bool start(int vehicles) {
        process_.setProgram(QCoreApplication::applicationDirPath() +
                            QStringLiteral("/qevtrak-standin"));
        process_.setArguments(
            {QStringLiteral("--demo"), QString::number(vehicles), QStringLiteral("--still")});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // It ends with the benchmark, however the benchmark ends.
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start();
        // It tells where it serves, and the demo login, once its data are made.
        QByteArray out;
        while (process_.waitForReadyRead(600000)) {
            out += process_.readAllStandardOutput();
            for (const QByteArray& line : out.split('\n')) {
                const auto value = [&line](const char* name) {
                    return line.mid(qsizetype(std::strlen(name))).trimmed().toStdString();
                };
                if (line.startsWith("address: "))
                    address_ = value("address: ");
                else if (line.startsWith("service: "))
                    serviceUrl_ = value("service: ");
                else if (line.startsWith("user: "))
                    login_.user = value("user: ");
                else if (line.startsWith("password: "))
                    login_.password = value("password: ");
                else if (line.startsWith("database: "))
                    login_.database = value("database: ");
                else if (line.startsWith("lookup: "))
                    return !address_.empty() && !serviceUrl_.empty();
            }
        }
        std::fprintf(stderr, "stand-in process: did not start (%s)\n",
                     qPrintable(process_.errorString()));
        return false;
    }
    ~StandinProcess() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    qint64 pid() const { return process_.processId(); }
    const std::string& address() const { return address_; }
    const std::string& serviceUrl() const { return serviceUrl_; }
    const standin::DemoLogin& login() const { return login_; }

private:
    QProcess process_;
    std::string address_, serviceUrl_;
    standin::DemoLogin login_;
};

} // namespace bench
