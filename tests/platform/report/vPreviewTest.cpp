// The preview: navigation, zoom, search, the outline, page setup, texts
// edited in place and prepared files over small prepared reports, and the
// window's commands through the seams (no dialog opens).

#include "ReportTestSupport.h"

#include "platform/report/Report.h"
#include "platform/report/ReportPagesFile.h"
#include "platform/report/ReportPrint.h"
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
#include <QTreeWidget>

using namespace qev::report;

namespace {

// Thirty rows "fila N" on pages 100 mm high: 13, 13 and 4 rows a page,
// each page with a header "Cabecera".
std::vector<PreparedPage> preparedSample() {
    // The data set and the report are locals. The pages go back as a vector by value before both
    // are destroyed.
    MemoryDataSet ds;
    ds.addField(QStringLiteral("N"), FieldType::Integer);
    for (int i = 1; i <= 30; ++i)
        ds.appendRecord({i});
    Report report;
    report.addDataSet(QStringLiteral("DS"), &ds);
    // The memo's text is "fila " followed by field N, so row 7 prints as "fila 7". The search and
    // outline expectations below rely on these exact strings.
    const QString design = QStringLiteral(
        "<TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"100\">"
        "<TfrxPageHeader Name=\"H\" Height=\"40\"><TfrxMemoView Name=\"HT\" Text=\"Cabecera\"/>"
        "</TfrxPageHeader>"
        "<TfrxMasterData Name=\"M\" Top=\"50\" Height=\"20\" DataSet=\"DS\">"
        "<TfrxMemoView Name=\"MT\" Width=\"300\" Text=\"fila [DS.&quot;N&quot;]\"/>"
        "</TfrxMasterData></TfrxReportPage></TfrxReport>");
    loadAndPrepare(report, design);
    return report.preparedPages();
}

// Twenty rows in two groups ("A": 1 to 12, "B": 13 to 20) on pages 210 by
// 100 mm; group headers (30 high) and rows (20) make outline entries. Page 1
// holds group A and group B's header, page 2 the rows of group B.
struct GroupedReport {
    // ds is declared before report, so it is built first and destroyed last. The data set the
    // report was given therefore lives for the whole life of the report.
    MemoryDataSet ds;
    Report report;
    GroupedReport() {
        ds.addField(QStringLiteral("G"));
        ds.addField(QStringLiteral("N"));
        for (int i = 1; i <= 20; ++i)
            ds.appendRecord({i <= 12 ? "A" : "B", QStringLiteral("fila %1").arg(i)});
        report.addDataSet(QStringLiteral("DS"), &ds);
        const QString design = QStringLiteral(
            "<TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"100\">"
            "<TfrxGroupHeader Name=\"GH\" Height=\"30\" Condition=\"&lt;DS.&quot;G&quot;&gt;\" "
            "OutlineText=\"'Grupo ' + &lt;DS.&quot;G&quot;&gt;\">"
            "<TfrxMemoView Name=\"GT\" Text=\"Grupo [DS.&quot;G&quot;]\"/></TfrxGroupHeader>"
            "<TfrxMasterData Name=\"M\" Top=\"50\" Height=\"20\" DataSet=\"DS\" "
            "OutlineText=\"&lt;DS.&quot;N&quot;&gt;\">"
            "<TfrxMemoView Name=\"MT\" Width=\"300\" Text=\"[DS.&quot;N&quot;]\"/>"
            "</TfrxMasterData></TfrxReportPage></TfrxReport>");
        loadAndPrepare(report, design);
    }
    // Each call returns a fresh vector, so tests can compare a model's pages with an untouched
    // copy.
    std::vector<PreparedPage> pages() const { return report.preparedPages(); }
};

// The index of the text item showing `text` on the page; -1 when none does.
int itemShowing(const PreparedPage& page, const QString& text) {
    // Returns the first exact match among Text items only, so shapes and partial matches are
    // skipped.
    for (size_t i = 0; i < page.items.size(); ++i)
        if (page.items[i].kind == DisplayItem::Text && page.items[i].text == text)
            return int(i);
    return -1;
}

// Answers each seam from its public fields and records what the window asked or reported, so a
// test sets the answers before a command and checks the fields afterwards.
class FakeSeams : public PreviewSeams {
public:
    QString fileName;
    QString openName;
    std::optional<QString> editedText;
    // Empty means the dialog is cancelled; choosePageSetup then leaves the set-up it was given
    // unchanged and returns false.
    std::optional<PageSetup> pageSetup; // what the page setup dialog answers
    bool confirmAnswer = false;
    QStringList questions;
    QString printTo; // a PDF file; empty: the printer dialog is cancelled
    // Zero in fromPage means no range is set on the printer, so it keeps its default range.
    int fromPage = 0, toPage = 0;
    int cancelAtStep = -1; // the progress step that answers "cancel"
    QStringList messages;
    // Counts step calls across every Progress made from this object, so a test resets it to zero
    // before each run that sets cancelAtStep.
    int steps = 0;

    // Counts exportFileName calls, which shows whether a command asked for a file at all.
    int fileAsked = 0;
    MailClient* mail = nullptr;

    QString exportFileName(QWidget*, const QString&, const QString&) override {
        ++fileAsked;
        return fileName;
    }
    MailClient* mailClient() override { return mail; }
    // With printTo empty this returns false, as a cancelled printer dialog would; otherwise it
    // sends the output to that PDF file and sets fromPage to toPage as the range.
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
        // Compares the count before incrementing it. With cancelAtStep 1 the first call sees 0 and
        // goes on, and the second sees 1 and cancels. With -1 no call in these tests matches.
        bool step(const QString&, int, int) override { return s_.steps++ != s_.cancelAtStep; }

    private:
        FakeSeams& s_;
    };
    std::unique_ptr<Progress> progress(QWidget*, const QString&) override {
        return std::make_unique<Steps>(*this);
    }
    QString openFileName(QWidget*, const QString&) override { return openName; }
    std::optional<QString> editText(QWidget*, const QString&) override { return editedText; }
    bool choosePageSetup(QWidget*, PageSetup& setup) override {
        if (pageSetup)
            setup = *pageSetup;
        return pageSetup.has_value();
    }
    bool confirm(QWidget*, const QString& text) override {
        questions << text;
        return confirmAnswer;
    }
};

// The output is read only after waiting up to 30 seconds. If the tool cannot start, the text is
// empty, so the checks for "Pages:" or row texts fail rather than pass.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// A model over three pages starts on the first. Moves that cannot change the page return false,
// and an empty model reports page -1.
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
    // -5 is clamped to the first page. That differs from the page on view, so the call returns
    // true.
    EXPECT_TRUE(m.setCurrentPage(-5));
    EXPECT_EQ(m.currentPage(), 0);

    // A default-built model has no pages. Navigation and search fail, and the page text says there
    // are none.
    PreviewModel empty;
    EXPECT_EQ(empty.currentPage(), -1);
    EXPECT_FALSE(empty.next());
    EXPECT_FALSE(empty.canGoForward());
    EXPECT_FALSE(empty.find(QStringLiteral("x")));
    EXPECT_EQ(empty.pageText(), QStringLiteral("Sin páginas"));
}

// The scale is the area's size less twice kMargin, divided by the page's size. For a 210 wide page
// and a tall area of 105 plus margins, the fit is 105 / 210 = 0.5.
TEST(PreviewModel, ZoomModesAndSteps) {
    PreviewModel m(preparedSample());
    const QSizeF page = m.pages()[0].size; // 210 x 100 mm
    const double margin = 2 * PreviewModel::kMargin;
    const QSizeF tall(page.width() / 2 + margin, 2000);
    const QSizeF wide(4000, page.height() / 4 + margin);
    // Whole page takes the smaller of the width and height fits. The height fit of 2000 is far
    // larger, so 0.5 stands.
    EXPECT_NEAR(m.scale(tall), 0.5, 1e-9); // whole page: the narrower fit
    // Here the height gives (100 / 4) / 100 = 0.25, and the 4000 width allows much more.
    EXPECT_NEAR(m.scale(wide), 0.25, 1e-9);
    m.setZoomMode(PreviewModel::Zoom::PageWidth);
    EXPECT_NEAR(m.scale(wide), (4000 - margin) / page.width(), 1e-9);
    m.setZoomPercent(150);
    EXPECT_EQ(m.zoomMode(), PreviewModel::Zoom::Percent);
    EXPECT_DOUBLE_EQ(m.scale(tall), 1.5);
    // Percentages above 400 are clamped to 400.
    m.setZoomPercent(5000);
    EXPECT_EQ(m.zoomPercent(), 400);

    // Stepping starts from the scale in use, whatever the mode.
    m.setZoomMode(PreviewModel::Zoom::WholePage);
    // Whole page gives 50 % in the tall area; one step in gives 75, and two steps out give 50 and
    // then 25.
    m.zoomIn(tall); // 50 % in use
    EXPECT_EQ(m.zoomPercent(), 75);
    m.zoomOut(tall);
    m.zoomOut(tall);
    EXPECT_EQ(m.zoomPercent(), 25);
    // 25 % is the floor, so stepping out from it changes nothing.
    m.zoomOut(tall);
    EXPECT_EQ(m.zoomPercent(), 25);
}

// Search is case-insensitive by default, matches by containment, and each match highlights its
// item's rectangle on its own page only.
TEST(PreviewModel, SearchFindsHighlightsAndGoesOn) {
    PreviewModel m(preparedSample());
    // "fila 1" is in rows 1 and 10 to 19: page 1 (rows 1, 10 to 13), page 2 (14 to 19).
    ASSERT_TRUE(m.find(QStringLiteral("FILA 1")));
    EXPECT_EQ(m.currentPage(), 0);
    const auto first = *m.currentMatch();
    EXPECT_EQ(m.pages()[0].items[size_t(first.item)].text, QStringLiteral("fila 1"));
    // The highlight for the match's page is the matched item's rectangle. Page 1 holds no current
    // match, so its highlight is a null rectangle.
    EXPECT_EQ(m.highlight(0), m.pages()[0].items[size_t(first.item)].rect);
    EXPECT_TRUE(m.highlight(1).isNull());
    QStringList found{QStringLiteral("fila 1")};
    // findNext returns false once no further match is left, so the list stops after "fila 19" on
    // page 2.
    while (m.findNext())
        found << m.pages()[size_t(m.currentPage())].items[size_t(m.currentMatch()->item)].text;
    QStringList expected{QStringLiteral("fila 1")};
    for (int i = 10; i <= 19; ++i)
        expected << QStringLiteral("fila %1").arg(i);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(m.currentPage(), 1); // the last match stays on view

    // A new search starts at the page on view, not at the start of the report.
    m.last();
    // The search starts from page 3 (rows 27 to 30), so its first match there is "fila 27", not
    // "fila 2" on page 1.
    ASSERT_TRUE(m.find(QStringLiteral("fila 2")));
    EXPECT_EQ(m.pages()[2].items[size_t(m.currentMatch()->item)].text, QStringLiteral("fila 27"));
    // A failed search clears the current match.
    EXPECT_FALSE(m.find(QStringLiteral("Fila 2"), /*caseSensitive*/ true));
    EXPECT_FALSE(m.currentMatch());
}

TEST(PreviewModel, SearchGoesOnFromTheFirstPageAfterTheLastAndRoundsTheReportOnce) {
    // Rows 1 to 13 on page 1, 14 to 26 on page 2, 27 to 30 on page 3.
    PreviewModel m(preparedSample());
    // Reads the text of the current match on the page on view. It must only be called while a
    // match exists.
    auto matchText = [&] {
        return m.pages()[size_t(m.currentPage())].items[size_t(m.currentMatch()->item)].text;
    };
    // From page 3 no row contains "fila 5", so the search goes round to page 1 and finds it there.
    m.last();
    ASSERT_TRUE(m.find(QStringLiteral("fila 5")));
    EXPECT_EQ(m.currentPage(), 0);
    EXPECT_EQ(matchText(), QStringLiteral("fila 5"));

    // From page 2 the steps go to the end, on from the start, and stop where they began.
    m.setCurrentPage(1);
    ASSERT_TRUE(m.find(QStringLiteral("fila 2")));
    QStringList found{matchText()};
    while (m.findNext())
        found << matchText();
    // Page 2 gives rows 20 to 26 and page 3 gives 27 to 29. The search then goes round to page 1
    // for "fila 2" and stops before page 2, where it began.
    QStringList expected;
    for (int i = 20; i <= 29; ++i)
        expected << QStringLiteral("fila %1").arg(i);
    expected << QStringLiteral("fila 2");
    EXPECT_EQ(found, expected);
    EXPECT_EQ(m.currentPage(), 0); // the last match stays on view
    // The next step starts a new round.
    ASSERT_TRUE(m.findNext());
    EXPECT_EQ(matchText(), QStringLiteral("fila 20"));
}

// The window's spin box counts pages from one, while the model counts from zero. Messages go
// through the seams instead of dialogs.
TEST(PreviewWindow, ButtonsFollowThePageAndSearchShowsTheMatch) {
    // seams is declared before the window, so the window can use it for its whole life.
    FakeSeams seams;
    PreviewWindow w(preparedSample(), QStringLiteral("Prueba"), nullptr, &seams);
    auto* box = w.findChild<QSpinBox*>();
    ASSERT_TRUE(box);
    // Finds a tool button by the start of its tooltip; returns null when none matches.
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
    // Setting the spin box to 1 moves the model to page 0, so the box drives the page as well as
    // following it.
    box->setValue(1);
    EXPECT_EQ(w.model().currentPage(), 0);

    EXPECT_TRUE(w.search(QStringLiteral("fila 20")));
    EXPECT_EQ(box->value(), 2);
    EXPECT_TRUE(seams.messages.isEmpty());
    // The only match has been shown, so the next step fails and reports "no more" through
    // message().
    EXPECT_FALSE(w.searchNext()); // only one
    EXPECT_FALSE(w.search(QStringLiteral("no está")));
    ASSERT_EQ(seams.messages.size(), 2);
    EXPECT_EQ(seams.messages[0],
              QStringLiteral("No hay más apariciones del texto «fila 20» en el informe."));
    EXPECT_EQ(seams.messages[1], QStringLiteral("No se encontró el texto «no está»."));
}

// An export with no file chosen fails quietly. A name without a suffix gets the exporter's one,
// and a cancelled export removes its partial file.
TEST(PreviewWindow, ExportsThroughTheFileSeamAndLeavesNothingWhenCancelled) {
    QTemporaryDir dir;
    FakeSeams seams;
    const auto pages = preparedSample();
    PreviewWindow w(pages, QStringLiteral("Prueba"), nullptr, &seams);

    // findExporter is dereferenced directly, so these formats must be registered.
    EXPECT_FALSE(w.exportTo(*findExporter(u"csv"))); // no file chosen: nothing happens
    EXPECT_TRUE(seams.messages.isEmpty());

    seams.fileName = dir.filePath(QStringLiteral("filas")); // the suffix is added
    ASSERT_TRUE(w.exportTo(*findExporter(u"csv")));
    QFile f(dir.filePath(QStringLiteral("filas.csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // csvText gives what the CSV exporter should write for these pages; the file must match it
    // byte for byte once decoded.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), csvText(pages));

    seams.fileName = dir.filePath(QStringLiteral("cancelado.pdf"));
    seams.steps = 0;
    seams.cancelAtStep = 1; // before the second page
    EXPECT_FALSE(w.exportTo(*findExporter(u"pdf")));
    EXPECT_FALSE(QFile::exists(seams.fileName));
    EXPECT_EQ(seams.messages, QStringList{QStringLiteral("Exportación cancelada.")});
}

// The export menu has one action per exporter, in the order of exporters(), each named with an
// ellipsis. The email action writes a PDF named after the window title without asking for a file.
TEST(PreviewWindow, ExportMenuListsEveryExportAndTheEmailAsksForNoFile) {
    FakeSeams seams;
    struct : MailClient {
        QString subject, attachment;
        // Records what the window passes; the third argument is left alone and true reports the
        // mail as composed.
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

    // indexOf returns -1 if no exporter is named "Correo electrónico", which would make this index
    // invalid; the test needs that exporter listed.
    menu->actions()[listed.indexOf(QStringLiteral("Correo electrónico…"))]->trigger();
    EXPECT_EQ(seams.fileAsked, 0);
    EXPECT_TRUE(seams.messages.isEmpty()) << seams.messages.join('\n').toStdString();
    EXPECT_EQ(mail.subject, QStringLiteral("Prueba"));
    EXPECT_EQ(QFileInfo(mail.attachment).fileName(), QStringLiteral("Prueba.pdf"));
    EXPECT_TRUE(QFile::exists(mail.attachment));
    // The attachment's folder is removed so that the file written for the mail does not outlive
    // the test.
    QDir(QFileInfo(mail.attachment).path()).removeRecursively();
}

// Printing without the window: the printer's page range chooses the pages.
TEST(ReportPrint, PrintingTakesThePrintersPageRange) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("impreso.pdf"));
    // The range 2 to 2 selects only the second page, which holds rows 14 to 26.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 2);
    QString error;
    ASSERT_TRUE(printPages(preparedSample(), printer, &error)) << error.toStdString();
    // pdfinfo must be installed for this check. The output is expected to report exactly one page.
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {path}).contains(QRegularExpression("Pages:\\s+1")));
    const QString text = run(QStringLiteral("pdftotext"), {path, "-"});
    EXPECT_TRUE(text.contains(QStringLiteral("fila 14")));
    EXPECT_FALSE(text.contains(QStringLiteral("fila 13")));
    EXPECT_FALSE(text.contains(QStringLiteral("fila 27")));
}

// Printing writes one sheet per prepared page, sized to that page. The range from the printer
// dialog picks which pages are printed.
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
    // Pages 2 and 3 hold rows 14 to 30, so "fila 13" from page 1 must be absent.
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
    // The counter is reset so that the cancel falls on the second progress step of this print
    // alone.
    seams.steps = 0;
    seams.cancelAtStep = 1;
    EXPECT_FALSE(w.print());
    EXPECT_EQ(seams.messages.last(), QStringLiteral("Impresión cancelada."));
}

// 22 entries are two group headers and twenty rows. Each row's parent is its group's index: 0 for
// rows 1 to 12 and 13 for rows 13 to 20, even across the page break.
TEST(PreviewModel, OutlineIsATreeOfTheEntriesAndLeadsToTheirPages) {
    GroupedReport r;
    PreviewModel m(r.pages());
    ASSERT_EQ(m.pageCount(), 2);
    const auto& outline = m.outline();
    ASSERT_EQ(outline.size(), 22u);
    EXPECT_EQ(outline[0], (PreviewModel::OutlineNode{QStringLiteral("Grupo A"), 0,
                                                     m.pages()[0].items[0].rect.top(), -1}));
    EXPECT_EQ(outline[1].text, QStringLiteral("fila 1"));
    EXPECT_EQ(outline[1].parent, 0);
    EXPECT_EQ(outline[12].parent, 0);
    // Group B's header closes page 1; its rows on page 2 are still under it.
    const auto& groupB = outline[13];
    EXPECT_EQ(groupB.text, QStringLiteral("Grupo B"));
    EXPECT_EQ(groupB.page, 0);
    EXPECT_EQ(groupB.parent, -1);
    EXPECT_EQ(groupB.y,
              m.pages()[0].items[size_t(itemShowing(m.pages()[0], "Grupo B"))].rect.top());
    // Row 13 is the first entry on page 2 (index 1), and its parent is 13, group B on page 1.
    EXPECT_EQ(outline[14],
              (PreviewModel::OutlineNode{QStringLiteral("fila 13"), 1, outline[14].y, 13}));

    EXPECT_TRUE(m.goToOutline(14));
    EXPECT_EQ(m.currentPage(), 1);
    EXPECT_TRUE(m.goToOutline(0));
    EXPECT_EQ(m.currentPage(), 0);
    // Indexes outside 0 to 21 return false and leave the page on view unchanged.
    EXPECT_FALSE(m.goToOutline(22));
    EXPECT_FALSE(m.goToOutline(-1));
    EXPECT_EQ(m.currentPage(), 0);

    // Levels that jump (a damaged file, a design without the outer entry)
    // hang under the nearest shallower entry.
    std::vector<PreparedPage> odd(2);
    // Each parent in the expected list is the nearest earlier entry with a smaller third value.
    // "a" (2) has none before it, "b" (5) hangs under "a", and "c" (1) becomes a root.
    odd[0].outline = {{"a", 0, 2}, {"b", 0, 5}, {"c", 0, 1}};
    // The search for a parent goes on across pages: "d" (3) on page 2 hangs under "c" at index 2,
    // and "e" (0) is a root.
    odd[1].outline = {{"d", 0, 3}, {"e", 0, 0}};
    PreviewModel o(odd);
    std::vector<int> parents;
    for (const auto& n : o.outline())
        parents.push_back(n.parent);
    EXPECT_EQ(parents, (std::vector<int>{-1, 0, -1, 2, -1}));
}

// Page setup needs the report behind the pages. A new set-up prepares the report again and resets
// to the first page, while a rejected or stopped set-up keeps the old setup and pages.
TEST(PreviewModel, PageSetupPreparesTheReportAgainOnTheNewPaper) {
    GroupedReport r;
    PreviewModel m(r.pages());
    EXPECT_FALSE(m.canSetUpPage()); // pages alone
    m.setReport(&r.report);
    ASSERT_TRUE(m.canSetUpPage());
    PageSetup setup = m.pageSetup();
    // 210 by 100 mm is the upright sheet of 100 by 210 turned.
    EXPECT_EQ(setup, (PageSetup{100, 210, true, 10, 10, 10, 10}));
    m.last();
    QString error;

    setup = PageSetup{}; // A4 upright: everything on one page
    ASSERT_TRUE(m.setPageSetup(setup, &error)) << error.toStdString();
    EXPECT_EQ(m.pageCount(), 1);
    // The page on view was the last. After preparing again the model shows the first page.
    EXPECT_EQ(m.currentPage(), 0);
    EXPECT_EQ(m.pageSetup(), setup);
    EXPECT_NEAR(m.pages()[0].size.height(), 297 * kPixelsPerMm, 1e-9);

    setup.landscape = true;
    ASSERT_TRUE(m.setPageSetup(setup, &error)) << error.toStdString();
    // Landscape swaps the sheet, so A4 becomes 297 wide by 210 high.
    EXPECT_NEAR(m.pages()[0].size.width(), 297 * kPixelsPerMm, 1e-9);
    EXPECT_NEAR(m.pages()[0].size.height(), 210 * kPixelsPerMm, 1e-9);

    // A page 60 mm high holds a header and six rows: four pages, with the
    // outline made again for them.
    setup = PageSetup{60, 210, true, 10, 10, 10, 10};
    ASSERT_TRUE(m.setPageSetup(setup, &error)) << error.toStdString();
    EXPECT_EQ(m.pageCount(), 4);
    // The outline is built again from the new pages, so its last entry moves to the fourth page.
    EXPECT_EQ(m.outline().back().page, 3);

    // Wrong set-ups and failed preparations leave the design and the pages.
    const auto before = m.pages();
    const struct {
        PageSetup setup;
        const char* error;
    } wrong[] = {
        {{210, 297, false, 100, 100, 10, 10},
         "Los márgenes no dejan espacio para el contenido de la página."},
        {{210, 297, true, 10, 10, 100, 100},
         "Los márgenes no dejan espacio para el contenido de la página."},
        {{210, 297, false, -1, 10, 10, 10}, "Los márgenes no pueden ser negativos."},
        {{10, 297, false, 0, 0, 0, 0}, "El tamaño del papel debe estar entre 50 y 2000 mm."},
    };
    for (const auto& w : wrong) {
        EXPECT_FALSE(m.setPageSetup(w.setup, &error));
        EXPECT_EQ(error, QString::fromUtf8(w.error));
    }
    // With DS removed the preparation itself fails. The error names the data set, and the set-up
    // and pages from the 60 mm run stay.
    r.report.removeDataSet(QStringLiteral("DS"));
    EXPECT_FALSE(m.setPageSetup(PageSetup{}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("DS"))) << error.toStdString();
    EXPECT_EQ(m.pageSetup(), setup);
    EXPECT_TRUE(m.pages() == before);

    // Stopped by the progress handler: no message, nothing changed.
    r.report.addDataSet(QStringLiteral("DS"), &r.ds);
    // The handler returning false stops the preparation. That counts as a cancel, so the error
    // stays empty and the four pages remain.
    EXPECT_FALSE(m.setPageSetup(PageSetup{}, &error, [](int) { return false; }));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(m.pageSetup(), setup);
    EXPECT_EQ(m.pageCount(), 4);
}

// Edits change only the text of one item on one page. The model tracks edits against the printed
// text, so editing back to the original, or undoing, leaves edited() false.
TEST(PreviewModel, EditingATextChangesThatPageOnlyAndCanBeUndone) {
    GroupedReport r;
    const auto original = r.pages();
    PreviewModel m(original);
    const int item = itemShowing(m.pages()[1], "fila 15");
    ASSERT_GE(item, 0);
    const QRectF rect = m.pages()[1].items[size_t(item)].rect;
    // textItemAt returns the index of the text item under a point on the given page, and -1 for
    // blank space or a page that does not exist.
    EXPECT_EQ(m.textItemAt(1, rect.center()), item);
    EXPECT_EQ(m.textItemAt(1, QPointF(1, 1)), -1); // the margin
    EXPECT_EQ(m.textItemAt(5, rect.center()), -1);
    EXPECT_FALSE(m.edited());

    ASSERT_TRUE(m.setItemText(1, item, QStringLiteral("fila quince")));
    EXPECT_TRUE(m.edited());
    EXPECT_EQ(m.pages()[1].items[size_t(item)].text, QStringLiteral("fila quince"));
    // The rectangle is kept, so the new text is drawn in the old box.
    EXPECT_EQ(m.pages()[1].items[size_t(item)].rect, rect);
    EXPECT_TRUE(m.pages()[0] == original[0]);
    auto expected = original[1];
    expected.items[size_t(item)].text = QStringLiteral("fila quince");
    EXPECT_TRUE(m.pages()[1] == expected);
    // Found by the search as it now reads.
    EXPECT_TRUE(m.find(QStringLiteral("quince")));

    // Out-of-range pages or items are refused and change nothing.
    EXPECT_FALSE(m.setItemText(1, 999, QStringLiteral("x")));
    EXPECT_FALSE(m.setItemText(-1, 0, QStringLiteral("x")));
    // Back to the printed text by hand: nothing left to undo.
    ASSERT_TRUE(m.setItemText(1, item, QStringLiteral("otra")));
    ASSERT_TRUE(m.setItemText(1, item, QStringLiteral("fila 15")));
    EXPECT_FALSE(m.edited());

    // Several edits on two pages are made before undoEdits, which must restore every page to the
    // original.
    ASSERT_TRUE(m.setItemText(0, 0, QStringLiteral("Grupo Uno")));
    ASSERT_TRUE(m.setItemText(0, 0, QStringLiteral("Grupo 1")));
    ASSERT_TRUE(m.setItemText(1, item, QStringLiteral("fila quince")));
    m.undoEdits();
    EXPECT_FALSE(m.edited());
    EXPECT_TRUE(m.pages() == original);

    // One page with a single rectangle shape. Shapes are not text, so neither hit-testing nor
    // editing accepts them.
    std::vector<PreparedPage> withShape(1);
    withShape[0].items.resize(1);
    withShape[0].items[0].kind = DisplayItem::Rect;
    withShape[0].items[0].rect = QRectF(0, 0, 10, 10);
    PreviewModel shapes(withShape);
    EXPECT_EQ(shapes.textItemAt(0, QPointF(5, 5)), -1);
    EXPECT_FALSE(shapes.setItemText(0, 0, QStringLiteral("x")));
}

// A saved file keeps the edited texts and the outline. Loading it gives an unedited model with no
// design behind it; a failed load keeps everything as it was.
TEST(PreviewModel, SavedReportLoadsBackPageEqualWithItsEditsAndOutline) {
    GroupedReport r;
    PreviewModel m(r.pages());
    m.setReport(&r.report);
    // Item 0 on page 2 is edited before saving, so the file must carry the changed text.
    ASSERT_TRUE(m.setItemText(1, 0, QStringLiteral("cambiado")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grupos.qpr"));
    QString error;
    ASSERT_TRUE(m.save(path, &error)) << error.toStdString();

    PreviewModel loaded;
    // Even with a report set, pages taken from a file leave page setup off.
    loaded.setReport(&r.report);
    ASSERT_TRUE(loaded.load(path, &error)) << error.toStdString();
    EXPECT_TRUE(loaded.pages() == m.pages());
    EXPECT_EQ(loaded.outline(), m.outline());
    EXPECT_EQ(loaded.currentPage(), 0);
    EXPECT_FALSE(loaded.edited());       // as saved, nothing to undo
    EXPECT_FALSE(loaded.canSetUpPage()); // no design behind a file

    // A file that does not load leaves the pages on view.
    QFile bad(dir.filePath(QStringLiteral("malo.qpr")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("no es un informe");
    bad.close();
    // Moving to page 2 before the bad load shows that a failed load keeps the page on view as well
    // as the pages.
    m.next();
    EXPECT_FALSE(m.load(bad.fileName(), &error));
    EXPECT_EQ(error, QStringLiteral("No se ha podido abrir el informe «%1»: el archivo no es un "
                                    "informe preparado.")
                         .arg(bad.fileName()));
    EXPECT_EQ(m.currentPage(), 1);
    EXPECT_TRUE(m.edited());
    EXPECT_TRUE(m.canSetUpPage());
}

// Runs the toolbar commands in turn on one window, so each step starts from the state the previous
// one left.
TEST(PreviewWindow, ToolbarCommandsOfPreparedReports) {
    QTemporaryDir dir;
    FakeSeams seams;
    // The report is declared before the window, so it outlives the window that setReport later
    // points at it.
    GroupedReport r;
    const auto twoPages = r.pages();
    PreviewWindow w(twoPages, QStringLiteral("Grupos"), nullptr, &seams);
    auto button = [&](const QString& text) {
        for (auto* b : w.findChildren<QToolButton*>())
            if (b->text() == text)
                return b;
        return static_cast<QToolButton*>(nullptr);
    };
    auto* box = w.findChild<QSpinBox*>();
    auto* tree = w.findChild<QTreeWidget*>();
    QToolButton* setupButton = button(QStringLiteral("Página"));
    QToolButton* editButton = button(QStringLiteral("Editar"));
    QToolButton* quick = button(QStringLiteral("PDF"));
    ASSERT_TRUE(box && tree && setupButton && editButton && quick);

    // The outline shows with its groups; a click on an entry shows its page.
    EXPECT_FALSE(tree->isHidden());
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // The second top-level item is group B, and its first child is row 13 on page 2.
    QTreeWidgetItem* row13 = tree->topLevelItem(1)->child(0);
    ASSERT_TRUE(row13);
    EXPECT_EQ(row13->text(0), QStringLiteral("fila 13"));
    // The signal is emitted directly, as a mouse click would emit it.
    emit tree->itemClicked(row13, 0);
    EXPECT_EQ(box->value(), 2);

    // Editing: a click on a text in edit mode asks for its new text.
    EXPECT_FALSE(setupButton->isEnabled()); // no report behind these pages
    editButton->click();
    const int item = itemShowing(w.model().pages()[1], "fila 13");
    const QPointF at = w.model().pages()[1].items[size_t(item)].rect.center();
    seams.editedText = QStringLiteral("fila trece");
    // In edit mode the click point finds the text item, and the editText seam's answer becomes its
    // new text.
    EXPECT_TRUE(w.editTextAt(at));
    EXPECT_EQ(w.model().pages()[1].items[size_t(item)].text, QStringLiteral("fila trece"));
    seams.editedText.reset(); // cancelled
    // An empty answer means the dialog was cancelled, so nothing changes and the call returns
    // false.
    EXPECT_FALSE(w.editTextAt(at));

    // Page setup with edits made asks first; no: nothing changes.
    w.setReport(&r.report);
    EXPECT_TRUE(setupButton->isEnabled());
    seams.pageSetup = PageSetup{};
    // The edit above is still in place, so the window asks before re-preparing. The answer no
    // keeps both pages.
    EXPECT_FALSE(w.setUpPage());
    ASSERT_EQ(seams.questions.size(), 1);
    EXPECT_EQ(box->maximum(), 2);
    seams.confirmAnswer = true;
    // Asked again, since the edit still stands, so the count of questions rises to two; the yes
    // answer prepares A4, which holds all rows on one page.
    ASSERT_TRUE(w.setUpPage()) << seams.messages.join('\n').toStdString();
    EXPECT_EQ(box->maximum(), 1);
    EXPECT_EQ(w.model().pageCount(), 1);

    // Save, then open: the file's pages, the page setup off.
    seams.fileName = dir.filePath(QStringLiteral("copia")); // the suffix is added
    // saveFile takes its name from the exportFileName seam and adds the .qpr suffix.
    ASSERT_TRUE(w.saveFile()) << seams.messages.join('\n').toStdString();
    const QString saved = dir.filePath(QStringLiteral("copia.qpr"));
    ASSERT_TRUE(QFile::exists(saved));
    const auto onePage = w.model().pages();
    ASSERT_TRUE(savePreparedPages(twoPages, dir.filePath(QStringLiteral("dos.qpr"))));
    seams.openName = dir.filePath(QStringLiteral("dos.qpr"));
    // Edits not saved: opening another file asks first.
    ASSERT_TRUE(w.model().setItemText(0, 0, QStringLiteral("otro texto")));
    seams.confirmAnswer = false;
    EXPECT_FALSE(w.openFile());
    // Three questions so far: two from the page set-ups and this one from the refused open.
    EXPECT_EQ(seams.questions.size(), 3);
    EXPECT_EQ(box->maximum(), 1);
    seams.confirmAnswer = true;
    ASSERT_TRUE(w.openFile()) << seams.messages.join('\n').toStdString();
    EXPECT_EQ(box->maximum(), 2);
    // The title takes the opened file's base name.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vista previa - dos"));
    // Pages opened from a file have no design behind them, so page setup is off again.
    EXPECT_FALSE(setupButton->isEnabled());
    seams.openName = saved;
    ASSERT_TRUE(w.openFile());
    EXPECT_TRUE(w.model().pages() == onePage);

    // Quick export: PDF at first, then the format exported last.
    seams.fileName = dir.filePath(QStringLiteral("rapido"));
    // Before any export the quick button runs the PDF exporter.
    ASSERT_TRUE(quick->isEnabled());
    quick->click();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("rapido.pdf"))));
    ASSERT_TRUE(w.exportTo(*findExporter(u"csv")));
    EXPECT_EQ(quick->text(), QStringLiteral("CSV"));
    // The CSV file is removed, so its presence after the click proves the quick button now exports
    // CSV.
    QFile::remove(dir.filePath(QStringLiteral("rapido.csv")));
    quick->click();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("rapido.csv"))));
}
