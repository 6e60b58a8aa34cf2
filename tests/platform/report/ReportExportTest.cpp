// Exports of prepared pages: exact CSV and text, the PDF's pages and text read
// back with pdftotext, the XLSX's cells read back from its XML, images, and no
// half file when an export fails or is cancelled.

#include "ReportTestSupport.h"

#include "platform/report/ReportExport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

using namespace qev::report;

namespace {

DisplayItem text(double left, double top, const QString& s) {
    DisplayItem it;
    it.kind = DisplayItem::Text;
    it.rect = QRectF(left, top, 150, 20);
    it.text = s;
    it.fontFamily = QStringLiteral("DejaVu Sans");
    return it;
}

// Two pages: a title, a table of two columns with a value that needs quoting
// in CSV, a line (not a cell) and a second page with one more row.
std::vector<PreparedPage> sample() {
    PreparedPage p1;
    p1.size = QSizeF(794, 400);
    p1.items = {text(40, 40, QStringLiteral("Informe")), text(40, 70, QStringLiteral("Matrícula")),
                text(200, 70, QStringLiteral("Estado")), text(40, 90, QStringLiteral("1234ABC")),
                text(200, 90, QStringLiteral("en ruta; \"rápido\""))};
    DisplayItem line;
    line.kind = DisplayItem::Line;
    line.rect = QRectF(40, 88, 300, 0);
    p1.items.push_back(line);
    PreparedPage p2;
    p2.size = p1.size;
    p2.items = {text(40, 40, QStringLiteral("5678DEF")), text(200, 40, QStringLiteral("parado"))};
    return {p1, p2};
}

QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(ReportExport, CsvAndTextAreExact) {
    const auto pages = sample();
    EXPECT_EQ(csvText(pages), QStringLiteral("Informe;\r\n"
                                             "Matrícula;Estado\r\n"
                                             "1234ABC;\"en ruta; \"\"rápido\"\"\"\r\n"
                                             "5678DEF;parado\r\n"));
    EXPECT_EQ(plainText(pages), QStringLiteral("     Informe\r\n"
                                               "     Matrícula           Estado\r\n"
                                               "     1234ABC             en ruta; \"rápido\"\r\n"
                                               "\f     5678DEF             parado\r\n"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("informe.csv"));
    QString error;
    ASSERT_TRUE(exportPages(pages, u"csv", path, &error)) << error.toStdString();
    EXPECT_EQ(readText(path), csvText(pages));
}

TEST(ReportExport, PdfHasEveryPageWithSelectableText) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("informe.pdf"));
    QString error;
    int progressCalls = 0;
    ExportOptions o;
    o.progress = [&](int page, int pages) {
        ++progressCalls;
        return page <= pages;
    };
    ASSERT_TRUE(exportPages(sample(), u"pdf", path, &error, o)) << error.toStdString();
    EXPECT_EQ(progressCalls, 2);
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {path}).contains(QRegularExpression("Pages:\\s+2")));
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, "-"});
    for (const char* s : {"Informe", "Matrícula", "1234ABC", "en ruta; \"rápido\"", "5678DEF"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char('\f')), 2); // one per page
}

TEST(ReportExport, XlsxHoldsOneCellPerTextByRowAndColumn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("informe.xlsx"));
    QString error;
    ASSERT_TRUE(exportPages(sample(), u"xlsx", path, &error)) << error.toStdString();
    const QString sheet =
        run(QStringLiteral("unzip"), {QStringLiteral("-p"), path, "xl/worksheets/sheet1.xml"});
    const QString strings =
        run(QStringLiteral("unzip"), {QStringLiteral("-p"), path, "xl/sharedStrings.xml"});
    // Cells by reference, through the shared strings in the order written.
    QStringList shared;
    QRegularExpression si(QStringLiteral("<t[^>]*>([^<]*)</t>"));
    for (auto m = si.globalMatch(strings); m.hasNext();)
        shared << m.next().captured(1).replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    QStringList cells;
    QRegularExpression c(
        QStringLiteral("<c r=\"([A-Z]+[0-9]+)\"[^>]*t=\"s\"[^>]*><v>([0-9]+)</v>"));
    for (auto m = c.globalMatch(sheet); m.hasNext();) {
        const auto k = m.next();
        cells << k.captured(1) + QLatin1Char('=') + shared.value(k.captured(2).toInt());
    }
    EXPECT_EQ(cells, QStringList({"A1=Informe", "A2=Matrícula", "B2=Estado", "A3=1234ABC",
                                  "B3=en ruta; \"rápido\"", "A4=5678DEF", "B4=parado"}));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) ==
                QStringList{QStringLiteral("informe.xlsx")}); // no temporary left behind
}

TEST(ReportExport, ImagesHtmlAndFailuresLeaveNoHalfFile) {
    QTemporaryDir dir;
    const auto pages = sample();
    QString error;
    for (const char* i : {"png", "jpeg", "bmp", "tiff"}) {
        const QString id = QString::fromLatin1(i);
        if (!QImageReader::supportedImageFormats().contains(i))
            continue;
        const QString path = dir.filePath(QStringLiteral("p.") + findExporter(id)->suffix);
        ASSERT_TRUE(exportPages(pages, id, path, &error, {192, {}})) << error.toStdString();
        for (const QString& f : imageFileNames(path, 2)) {
            QImageReader r(f);
            EXPECT_EQ(r.format(), QByteArray(i)) << f.toStdString();
            EXPECT_EQ(r.size(), QSize(1588, 800)) << f.toStdString();
        }
    }
    EXPECT_EQ(imageFileNames(QStringLiteral("/x/informe.png"), 2),
              QStringList({"/x/informe_1.png", "/x/informe_2.png"}));

    const QString html = htmlText(pages);
    EXPECT_EQ(html.count(QStringLiteral("class=\"page\"")), 2);
    EXPECT_TRUE(html.contains(QStringLiteral(">en ruta; &quot;rápido&quot;</div>")));

    // An older file stays as it was when the new export is cancelled; an
    // unwritable place is said in Spanish.
    const QString pdf = dir.filePath(QStringLiteral("viejo.pdf"));
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("viejo");
    }
    ExportOptions cancel;
    cancel.progress = [](int page, int) { return page < 2; };
    EXPECT_FALSE(exportPages(pages, u"pdf", pdf, &error, cancel));
    EXPECT_EQ(error, QStringLiteral("Exportación cancelada."));
    EXPECT_EQ(readText(pdf), QStringLiteral("viejo"));
    EXPECT_FALSE(exportPages(pages, u"csv", dir.filePath(QStringLiteral("no/existe.csv")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("No se ha podido escribir el archivo")))
        << error.toStdString();
    EXPECT_FALSE(
        exportPages(pages, u"xlsx", dir.filePath(QStringLiteral("no/existe.xlsx")), &error));
    EXPECT_EQ(QDir(dir.path())
                  .entryList({QStringLiteral("*.xlsx"), QStringLiteral(".qev*")},
                             QDir::Files | QDir::Hidden),
              QStringList());
}

TEST(ReportExport, PrintingTakesThePrintersPageRange) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("impreso.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 2);
    QString error;
    ASSERT_TRUE(printPages(sample(), printer, &error)) << error.toStdString();
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {path}).contains(QRegularExpression("Pages:\\s+1")));
    const QString text = run(QStringLiteral("pdftotext"), {path, "-"});
    EXPECT_TRUE(text.contains(QStringLiteral("5678DEF")));
    EXPECT_FALSE(text.contains(QStringLiteral("Informe")));
}

} // namespace
