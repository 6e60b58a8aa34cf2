// A master-detail report: N master rows with 3 detail rows each (memory
// datasets), a title, page header and footer with page numbers, a summary
// total; prepared, then exported to PDF.
//   bench_report [--rows=10000] [--png=file] [--pdf=file] [Google Benchmark options]
// --png writes the first prepared page (file) and the design of the report
// page (file with "design-" before its name) as images, to look at; --pdf
// keeps the PDF of the rows given.
// Prints at the end, for 1,000 rows and for the rows given, the seconds of
// preparing and of exporting, the pages, and the memory the prepared pages
// hold (display items and their texts), per page.

#include "bench/report/ReportBenchSteps.h"
#include "platform/report/ReportViews.h"

#include <QFileInfo>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace qev::report;

namespace {

// Rows of the second printed run; runOnce also compares its row count with this to decide whether
// the PDF goes to g_pdf. With the default 10000, the 1000-row runs never write to g_pdf.
int g_rows = 10000;
// Empty means no images are written.
QString g_png;
// Empty means each PDF is written to a temporary folder and is gone once runOnce returns.
QString g_pdf;

// The master band repeats per Vehiculos record and the detail band per Paradas record of that
// master. The summary sums Km over the Master band, and the footer needs the total page count.
const char* kDesign = R"(<TfrxReport ScriptText="begin end.">
  <TfrxReportPage Name="Page1">
    <TfrxReportTitle Name="Title" Height="40">
      <TfrxMemoView Name="T" Width="700" Height="30" Text="Vehículos y paradas" Font.Size="16" Font.Style="1"/>
    </TfrxReportTitle>
    <TfrxPageHeader Name="Header" Top="50" Height="22">
      <TfrxMemoView Name="H1" Width="120" Text="Matrícula" Font.Style="1"/>
      <TfrxMemoView Name="H2" Left="130" Width="300" Text="Descripción" Font.Style="1"/>
      <TfrxMemoView Name="H3" Left="440" Width="120" Text="Kilómetros" Font.Style="1" HAlign="haRight"/>
      <TfrxLineView Name="HL" Top="21" Width="700" Height="0"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="Master" Top="80" Height="20" DataSet="Vehiculos">
      <TfrxMemoView Name="M1" Width="120" Text="[Vehiculos.&quot;Matricula&quot;]"/>
      <TfrxMemoView Name="M2" Left="130" Width="300" Text="[Vehiculos.&quot;Descripcion&quot;]"/>
      <TfrxMemoView Name="M3" Left="440" Width="120" HAlign="haRight" DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="#,##0.0" Text="[&lt;Vehiculos.&quot;Km&quot;&gt;]"/>
    </TfrxMasterData>
    <TfrxDetailData Name="Detail" Top="110" Height="18" DataSet="Paradas">
      <TfrxMemoView Name="D1" Left="20" Width="100" Text="[Line#]"/>
      <TfrxMemoView Name="D2" Left="130" Width="300" Text="[Paradas.&quot;Lugar&quot;]"/>
      <TfrxMemoView Name="D3" Left="440" Width="120" Text="[Paradas.&quot;Hora&quot;]"/>
    </TfrxDetailData>
    <TfrxReportSummary Name="Summary" Top="140" Height="22">
      <TfrxMemoView Name="S" Width="560" HAlign="haRight" Text="Total: [Sum(&lt;Vehiculos.&quot;Km&quot;&gt;, Master)] km en [Count(Master)] vehículos"/>
    </TfrxReportSummary>
    <TfrxPageFooter Name="Footer" Top="180" Height="20">
      <TfrxSysMemoView Name="F" Width="700" HAlign="haCenter" Text="Página [Page#] de [TotalPages#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>)";

// The master gets one record per row and the detail three per row. They are joined on Vehiculo =
// Id, so each master line is followed by its own three stops.
struct Data {
    MemoryDataSet master, detail;
    explicit Data(int rows) {
        master.addField(QStringLiteral("Id"), FieldType::Integer);
        master.addField(QStringLiteral("Matricula"));
        master.addField(QStringLiteral("Descripcion"));
        master.addField(QStringLiteral("Km"), FieldType::Float);
        detail.addField(QStringLiteral("Vehiculo"), FieldType::Integer);
        detail.addField(QStringLiteral("Lugar"));
        detail.addField(QStringLiteral("Hora"));
        for (int i = 0; i < rows; ++i) {
            // Worked values: i = 3 gives plate "1003ABC" and Km 4.5. Plates repeat every 9000
            // rows, since i = 9000 gives "1000ABC" again.
            master.appendRecord({i, QStringLiteral("%1ABC").arg(1000 + i % 9000),
                                 QStringLiteral("Camión de reparto %1").arg(i), i * 1.5});
            // For i = 5, k = 2 the place is "Almacén 7" ((5+2) % 97) and the time is "10:05" (8+2
            // hours, 5 % 60 padded to two digits).
            for (int k = 0; k < 3; ++k)
                detail.appendRecord(
                    {i, QStringLiteral("Almacén %1").arg((i + k) % 97),
                     QStringLiteral("%1:%2").arg(8 + k).arg(i % 60, 2, 10, QLatin1Char('0'))});
        }
        detail.setMaster(&master, {QStringLiteral("Vehiculo")}, {QStringLiteral("Id")});
    }
};

// Seconds for preparing and exporting, prepared pages, display items over all pages, and an
// estimate of the bytes those pages hold.
struct Figures {
    double prepare = 0, exportPdf = 0;
    size_t pages = 0, items = 0, bytes = 0;
};

// Builds fresh data and a fresh report on every call, so each measurement starts cold. Only
// preparing (t0 to t1) and exporting (t1 to t2) are timed; building the data and rendering the
// PNGs are left out.
Figures runOnce(int rows) {
    Data data(rows);
    Report report;
    bench::mustLoad(report, kDesign);
    report.addDataSet(QStringLiteral("Vehiculos"), &data.master);
    report.addDataSet(QStringLiteral("Paradas"), &data.detail);
    Figures f;
    auto t0 = std::chrono::steady_clock::now();
    bench::mustPrepare(report);
    auto t1 = std::chrono::steady_clock::now();
    QTemporaryDir dir;
    bench::mustExportPdf(report,
                         !g_pdf.isEmpty() && rows == g_rows ? g_pdf : dir.filePath("bench.pdf"));
    auto t2 = std::chrono::steady_clock::now();
    if (!g_png.isEmpty()) {
        // Renders the first prepared page, and the design of Page1, at 96 dpi. The design image
        // goes next to the first, e.g. out/a.png gives out/design-a.png.
        renderPage(report.preparedPages().front(), 96).save(g_png);
        const QFileInfo info(g_png);
        renderPage(designView(*report.root().find(QStringLiteral("Page1"))), 96)
            .save(info.absolutePath() + QStringLiteral("/design-") + info.fileName());
    }
    f.prepare = std::chrono::duration<double>(t1 - t0).count();
    f.exportPdf = std::chrono::duration<double>(t2 - t1).count();
    f.pages = report.preparedPages().size();
    for (const PreparedPage& p : report.preparedPages()) {
        f.items += p.items.size();
        // Counts the page object plus the reserved capacity of its item vector, not just the items
        // in use.
        f.bytes += sizeof(PreparedPage) + p.items.capacity() * sizeof(DisplayItem);
        // Text capacity times 2 bytes, as QString stores UTF-16 units: a text with capacity 10
        // counts 20 bytes.
        for (const DisplayItem& it : p.items)
            f.bytes += size_t(it.text.capacity()) * 2;
    }
    return f;
}

// One timed run at 1000 rows, reported in ms; DoNotOptimize keeps the result from being discarded.
void BM_PrepareAndPdf(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(runOnce(int(state.range(0))));
}
BENCHMARK(BM_PrepareAndPdf)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The per-page figure falls back to 0 when no pages were prepared.
void print(int rows, const Figures& f) {
    std::printf("rows=%d  prepare %.3f s  pdf %.3f s  total %.3f s  pages %zu  items %zu  "
                "page memory %.1f KiB (%.1f KiB per page)\n",
                rows, f.prepare, f.exportPdf, f.prepare + f.exportPdf, f.pages, f.items,
                f.bytes / 1024.0, f.pages ? f.bytes / 1024.0 / double(f.pages) : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    // An already set platform is kept; otherwise offscreen is used.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The program's own options are taken out before Qt and Google Benchmark parse the arguments.
    // argv[0] stays in rest because the loop starts at 0; a non-numeric --rows gives 0 through
    // atoi.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            g_rows = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--png=", 6) == 0)
            g_png = QString::fromLocal8Bit(argv[i] + 6);
        else if (std::strncmp(argv[i], "--pdf=", 6) == 0)
            g_pdf = QString::fromLocal8Bit(argv[i] + 6);
        else
            rest.push_back(argv[i]);
    }
    // The same count and array go to QGuiApplication and benchmark::Initialize, which can take out
    // the options it recognises.
    int n = int(rest.size());
    QGuiApplication app(n, rest.data()); // fonts for the PDF
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // These runs come after the benchmarks. The second runs only when --rows differs from 1000, so
    // the same line is not printed twice.
    print(1000, runOnce(1000));
    if (g_rows != 1000)
        print(g_rows, runOnce(g_rows));
    return 0;
}
