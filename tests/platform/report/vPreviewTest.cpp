// The preview: navigation, zoom and search over a small prepared report, and
// printing and exporting through the seams (no dialog opens).

#include "ReportTestSupport.h"

#include "platform/report/Report.h"
#include "platform/report/vPreview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

using namespace qev::report;

namespace {

// Thirty rows "fila N" on pages 100 mm high: 13, 13 and 4 rows a page,
// each page with a header "Cabecera".
std::vector<PreparedPage> preparedSample() {
    MemoryDataSet ds;
    ds.addField(QStringLiteral("N"), FieldType::Integer);
    for (int i = 1; i <= 30; ++i)
        ds.appendRecord({i});
    Report report;
    report.addDataSet(QStringLiteral("DS"), &ds);
    const QString design = QStringLiteral(
        "<TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"100\">"
        "<TfrxPageHeader Name=\"H\" Height=\"40\"><TfrxMemoView Name=\"HT\" Text=\"Cabecera\"/>"
        "</TfrxPageHeader>"
        "<TfrxMasterData Name=\"M\" Top=\"50\" Height=\"20\" DataSet=\"DS\">"
        "<TfrxMemoView Name=\"MT\" Width=\"300\" Text=\"fila [DS.&quot;N&quot;]\"/>"
        "</TfrxMasterData></TfrxReportPage></TfrxReport>");
    QString error;
    EXPECT_TRUE(report.load(design, &error)) << error.toStdString();
    EXPECT_TRUE(report.prepare()) << report.error().toStdString();
    return report.preparedPages();
}

class FakeSeams : public PreviewSeams {
public:
    QString fileName;
    QString printTo; // a PDF file; empty: the printer dialog is cancelled
    int fromPage = 0, toPage = 0;
    int cancelAtStep = -1; // the progress step that answers "cancel"
    QStringList messages;
    int steps = 0;

    int fileAsked = 0;
    MailClient* mail = nullptr;

    QString exportFileName(QWidget*, const QString&, const QString&) override {
        ++fileAsked;
        return fileName;
    }
    MailClient* mailClient() override { return mail; }
    bool choosePrinter(QWidget*, QPrinter& printer, int) override {
        if (printTo.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printTo);
        if (fromPage) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(fromPage, toPage);
        }
        return true;
    }
    void message(QWidget*, const QString& text, bool) override { messages << text; }
    class Steps : public Progress {
    public:
        explicit Steps(FakeSeams& s) : s_(s) {}
        bool step(const QString&, int, int) override { return s_.steps++ != s_.cancelAtStep; }

    private:
        FakeSeams& s_;
    };
    std::unique_ptr<Progress> progress(QWidget*, const QString&) override {
        return std::make_unique<Steps>(*this);
    }
};

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(PreviewModel, NavigationStopsAtBothEnds) {
    PreviewModel m(preparedSample());
    ASSERT_EQ(m.pageCount(), 3);
    EXPECT_EQ(m.currentPage(), 0);
    EXPECT_FALSE(m.canGoBack());
    EXPECT_FALSE(m.prior());
    EXPECT_TRUE(m.next());
    EXPECT_EQ(m.pageText(), QStringLiteral("Página 2 de 3"));
    EXPECT_TRUE(m.last());
    EXPECT_FALSE(m.canGoForward());
    EXPECT_FALSE(m.next());
    EXPECT_EQ(m.currentPage(), 2);
    EXPECT_FALSE(m.setCurrentPage(99)); // clamped to the last page, on view already
    EXPECT_EQ(m.currentPage(), 2);
    EXPECT_TRUE(m.setCurrentPage(-5));
    EXPECT_EQ(m.currentPage(), 0);

    PreviewModel empty;
    EXPECT_EQ(empty.currentPage(), -1);
    EXPECT_FALSE(empty.next());
    EXPECT_FALSE(empty.canGoForward());
    EXPECT_FALSE(empty.find(QStringLiteral("x")));
    EXPECT_EQ(empty.pageText(), QStringLiteral("Sin páginas"));
}

TEST(PreviewModel, ZoomModesAndSteps) {
    PreviewModel m(preparedSample());
    const QSizeF page = m.pages()[0].size; // 210 x 100 mm
    const double margin = 2 * PreviewModel::kMargin;
    const QSizeF tall(page.width() / 2 + margin, 2000);
    const QSizeF wide(4000, page.height() / 4 + margin);
    EXPECT_NEAR(m.scale(tall), 0.5, 1e-9); // whole page: the narrower fit
    EXPECT_NEAR(m.scale(wide), 0.25, 1e-9);
    m.setZoomMode(PreviewModel::Zoom::PageWidth);
    EXPECT_NEAR(m.scale(wide), (4000 - margin) / page.width(), 1e-9);
    m.setZoomPercent(150);
    EXPECT_EQ(m.zoomMode(), PreviewModel::Zoom::Percent);
    EXPECT_DOUBLE_EQ(m.scale(tall), 1.5);
    m.setZoomPercent(5000);
    EXPECT_EQ(m.zoomPercent(), 400);

    // Stepping starts from the scale in use, whatever the mode.
    m.setZoomMode(PreviewModel::Zoom::WholePage);
    m.zoomIn(tall); // 50 % in use
    EXPECT_EQ(m.zoomPercent(), 75);
    m.zoomOut(tall);
    m.zoomOut(tall);
    EXPECT_EQ(m.zoomPercent(), 25);
    m.zoomOut(tall);
    EXPECT_EQ(m.zoomPercent(), 25);
}

TEST(PreviewModel, SearchFindsHighlightsAndGoesOn) {
    PreviewModel m(preparedSample());
    // "fila 1" is in rows 1 and 10 to 19: page 1 (rows 1, 10 to 13), page 2 (14 to 19).
    ASSERT_TRUE(m.find(QStringLiteral("FILA 1")));
    EXPECT_EQ(m.currentPage(), 0);
    const auto first = *m.currentMatch();
    EXPECT_EQ(m.pages()[0].items[size_t(first.item)].text, QStringLiteral("fila 1"));
    EXPECT_EQ(m.highlight(0), m.pages()[0].items[size_t(first.item)].rect);
    EXPECT_TRUE(m.highlight(1).isNull());
    QStringList found{QStringLiteral("fila 1")};
    while (m.findNext())
        found << m.pages()[size_t(m.currentPage())].items[size_t(m.currentMatch()->item)].text;
    QStringList expected{QStringLiteral("fila 1")};
    for (int i = 10; i <= 19; ++i)
        expected << QStringLiteral("fila %1").arg(i);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(m.currentPage(), 1); // the last match stays on view

    // A new search starts at the page on view, not at the start of the report.
    m.last();
    ASSERT_TRUE(m.find(QStringLiteral("fila 2")));
    EXPECT_EQ(m.pages()[2].items[size_t(m.currentMatch()->item)].text, QStringLiteral("fila 27"));
    EXPECT_FALSE(m.find(QStringLiteral("Fila 2"), /*caseSensitive*/ true));
    EXPECT_FALSE(m.currentMatch());
}

TEST(PreviewWindow, ButtonsFollowThePageAndSearchShowsTheMatch) {
    FakeSeams seams;
    PreviewWindow w(preparedSample(), QStringLiteral("Prueba"), nullptr, &seams);
    auto* box = w.findChild<QSpinBox*>();
    ASSERT_TRUE(box);
    auto button = [&](const char* tip) {
        for (auto* b : w.findChildren<QToolButton*>())
            if (b->toolTip().startsWith(QString::fromUtf8(tip)))
                return b;
        return static_cast<QToolButton*>(nullptr);
    };
    QToolButton* first = button("Primera");
    QToolButton* next = button("Página siguiente");
    QToolButton* last = button("Última");
    ASSERT_TRUE(first && next && last);
    EXPECT_FALSE(first->isEnabled());
    next->click();
    EXPECT_EQ(w.model().currentPage(), 1);
    EXPECT_EQ(box->value(), 2);
    last->click();
    EXPECT_EQ(box->value(), 3);
    EXPECT_FALSE(last->isEnabled());
    box->setValue(1);
    EXPECT_EQ(w.model().currentPage(), 0);

    EXPECT_TRUE(w.search(QStringLiteral("fila 20")));
    EXPECT_EQ(box->value(), 2);
    EXPECT_TRUE(seams.messages.isEmpty());
    EXPECT_FALSE(w.searchNext()); // only one
    EXPECT_FALSE(w.search(QStringLiteral("no está")));
    ASSERT_EQ(seams.messages.size(), 2);
    EXPECT_EQ(seams.messages[0],
              QStringLiteral("No hay más apariciones del texto «fila 20» en el informe."));
    EXPECT_EQ(seams.messages[1], QStringLiteral("No se encontró el texto «no está»."));
}

TEST(PreviewWindow, ExportsThroughTheFileSeamAndLeavesNothingWhenCancelled) {
    QTemporaryDir dir;
    FakeSeams seams;
    const auto pages = preparedSample();
    PreviewWindow w(pages, QStringLiteral("Prueba"), nullptr, &seams);

    EXPECT_FALSE(w.exportTo(*findExporter(u"csv"))); // no file chosen: nothing happens
    EXPECT_TRUE(seams.messages.isEmpty());

    seams.fileName = dir.filePath(QStringLiteral("filas")); // the suffix is added
    ASSERT_TRUE(w.exportTo(*findExporter(u"csv")));
    QFile f(dir.filePath(QStringLiteral("filas.csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), csvText(pages));

    seams.fileName = dir.filePath(QStringLiteral("cancelado.pdf"));
    seams.steps = 0;
    seams.cancelAtStep = 1; // before the second page
    EXPECT_FALSE(w.exportTo(*findExporter(u"pdf")));
    EXPECT_FALSE(QFile::exists(seams.fileName));
    EXPECT_EQ(seams.messages, QStringList{QStringLiteral("Exportación cancelada.")});
}

TEST(PreviewWindow, ExportMenuListsEveryExportAndTheEmailAsksForNoFile) {
    FakeSeams seams;
    struct : MailClient {
        QString subject, attachment;
        bool compose(const QString& s, const QString& a, QString*) override {
            subject = s;
            attachment = a;
            return true;
        }
    } mail;
    seams.mail = &mail;
    PreviewWindow w(preparedSample(), QStringLiteral("Prueba"), nullptr, &seams);
    QMenu* menu = nullptr;
    for (auto* b : w.findChildren<QToolButton*>())
        if (b->text() == QStringLiteral("Exportar"))
            menu = b->menu();
    ASSERT_NE(menu, nullptr);
    QStringList shown, listed;
    for (QAction* a : menu->actions())
        shown << a->text();
    for (const Exporter& e : exporters())
        listed << e.name + QStringLiteral("…");
    EXPECT_EQ(shown, listed);

    menu->actions()[listed.indexOf(QStringLiteral("Correo electrónico…"))]->trigger();
    EXPECT_EQ(seams.fileAsked, 0);
    EXPECT_TRUE(seams.messages.isEmpty()) << seams.messages.join('\n').toStdString();
    EXPECT_EQ(mail.subject, QStringLiteral("Prueba"));
    EXPECT_EQ(QFileInfo(mail.attachment).fileName(), QStringLiteral("Prueba.pdf"));
    EXPECT_TRUE(QFile::exists(mail.attachment));
    QDir(QFileInfo(mail.attachment).path()).removeRecursively();
}

TEST(PreviewWindow, PrintsThePagesChosenOneSheetEach) {
    QTemporaryDir dir;
    FakeSeams seams;
    PreviewWindow w(preparedSample(), QStringLiteral("Prueba"), nullptr, &seams);
    EXPECT_FALSE(w.print()); // the printer dialog cancelled

    seams.printTo = dir.filePath(QStringLiteral("todo.pdf"));
    ASSERT_TRUE(w.print()) << seams.messages.join('\n').toStdString();
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {seams.printTo})
                    .contains(QRegularExpression("Pages:\\s+3")));
    // Each sheet has the page's size: 210 by 100 mm.
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {seams.printTo})
                    .contains(QRegularExpression("Page size:\\s+595(\\.\\d+)? x 283")));

    seams.printTo = dir.filePath(QStringLiteral("parte.pdf"));
    seams.fromPage = 2;
    seams.toPage = 3;
    ASSERT_TRUE(w.print());
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {seams.printTo})
                    .contains(QRegularExpression("Pages:\\s+2")));
    const QString text = run(QStringLiteral("pdftotext"), {seams.printTo, "-"});
    EXPECT_TRUE(text.contains(QStringLiteral("fila 14")));
    EXPECT_TRUE(text.contains(QStringLiteral("fila 30")));
    EXPECT_FALSE(text.contains(QStringLiteral("fila 13")));

    seams.printTo = dir.filePath(QStringLiteral("cancelado.pdf"));
    seams.steps = 0;
    seams.cancelAtStep = 1;
    EXPECT_FALSE(w.print());
    EXPECT_EQ(seams.messages.last(), QStringLiteral("Impresión cancelada."));
}
