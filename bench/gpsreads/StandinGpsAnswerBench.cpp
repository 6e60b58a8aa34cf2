// The stand-in's answer to a search of one vehicle's GPS reads, without HTTP:
// the answer's text, then its gzip at the answering level; then the whole
// exchange over HTTP on the loopback through the program's transport (answer,
// gzip, transfer, inflating). Reports min / median / max of the iterations
// and the answering thread's CPU time.
//
//   bench_standin_gps_answer [--reads=N] [--iterations=K]   (defaults 250000, 5)

#include "bench/BenchTools.h"
#include "bench/StandinAnswerTiming.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/SoapHttpTransport.h"
#include "webservice/WebServiceGPS.h"

#include <QElapsedTimer>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ws = WebServiceGPS;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int reads = std::max(1, bench::argValue(argc, argv, "--reads", 250000));
    const int iterations = std::max(1, bench::argValue(argc, argv, "--iterations", 5));

    standin::Server server;
    const standin::DemoLogin login = standin::createDemoData(server.store(), 1);
    const std::string plate = "BENCH01";
    server.store().addVehicle(plate, 359999999999999LL, "", "Banco de pruebas");
    // A read a second from 2026-01-01 00:00 UTC, each with an address and
    // every hundredth with engine readings, as a tracker sends them.
    constexpr qint64 kFirst = 1767225600000;
    standin::Database& db = server.store().db();
    db.transaction([&] {
        auto insert = db.prepare(
            "INSERT INTO gps_reads(plate, time, latitude, longitude, altitude, speed, course, "
            "distance, status, vehicle_status, address) VALUES(?, ?, ?, ?, 650, ?, 90, ?, 0, 1, "
            "'Calle Mayor')");
        auto metric = db.prepare("INSERT INTO gps_metrics(read_id, type, value) VALUES(?, 1, ?)");
        for (int i = 0; i < reads; ++i) {
            insert.reset();
            insert
                .with(plate, kFirst + qint64(i) * 1000, 40.0 + 0.8 * i / reads,
                      -4.2 + 1.0 * i / reads, double(i % 120), 0.02 * i)
                .run();
            if (i % 100 == 0) {
                metric.reset();
                metric.with(db.lastInsertId(), std::to_string(i % 7000)).run();
            }
        }
    });

    std::string userId;
    ws::SearchGPS request;
    request.Ticket_ = QString::fromStdString(
        server.store().login(login.user, login.password, login.database, &userId, nullptr));
    ws::SearchGPSFilter filter;
    filter.Plates.push_back(QString::fromStdString(plate));
    request.Filter = filter;
    const std::string body = ws::makeRequestEnvelope(request);
    const std::string action = std::string(ws::kTargetNamespace) + "SearchGPS";
    bench::AnswerTimes t;
    if (!bench::timeStandinAnswers(server, body, action, iterations, t, [](const std::string& a) {
            return a.find("<msgGps>") != std::string::npos;
        }))
        return 1;
    std::sort(t.cpus.begin(), t.cpus.end());
    const double cpu = t.cpus[t.cpus.size() / 2];
    std::printf("%d reads: answer min/median/max %s ms (answering thread's CPU median %.1f ms, "
                "%.2f us a read), %zu bytes; gzip level %d %s ms, %zu bytes\n",
                reads, bench::minMedianMax(t.answers, "%.1f").c_str(), cpu, cpu * 1e3 / reads,
                t.bytes, standin::kAnswerGzipLevel, bench::minMedianMax(t.zips, "%.1f").c_str(),
                t.zipped);

    // The same search over HTTP, as the program's transport makes it.
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "stand-in: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> exchanges, clientCpus;
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = bench::threadCpuMs();
        const ws::SoapHttpResult r = qev::SoapHttpTransport().post(
            QString::fromStdString(server.serviceUrl()), action, body);
        exchanges.push_back(double(clock.nsecsElapsed()) / 1e6);
        clientCpus.push_back(bench::threadCpuMs() - cpuStart);
        if (!r.reached || r.status != 200 || std::size_t(r.body.size()) != t.bytes) {
            std::fprintf(stderr, "over HTTP: status %d, %lld bytes: %s\n", r.status,
                         static_cast<long long>(r.body.size()), qPrintable(r.error));
            return 1;
        }
    }
    std::printf("over HTTP: %s ms (answer, gzip, transfer, inflating); the calling thread's CPU "
                "(receiving, inflating) %s ms\n",
                bench::minMedianMax(exchanges, "%.1f").c_str(),
                bench::minMedianMax(clientCpus, "%.1f").c_str());
    return 0;
}
