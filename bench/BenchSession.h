#pragma once
// What the benchmarks that run the main window share: settings folders of
// their own, and a session with the stand-in's demo fleet.

#include "session/uMyRegistry.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/uGPSWS.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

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

// Starts the stand-in, names it as the server in the settings and logs the
// demo user in (qev::CurrentServiceSession().ticket()); false, with a message, on failure.
inline bool StartAndLogIn(standin::Server& server, const standin::DemoLogin& login) {
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "stand-in: %s\n", error.c_str());
        return false;
    }
    WriteReg(RegValues::ServerIP, QString::fromStdString(server.address()));
    qev::CurrentServiceSession().setAddress(QString::fromStdString(server.serviceUrl()));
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

} // namespace bench
