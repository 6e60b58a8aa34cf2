// A report query's answer of N rows x 8 columns (100,000 by default): cut
// into datasets, written to the report folder and read back into report
// datasets; then prepared as a one-band list report and exported to PDF.
//   bench_reports [--rows=100000] [Google Benchmark options]
// Prints at the end the seconds of each step for the rows given.

#include "bench/report/ReportBenchSteps.h"
#include "reports/uCommonReportFunctions.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace qev;
using namespace qev::reports;

namespace {

// Times how a delimited text answer becomes report datasets, and then how those datasets become a
// prepared report and a PDF. Answer builds the text. runOnce writes the column schema into a
// temporary folder, loads the answer through ReportDataSets and, when asked, loads the design,
// attaches the sets, prepares the report and exports it, returning the seconds of each step in
// Figures. The registered benchmark times only the loading step, on 10,000 rows. main then runs
// the whole path once with the row count from --rows (100,000 unless given).
int g_rows = 100000;

// One page: a header row of captions, and a master band bound to frxDSN_MasterData that shows six
// of the answer's eight columns (Origen and Estado are not shown), plus a page footer.
const char* kDesign = R"(<TfrxReport ScriptText="begin end.">
  <TfrxReportPage Name="Page1">
    <TfrxPageHeader Name="Header" Height="22">
      <TfrxMemoView Name="H1" Width="90" Text="Matrícula" Font.Style="1"/>
      <TfrxMemoView Name="H2" Left="95" Width="120" Text="Fecha" Font.Style="1"/>
      <TfrxMemoView Name="H3" Left="220" Width="70" Text="Latitud" Font.Style="1"/>
      <TfrxMemoView Name="H4" Left="295" Width="70" Text="Longitud" Font.Style="1"/>
      <TfrxMemoView Name="H5" Left="370" Width="50" Text="Km/h" Font.Style="1"/>
      <TfrxMemoView Name="H6" Left="425" Width="290" Text="Dirección" Font.Style="1"/>
    </TfrxPageHeader>
    <TfrxMasterData Name="Master" Top="30" Height="18" DataSet="frxDSN_MasterData">
      <TfrxMemoView Name="M1" Width="90" Text="[frxDSN_MasterData.&quot;Matricula&quot;]"/>
      <TfrxMemoView Name="M2" Left="95" Width="120" Text="[frxDSN_MasterData.&quot;Fecha&quot;]"/>
      <TfrxMemoView Name="M3" Left="220" Width="70" Text="[frxDSN_MasterData.&quot;Latitud&quot;]"/>
      <TfrxMemoView Name="M4" Left="295" Width="70" Text="[frxDSN_MasterData.&quot;Longitud&quot;]"/>
      <TfrxMemoView Name="M5" Left="370" Width="50" Text="[frxDSN_MasterData.&quot;Velocidad&quot;]"/>
      <TfrxMemoView Name="M6" Left="425" Width="290" Text="[frxDSN_MasterData.&quot;Direccion&quot;]"/>
    </TfrxMasterData>
    <TfrxPageFooter Name="Footer" Top="60" Height="20">
      <TfrxSysMemoView Name="F" Width="700" HAlign="haCenter" Text="Página [Page#] de [TotalPages#]"/>
    </TfrxPageFooter>
  </TfrxReportPage>
</TfrxReport>)";

// The same eight names, in the same order, as the header row that Answer writes.
const QString kColumns =
    QStringLiteral("Origen§Matricula§Fecha§Latitud§Longitud§Velocidad§Direccion§Estado");

QString Answer(int rows) {
    // The header row comes first; each row then follows as #ROW# and fields joined by #COLUMN#.
    // For example, i = 51 gives Matricula 1001ABC, Velocidad 51 and Estado 0.
    QString text = QStringLiteral("Origen#COLUMN#Matricula#COLUMN#Fecha#COLUMN#Latitud#COLUMN#"
                                  "Longitud#COLUMN#Velocidad#COLUMN#Direccion#COLUMN#Estado");
    // Avoids repeated reallocation while appending; 100,000 rows reserve 13,000,000 characters.
    text.reserve(rows * 130);
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("#ROW#00DSN_MasterData#COLUMN#%1ABC#COLUMN#2026-12-%2 %3:%4:00"
                               "#COLUMN#40.%5#COLUMN#-3.%6#COLUMN#%7#COLUMN#Calle Mayor %8, "
                               "Madrid#COLUMN#%9")
                    .arg(1000 + i % 50)
                    .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                    .arg(i % 24, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(40000 + i % 9999)
                    .arg(60000 + i % 9999)
                    .arg(i % 120)
                    .arg(i % 300)
                    .arg(i % 3);
    return text;
}

struct Figures {
    double load = 0, prepare = 0, exportPdf = 0;
    size_t pages = 0;
};

// With report false, only load is filled in and the other fields stay 0.
Figures runOnce(int rows, bool report) {
    const QString answer = Answer(rows);
    // The folder, with its schema and the PDF, is removed when runOnce returns.
    QTemporaryDir folder;
    WriteSchemaIni(folder.path(), kMasterDataSet, kColumns);
    ReportDataSets sets(folder.path());
    Figures f;
    const auto t0 = std::chrono::steady_clock::now();
    // Only sets.load is timed; building the answer and writing the schema happen before t0. A
    // wrong record count ends the bench.
    if (!sets.load(answer) || sets.find(kMasterDataSet)->recordCount() != rows) {
        std::fprintf(stderr, "the answer did not load\n");
        std::exit(1);
    }
    const auto t1 = std::chrono::steady_clock::now();
    f.load = std::chrono::duration<double>(t1 - t0).count();
    if (!report)
        return f;
    report::Report r;
    report::bench::mustLoad(r, kDesign);
    sets.attachTo(r);
    report::bench::mustPrepare(r);
    const auto t2 = std::chrono::steady_clock::now();
    report::bench::mustExportPdf(r, folder.filePath(QStringLiteral("bench.pdf")));
    const auto t3 = std::chrono::steady_clock::now();
    // The prepare figure starts at t1, so it also covers loading the design and attaching the
    // sets.
    f.prepare = std::chrono::duration<double>(t2 - t1).count();
    f.exportPdf = std::chrono::duration<double>(t3 - t2).count();
    f.pages = r.preparedPages().size();
    return f;
}

void BM_AnswerToDataSets(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(runOnce(int(state.range(0)), false));
}
// A single iteration on 10,000 rows, loading step only (report is false).
BENCHMARK(BM_AnswerToDataSets)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // Keeps any platform already set; otherwise it uses offscreen, so the bench can run without a
    // display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        // atoi turns text that is not a number into 0.
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            g_rows = std::atoi(argv[i] + 7);
        else
            rest.push_back(argv[i]);
    }
    int n = int(rest.size());
    // The same filtered count and array feed both Qt and Google Benchmark, so --rows reaches
    // neither.
    QApplication app(n, rest.data());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A single full run, after the registered benchmarks have finished.
    const Figures f = runOnce(g_rows, true);
    std::printf("rows=%d x 8 columns  split+write+read %.3f s  prepare %.3f s  pdf %.3f s  "
                "pages %zu\n",
                g_rows, f.load, f.prepare, f.exportPdf, f.pages);
    return 0;
}
