// The stand-in's answer to the last positions' search for a large fleet,
// without HTTP: the answer's text, then its gzip at the answering level.
//
//   bench_standin_answer [--vehicles=N] [--iterations=K]   (defaults 10000, 10)

#include "bench/BenchTools.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/WebServiceGPS.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int vehicles = bench::argValue(argc, argv, "--vehicles", 10000);
    const int iterations = std::max(1, bench::argValue(argc, argv, "--iterations", 10));
    standin::Server server;
    const standin::DemoLogin login = standin::createDemoData(server.store(), vehicles);
    std::string userId;
    const std::string ticket =
        server.store().login(login.user, login.password, login.database, &userId, nullptr);
    WebServiceGPS::SearchLastPosition request;
    request.Ticket_ = QString::fromStdString(ticket);
    const std::string body = WebServiceGPS::makeRequestEnvelope(request);
    const std::string action = std::string(WebServiceGPS::kTargetNamespace) + "SearchLastPosition";
    // The answering thread's own CPU time: the figure that other load on
    // the machine disturbs least.
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    std::vector<double> answers, cpus, zips;
    std::size_t bytes = 0, zipped = 0;
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = cpuMs();
        const auto a = server.answerSoap(body, action);
        answers.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpus.push_back(cpuMs() - cpuStart);
        clock.restart();
        zipped = standin::gzipText(a.body, standin::kAnswerGzipLevel).size();
        zips.push_back(double(clock.nsecsElapsed()) / 1e6);
        bytes = a.body.size();
        if (a.status != 200) {
            std::fprintf(stderr, "status %d\n", a.status);
            return 1;
        }
    }
    std::sort(answers.begin(), answers.end());
    std::sort(zips.begin(), zips.end());
    std::sort(cpus.begin(), cpus.end());
    std::printf("%d vehicles: answer median %.1f ms (min %.1f; answering thread's CPU median "
                "%.1f ms), %zu bytes; gzip level %d median %.1f ms, %zu bytes\n",
                vehicles, answers[answers.size() / 2], answers.front(), cpus[cpus.size() / 2],
                bytes, standin::kAnswerGzipLevel, zips[zips.size() / 2], zipped);
    return 0;
}
