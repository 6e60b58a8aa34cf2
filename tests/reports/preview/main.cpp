// Shows the task or the place dialog with the stand-in's demo designs, or the
// reports window over its demo reports, for looking at them on a screen:
// starts the stand-in with its demo data, logs in, opens the dialog on a
// sample task or place and prints the result, or opens the reports window
// with the fleet's plates.
//
//   reports_dialog_preview task|place|reports [design.frf ...]
//
// With reports, each design file given becomes one more definition, titled
// after the file, with the query of the .sql file beside it.

#include "reports/vDestination.h"
#include "reports/vReports.h"
#include "reports/vRoute.h"
#include "session/dTranslate.h"
#include "session/myMessageBoxes.h"
#include "session/uMyRegistry.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/ServiceSession.h"
#include "webservice/uGPSWS.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QApplication app(argc, argv);
    qev::OwnedServiceSession session; // the calls' session, for the program's life
    UseQtDialogs();
    CreateDmTranslate(); // Spanish throughout, as the program starts
    const QByteArray what = argc > 1 ? QByteArray(argv[1]) : QByteArray("task");
    const bool place = what == "place";

    standin::Server server;
    const standin::DemoLogin login =
        standin::createDemoData(server.store(), what == "reports" ? 6 : 3);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "stand-in: %s\n", error.c_str());
        return 1;
    }
    qev::CurrentServiceSession().setAddress(QString::fromStdString(server.serviceUrl()));
    QString userId;
    WebServiceGPS::ArrayOfUserPrivilege privileges;
    if (!TGPSWS().UserAuth(QString::fromStdString(login.user),
                           QString::fromStdString(login.password),
                           QString::fromStdString(login.database), userId, privileges))
        return 1;
    qev::CurrentServiceSession().setPrivileges(privileges);

    if (what == "reports") {
        // The design files given, as further definitions; their ids list
        // them after the demo's.
        for (int i = 2; i < argc; ++i) {
            const QString design = QString::fromLocal8Bit(argv[i]);
            QFile frf(design),
                sql(design.left(design.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".sql"));
            if (!frf.open(QIODevice::ReadOnly) || !sql.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s or its .sql\n", argv[i]);
                return 1;
            }
            const std::string name = QFileInfo(design).completeBaseName().toStdString();
            server.store()
                .db()
                .prepare("INSERT INTO reports(id, name, description, sql, frf, version) "
                         "VALUES(?, ?, '', ?, ?, 1)")
                .with("ZZ" + name, name, sql.readAll().toStdString(), frf.readAll().toStdString())
                .run();
        }
        QStringList plates;
        auto st = server.store().db().prepare("SELECT plate FROM vehicles ORDER BY plate");
        while (st.step())
            plates.append(QString::fromStdString(st.text(0)));
        qev::reports::ShowReportsWindow(nullptr, plates);
        return 0;
    }

    WebServiceGPS::Destination warehouse;
    warehouse.Id = 1;
    warehouse.Description = QStringLiteral("Almacén Vallecas");
    warehouse.Clasification = QStringLiteral("Cliente");
    warehouse.Observation = QStringLiteral("Muelle 3, entrada por la calle de atrás.");
    warehouse.Latitude = 40.3917f;
    warehouse.Longitude = -3.6603f;
    int result = 0;
    if (place) {
        result = qev::reports::ShowPlaceDialog(nullptr, &warehouse, true);
    } else {
        WebServiceGPS::Route task;
        task.Id = QStringLiteral("T-0001");
        task.Plate = QStringLiteral("1234BCD");
        task.Description = QStringLiteral("Recoger 12 palés de bebidas.");
        task.destination_ = warehouse;
        result = qev::reports::ShowTaskDialog(
            nullptr, &task, {QStringLiteral("1234BCD"), QStringLiteral("5678FGH")},
            QStringLiteral("1234BCD"));
    }
    std::printf("result %d\n", result);
    return 0;
}
