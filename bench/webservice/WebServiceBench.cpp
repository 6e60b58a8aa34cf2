// Decoding and encoding of large web-service messages, next to a bare pugixml
// parse of the same bytes: reading an answer should cost at most twice the parse.
//   bench_webservice [--benchmark_filter=...] [--benchmark_min_time=...]
//   bench_webservice --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The bare parse (BM_Parse*) uses the flags with which the decoder parses what
// it reads through a tree (kEnvelopeParseFlags); with pugixml's default flags
// the parse builds a node for every text and takes longer. The decoder reads
// usual answers, these among them, straight from the text without a tree.
// BM_Walk* parses as BM_Parse* and then visits every element once (its name,
// its first attribute, its text) without converting anything: the least that
// reading through the tree would cost, near twice the parse on its own.

#include "webservice/WebServiceGPS.h"

#include <benchmark/benchmark.h>

using namespace WebServiceGPS;

namespace {

msgGps makeRead(int i) {
    msgGps r;
    r.Timestamp = 1473775500000LL + i;
    r.Latitude = 40.4168f + float(i % 1000) * 1e-4f;
    r.Longitude = -3.7038f - float(i % 777) * 1e-4f;
    r.Altitude = 650.5f;
    r.Speed = float(i % 120);
    r.Course = float(i % 360);
    r.Distance = 12.75f;
    r.Status = 3;
    r.dateGPS = TXSDateTime::fromUtcMSecs(1473775500000LL + i * 1000LL);
    r.vehicleStatus = GPSVehicleStatus::GPSVSStarted;
    r.Address = QStringLiteral("Calle de Alcalá %1, Madrid").arg(i % 500);
    return r;
}

// SearchLastPosition: one vehicle per item, each with its last read.
std::string lastPositionAnswer(int vehicles) {
    SearchLastPositionResponse r;
    r.SearchLastPositionResult.emplace();
    for (int v = 0; v < vehicles; ++v) {
        PlateTramaGPS& p = r.SearchResults.emplace_back();
        p.Plate = QStringLiteral("%1BCD").arg(v, 4, 10, QChar('0'));
        p.trama.push_back(makeRead(v));
    }
    return makeResponseEnvelope(r);
}

// SearchGPS: 100 vehicles sharing the reads.
std::string searchGpsAnswer(int reads) {
    SearchGPSResponse r;
    r.SearchGPSResult.emplace();
    const int vehicles = 100;
    for (int v = 0; v < vehicles; ++v) {
        PlateTramaGPS& p = r.SearchResults.emplace_back();
        p.Plate = QStringLiteral("%1BCD").arg(v, 4, 10, QChar('0'));
        for (int i = v; i < reads; i += vehicles)
            p.trama.push_back(makeRead(i));
    }
    return makeResponseEnvelope(r);
}

template <class Response>
void decode(benchmark::State& state, const std::string& xml, int records) {
    for (auto _ : state) {
        Response r;
        SoapError error;
        if (!readResponseEnvelope(xml, r, &error))
            state.SkipWithError(error.message.toUtf8().constData());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
    state.counters["per_record"] =
        benchmark::Counter(double(records), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

void bareParse(benchmark::State& state, const std::string& xml, int records) {
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_buffer(xml.data(), xml.size(), kEnvelopeParseFlags, pugi::encoding_auto))
            state.SkipWithError("parse");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
    state.counters["per_record"] =
        benchmark::Counter(double(records), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

std::size_t visitElements(pugi::xml_node parent) {
    std::size_t sum = 0;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (!*c.name())
            continue;
        sum += std::size_t(*c.first_attribute().name()) + std::size_t(*c.child_value());
        sum += visitElements(c);
    }
    return sum;
}

void walk(benchmark::State& state, const std::string& xml, int records) {
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_buffer(xml.data(), xml.size(), kEnvelopeParseFlags, pugi::encoding_auto))
            state.SkipWithError("parse");
        benchmark::DoNotOptimize(visitElements(doc));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
    state.counters["per_record"] =
        benchmark::Counter(double(records), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

const std::string& lastPositions() {
    static const std::string xml = lastPositionAnswer(10000);
    return xml;
}

const std::string& gpsReads() {
    static const std::string xml = searchGpsAnswer(100000);
    return xml;
}

void BM_WalkSearchLastPosition(benchmark::State& s) {
    walk(s, lastPositions(), 10000);
}
void BM_WalkSearchGPS(benchmark::State& s) {
    walk(s, gpsReads(), 100000);
}
void BM_DecodeSearchLastPosition(benchmark::State& s) {
    decode<SearchLastPositionResponse>(s, lastPositions(), 10000);
}
void BM_ParseSearchLastPosition(benchmark::State& s) {
    bareParse(s, lastPositions(), 10000);
}
void BM_DecodeSearchGPS(benchmark::State& s) {
    decode<SearchGPSResponse>(s, gpsReads(), 100000);
}
void BM_ParseSearchGPS(benchmark::State& s) {
    bareParse(s, gpsReads(), 100000);
}

void BM_EncodeUpdateDestination(benchmark::State& state) {
    UpdateDestination request;
    request.Ticket_ = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    for (int i = 0; i < 10000; ++i) {
        Destination& d = request.UpdateDestination_.emplace_back();
        d.Id = i + 1;
        d.Description = QStringLiteral("Almacén %1").arg(i);
        d.Latitude = 40.4168f + float(i) * 1e-5f;
        d.Longitude = -3.7038f;
        d.Observation = QStringLiteral("Muelle de carga & descarga");
        d.Clasification = QStringLiteral("Cliente");
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string xml = makeRequestEnvelope(request);
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["per_record"] = benchmark::Counter(
        10000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ParseSearchLastPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkSearchLastPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSearchLastPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSearchGPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkSearchGPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSearchGPS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeUpdateDestination)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
