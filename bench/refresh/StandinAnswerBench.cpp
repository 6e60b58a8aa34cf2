// The stand-in's answer to the last positions' search for a large fleet,
// without HTTP: the answer's text, then its gzip at the answering level.
// Reports min/median/max of the iterations for each fleet size.
//
//   bench_standin_answer [--vehicles=N] [--iterations=K]
//   (without --vehicles: 10,000 and 50,000 vehicles; 5 iterations)

#include "bench/BenchTools.h"
#include "bench/StandinAnswerTiming.h"
#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"
#include "webservice/WebServiceGPS.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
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
    bench::AnswerTimes t;
    if (!bench::timeStandinAnswers(server, body, action, iterations, t))
        return false;
    const Spread answer = spread(t.answers), cpu = spread(t.cpus), zip = spread(t.zips);
    std::printf("%d vehicles: answer min/median/max %.1f/%.1f/%.1f ms (answering thread's CPU "
                "median %.1f ms, %.2f us a vehicle), %zu bytes; gzip level %d %.1f/%.1f/%.1f ms, "
                "%zu bytes\n",
                vehicles, answer.min, answer.median, answer.max, cpu.median,
                cpu.median * 1e3 / std::max(1, vehicles), t.bytes, standin::kAnswerGzipLevel,
                zip.min, zip.median, zip.max, t.zipped);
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
