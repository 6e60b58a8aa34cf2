// Shows the reports window over the stand-in's demo reports, for looking at
// it on a screen: starts the stand-in with its demo data, logs in and opens
// the window with the fleet's plates.
//
//   reports_window_preview

#include "reports/vReports.h"
#include "session/myMessageBoxes.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toUtf8());
    QApplication app(argc, argv);
    UseQtDialogs();

    standin::Server server;
    const standin::DemoLogin login = standin::createDemoData(server.store(), 6);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "stand-in: %s\n", error.c_str());
        return 1;
    }
    ServerURL = QString::fromStdString(server.serviceUrl());
    QString userId;
    if (!TGPSWS().UserAuth(QString::fromStdString(login.user),
                           QString::fromStdString(login.password),
                           QString::fromStdString(login.database), userId, UserPrivileges))
        return 1;
    QStringList plates;
    auto st = server.store().db().prepare("SELECT plate FROM vehicles ORDER BY plate");
    while (st.step())
        plates.append(QString::fromStdString(st.text(0)));
    qev::reports::ShowReportsWindow(nullptr, plates);
    return 0;
}
