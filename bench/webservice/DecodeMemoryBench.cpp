// Memory while the program decodes a large last positions' answer: the peak
// resident memory that decoding adds, beside the answer's size. Each fleet
// size runs in a process of its own (the peak cannot be lowered again).
//
//   bench_decode_memory [--vehicles=N] [--compact] [--tree | --http]
//   (without --vehicles: 50,000 and 1,000,000 vehicles, each in a child process)
//
// The answer is as the stand-in writes it (about 890 bytes a vehicle: a read
// with its address and three engine readings), or with --compact about 220
// bytes a vehicle (a plate and a read with its coordinates). --tree reads it
// through pugixml's tree, the reading of unusual answers. --http serves it
// compressed over HTTP, as the stand-in does, and reads it as the program's
// calls do (the HTTP transport, then the decoding): the peak then holds the
// received answer as well. An answer with more
// items than the limit (maxAnswerItems) is refused: the peak then is what its
// reading took until it was refused.

#include "bench/BenchHttp.h"
#include "bench/BenchTools.h"
#include "standin/StandinServer.h"
#include "webservice/SoapHttpTransport.h"
#include "webservice/SoapXml.h"
#include "webservice/WebServiceGPS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace ws = WebServiceGPS;

namespace {

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t statusBytes(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(name);
    while (std::getline(status, line))
        if (line.compare(0, n, name) == 0 && line[n] == ':')
            return std::size_t(std::stoull(line.substr(n + 1))) * 1024;
    return 0;
}

// Lowers the peak resident memory to the present one.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string answerText(int vehicles, bool compact) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>"
                      "<SearchLastPositionResponse xmlns=\"http://tempuri.org/\">"
                      "<SearchLastPositionResult><ErrorsCount>0</ErrorsCount>"
                      "</SearchLastPositionResult><SearchResults>";
    out.reserve(std::size_t(vehicles) * (compact ? 200 : 900) + 1000);
    char plate[16];
    for (int v = 0; v < vehicles; ++v) {
        std::snprintf(plate, sizeof plate, "%07d", v);
        const std::string lat = std::to_string(40 + (v % 1000) * 1e-3).substr(0, 8);
        const std::string lon = std::to_string(-3 - (v % 777) * 1e-3).substr(0, 8);
        if (compact) {
            out += "<PlateTramaGPS><Plate>";
            out += plate;
            out += "</Plate><trama><msgGps><Timestamp>1773480417</Timestamp><Latitude>" + lat +
                   "</Latitude><Longitude>" + lon +
                   "</Longitude><dateGPS>2026-03-14T09:26:57.589Z</dateGPS></msgGps></trama>"
                   "</PlateTramaGPS>";
            continue;
        }
        out += "<PlateTramaGPS><Plate>";
        out += plate;
        out += "</Plate><trama><msgGps><Timestamp>1773480417</Timestamp><Latitude>" + lat +
               "</Latitude><Longitude>" + lon +
               "</Longitude><Altitude>650</Altitude><Speed>57.5</Speed><Course>271.25</Course>"
               "<Distance>9.583333</Distance><Status>0</Status>"
               "<dateGPS>2026-03-14T09:26:57.589Z</dateGPS><vehicleStatus>GPSVSStarted"
               "</vehicleStatus><Address>{\"display_name\":\"Calle de Alcalá, " +
               std::to_string(v % 500) +
               ", Madrid, Comunidad de Madrid, 28014, España\",\"address\":{\"road\":\"Calle de "
               "Alcalá\",\"house_number\":\"" +
               std::to_string(v % 500) +
               "\",\"city\":\"Madrid\",\"postcode\":\"28014\",\"country\":\"España\"}}</Address>"
               "<ODB2Detail>";
        for (const char* metric : {"ENGINE_RPM", "VEHICLE_SPEED", "FUEL_LEVEL"})
            out += std::string("<OBD2Metric><MetricDate>2026-03-14T09:26:57.589Z</MetricDate>"
                               "<MetricType>") +
                   metric + "</MetricType><MetricValue>1850</MetricValue></OBD2Metric>";
        out += "</ODB2Detail></msgGps></trama></PlateTramaGPS>";
    }
    out += "</SearchResults></SearchLastPositionResponse></soap:Body></soap:Envelope>";
    return out;
}

// Serves one answer, compressed once, to every POST on the loopback.
class AnswerServer {
public:
    explicit AnswerServer(const std::string& answer)
        : gzip_(
              std::make_shared<std::string>(standin::gzipText(answer, standin::kAnswerGzipLevel))),
          server_("/ws", [gzip = gzip_](const httplib::Request&, httplib::Response& res) {
              bench::SendGzip(res, gzip);
          }) {}
    QString url() const { return server_.url("/ws"); }

private:
    std::shared_ptr<const std::string> gzip_;
    bench::LoopbackServer server_;
};

int measure(int vehicles, bool compact, bool tree, bool http) {
    std::string text = answerText(vehicles, compact);
    text.shrink_to_fit();
    const double mb = double(text.size()) / 1e6;
    std::unique_ptr<AnswerServer> server;
    if (http) {
        server = std::make_unique<AnswerServer>(text);
        std::string().swap(text);
    }
    resetPeak();
    const std::size_t before = statusBytes("VmRSS");
    QElapsedTimer clock;
    clock.start();
    ws::SearchLastPositionResponse response;
    ws::SoapError error;
    bool ok = false;
    if (http) {
        qev::SoapHttpTransport transport;
        ws::WebServiceGPSSoap port = ws::GetWebServiceGPSSoap(false, server->url(), &transport);
        try {
            response = port.SearchLastPosition(ws::SearchLastPosition{});
            ok = true;
        } catch (const ws::SoapException& e) {
            error = e.error();
        }
    } else {
        ok = tree ? ws::readEnvelopeTree(text, ws::classInfo<ws::SearchLastPositionResponse>(),
                                         &response, &error)
                  : ws::readResponseEnvelope(text, response, &error);
    }
    const qint64 ms = clock.elapsed();
    const std::size_t peak = statusBytes("VmHWM");
    const std::size_t after = statusBytes("VmRSS");
    const double added = double(peak - std::min(peak, before)) / 1e6;
    std::printf("%d vehicles%s%s: answer %.1f MB; %s in %lld ms (%zu vehicles); %s peak "
                "%.1f MB = %.2f times the answer; the decoded answer keeps %.1f MB\n",
                vehicles, compact ? " (compact)" : "", http ? " over HTTP" : "", mb,
                ok ? "decoded" : "refused", ms, response.SearchResults.size(),
                http ? "receiving and decoding's" : "decoding's", added, added / mb,
                double(after - std::min(after, before)) / 1e6);
    if (!ok)
        std::printf("  %s\n", qPrintable(error.message));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int vehicles = bench::argValue(argc, argv, "--vehicles", 0);
    bool compact = false, tree = false, http = false;
    for (int i = 1; i < argc; ++i) {
        compact = compact || std::strcmp(argv[i], "--compact") == 0;
        tree = tree || std::strcmp(argv[i], "--tree") == 0;
        http = http || std::strcmp(argv[i], "--http") == 0;
    }
    if (vehicles > 0)
        return measure(vehicles, compact, tree, http);
    const struct {
        int vehicles;
        const char* option;
    } runs[] = {{50000, nullptr},  {50000, "--compact"}, {50000, "--tree"},
                {50000, "--http"}, {1000000, nullptr},   {1000000, "--compact"}};
    for (const auto& run : runs) {
        QStringList args{QStringLiteral("--vehicles=%1").arg(run.vehicles)};
        if (run.option)
            args << QString::fromLatin1(run.option);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), args);
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            return 1;
    }
    return 0;
}
