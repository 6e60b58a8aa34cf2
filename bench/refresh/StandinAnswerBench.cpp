// The stand-in's answer to the last positions' search for a large fleet,
// without HTTP: the answer's text, then its gzip at the answering level.
// Reports min/median/max of the iterations for each fleet size.
//
//   bench_standin_answer [--vehicles=N] [--iterations=K]
//   (without --vehicles: 10,000 and 50,000 vehicles; 5 iterations)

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

namespace {

// "min/median/max" of the values.
struct Spread {
    double min, median, max;
};
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

bool measure(int vehicles, int iterations) {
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
            return false;
        }
    }
    const Spread answer = spread(answers), cpu = spread(cpus), zip = spread(zips);
    std::printf("%d vehicles: answer min/median/max %.1f/%.1f/%.1f ms (answering thread's CPU "
                "median %.1f ms, %.2f us a vehicle), %zu bytes; gzip level %d %.1f/%.1f/%.1f ms, "
                "%zu bytes\n",
                vehicles, answer.min, answer.median, answer.max, cpu.median,
                cpu.median * 1e3 / std::max(1, vehicles), bytes, standin::kAnswerGzipLevel, zip.min,
                zip.median, zip.max, zipped);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int vehicles = bench::argValue(argc, argv, "--vehicles", 0);
    const int iterations = std::max(1, bench::argValue(argc, argv, "--iterations", 5));
    for (const int n : vehicles > 0 ? std::vector<int>{vehicles} : std::vector<int>{10000, 50000})
        if (!measure(n, iterations))
            return 1;
    return 0;
}
