// The stand-in's answer to a login (UserAuth), without HTTP: the password's
// Argon2id check at the cost the stand-in runs with (libsodium's interactive
// limits unless QEV_STANDIN_PASSWORD_COST says otherwise), then one upgrade
// of an older SHA-256 row.
//
//   bench_standin_login [--iterations=K]   (default 20)

#include "bench/BenchTools.h"
#include "standin/StandinServer.h"
#include "webservice/WebServiceGPS.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int iterations = std::max(1, bench::argValue(argc, argv, "--iterations", 20));
    standin::Server server;
    auto& store = server.store();
    store.addUser("admin", "admin", "demo", store.addGroup("Administradores", {1, 2, 3}));
    WebServiceGPS::UserAuth request;
    request.U = WebServiceGPS::User{};
    request.U->Name_ = QStringLiteral("admin");
    request.U->Password = QStringLiteral("admin");
    request.U->Database = QStringLiteral("demo");
    const std::string body = WebServiceGPS::makeRequestEnvelope(request);
    const std::string action = std::string(WebServiceGPS::kTargetNamespace) + "UserAuth";
    std::vector<double> logins;
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer clock;
        clock.start();
        const auto a = server.answerSoap(body, action);
        logins.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (a.status != 200 || a.body.find("<ErrorsCount>0</ErrorsCount>") == std::string::npos) {
            std::fprintf(stderr, "login refused: %s\n", a.body.c_str());
            return 1;
        }
    }
    std::sort(logins.begin(), logins.end());

    // A row of the older form: the login that upgrades it checks the old hash
    // and makes the new one.
    const std::string salt = "0123456789ABCDEF0123456789ABCDEF";
    const std::string old = "sha256$" + salt + "$" +
                            QCryptographicHash::hash(QByteArray::fromStdString(salt + "admin"),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .toStdString();
    store.db().prepare("UPDATE users SET password = ? WHERE name = 'admin'").with(old).run();
    QElapsedTimer clock;
    clock.start();
    const auto upgraded = server.answerSoap(body, action);
    const double upgradeMs = double(clock.nsecsElapsed()) / 1e6;
    if (upgraded.body.find("<ErrorsCount>0</ErrorsCount>") == std::string::npos)
        return 1;

    const auto cost = standin::Store::passwordCost();
    std::printf("login (opslimit %llu, memlimit %zu KiB), %d runs: min %.1f ms, median %.1f ms, "
                "max %.1f ms; login upgrading an older hash %.1f ms\n",
                cost.opsLimit, cost.memLimit / 1024, iterations, logins.front(),
                logins[logins.size() / 2], logins.back(), upgradeMs);
    return 0;
}
