// Exports of prepared pages: exact CSV and text, the PDF's pages and text read
// back with pdftotext, the XLSX's cells read back from its XML, the images read
// back with Pillow, the office documents converted back by LibreOffice, the
// e-mail handed to a mail program, and no half file when an export fails or is
// cancelled.

#include "ReportTestSupport.h"

#include "platform/report/ReportExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <tuple>

using namespace qev::report;

namespace {

// Builds a text item with a fixed 150×20 box and a named font. Only its position and text vary
// between calls.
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
    // The line lies inside the table, between the header row and the first data row. It has zero
    // height and must not become a row or a cell in CSV, text or XLSX.
    DisplayItem line;
    line.kind = DisplayItem::Line;
    line.rect = QRectF(40, 88, 300, 0);
    p1.items.push_back(line);
    PreparedPage p2;
    p2.size = p1.size;
    p2.items = {text(40, 40, QStringLiteral("5678DEF")), text(200, 40, QStringLiteral("parado"))};
    return {p1, p2};
}

// Returns an empty string when the file cannot be opened, so a missing file shows up as a failed
// comparison rather than a crash.
QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Failures are EXPECTs, not ASSERTs, so the calling test goes on with whatever output arrived.
// Standard error is attached to the message, and the default limit is 30 seconds.
QString run(const QString& program, const QStringList& args, int timeoutMs = 30000) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(timeoutMs)) << program.toStdString() << " did not finish";
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": "
                               << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Debian's Python, with its python3-pil and python3-openpyxl.
QString python(const char* script, const QStringList& args) {
    // The script goes in through -c, and args become its sys.argv[1:].
    return run(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args);
}

// Converts the files into folder `out` with LibreOffice (one start for all of
// them, on a profile of its own so that tests running at once do not meet).
void convertWithLibreOffice(const QStringList& files, const QString& target, const QString& out) {
    // The temporary profile is removed when this function returns, after the conversion has
    // finished. The LibreOffice option takes it as a file URL.
    QTemporaryDir profile;
    run(QStringLiteral("soffice"),
        QStringList{QStringLiteral("-env:UserInstallation=file://") + profile.path(),
                    QStringLiteral("--headless"), QStringLiteral("--norestore"),
                    QStringLiteral("--convert-to"), target, QStringLiteral("--outdir"), out} +
            files,
        180000);
}

// The cells of each file's first sheet as "A1=str:text", read by openpyxl,
// with the number format after a "|" when it is not the general one.
const char* const kSheetCells = R"(
import sys, openpyxl
for f in sys.argv[1:]:
    print("#")
    for row in openpyxl.load_workbook(f).active.iter_rows():
        for c in row:
            if c.value is not None:
                f = "" if c.number_format == "General" else "|" + c.number_format
                print(f"{c.coordinate}={type(c.value).__name__}:{c.value}{f}")
)";

// Cells are grouped into rows by their top and separated by ";", with CRLF line ends. The title
// row ends with ";" because the table has two columns. The value holding ";" and quotes is quoted,
// with its quotes doubled. The second page just continues the rows.
TEST(ReportExport, CsvAndTextAreExact) {
    const auto pages = sample();
    EXPECT_EQ(csvText(pages), QStringLiteral("Informe;\r\n"
                                             "Matrícula;Estado\r\n"
                                             "1234ABC;\"en ruta; \"\"rápido\"\"\"\r\n"
                                             "5678DEF;parado\r\n"));
    // Text starts at the column its left edge gives: 40 puts it at column 5 and 200 at column 25,
    // eight pixels a column. A form feed begins the second page.
    EXPECT_EQ(plainText(pages), QStringLiteral("     Informe\r\n"
                                               "     Matrícula           Estado\r\n"
                                               "     1234ABC             en ruta; \"rápido\"\r\n"
                                               "\f     5678DEF             parado\r\n"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("informe.csv"));
    QString error;
    // The written file must equal csvText byte for byte, so the file export and the string
    // function go through the same text.
    ASSERT_TRUE(exportPages(pages, u"csv", path, &error)) << error.toStdString();
    EXPECT_EQ(readText(path), csvText(pages));
}

TEST(ReportExport, PdfHasEveryPageWithSelectableText) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("informe.pdf"));
    QString error;
    int progressCalls = 0;
    ExportOptions o;
    // The callback counts its calls and returns true, since page <= pages always holds, so the
    // export runs to the end. Two calls means one per page.
    o.progress = [&](int page, int pages) {
        ++progressCalls;
        return page <= pages;
    };
    ASSERT_TRUE(exportPages(sample(), u"pdf", path, &error, o)) << error.toStdString();
    EXPECT_EQ(progressCalls, 2);
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {path}).contains(QRegularExpression("Pages:\\s+2")));
    // "-" makes pdftotext write the text to standard output. -layout keeps items of one row on one
    // line.
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, "-"});
    for (const char* s : {"Informe", "Matrícula", "1234ABC", "en ruta; \"rápido\"", "5678DEF"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
    // pdftotext ends each page with a form feed, so two feeds mean two pages.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 2); // one per page
}

TEST(ReportExport, XlsxHoldsOneCellPerTextByRowAndColumn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("informe.xlsx"));
    QString error;
    ASSERT_TRUE(exportPages(sample(), u"xlsx", path, &error)) << error.toStdString();
    // unzip -p prints the named member of the XLSX archive to standard output.
    const QString sheet =
        run(QStringLiteral("unzip"), {QStringLiteral("-p"), path, "xl/worksheets/sheet1.xml"});
    const QString strings =
        run(QStringLiteral("unzip"), {QStringLiteral("-p"), path, "xl/sharedStrings.xml"});
    // Cells by reference, through the shared strings in the order written.
    QStringList shared;
    // Collects each shared string's text in file order, so a string's position is the index that
    // cells use. Only &quot; is turned back, because that is the one entity the sample's texts
    // need.
    QRegularExpression si(QStringLiteral("<t[^>]*>([^<]*)</t>"));
    for (auto m = si.globalMatch(strings); m.hasNext();)
        shared << m.next().captured(1).replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    QStringList cells;
    // Only cells of type "s" are matched, that is, those whose value is an index into the shared
    // strings. This turns each one into "ref=text".
    QRegularExpression c(
        QStringLiteral("<c r=\"([A-Z]+[0-9]+)\"[^>]*t=\"s\"[^>]*><v>([0-9]+)</v>"));
    for (auto m = c.globalMatch(sheet); m.hasNext();) {
        const auto k = m.next();
        cells << k.captured(1) + QLatin1Char('=') + shared.value(k.captured(2).toInt());
    }
    // Rows follow the tops and columns the left edges: 40 goes to A and 200 to B. The second
    // page's row continues as row 4.
    EXPECT_EQ(cells, QStringList({"A1=Informe", "A2=Matrícula", "B2=Estado", "A3=1234ABC",
                                  "B3=en ruta; \"rápido\"", "A4=5678DEF", "B4=parado"}));
    // Only the XLSX itself may be left in the folder; hidden files are included in the listing.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) ==
                QStringList{QStringLiteral("informe.xlsx")}); // no temporary left behind
}

// A text item that shows one value of its own type, with a display format.
DisplayItem valued(double left, double top, const QString& shown, DisplayItem::ValueType type,
                   double value, int formatKind = 0, const QString& format = QString()) {
    // Adds a typed value and its display format to a text item. The shown text stays what the page
    // prints.
    DisplayItem it = text(left, top, shown);
    it.valueType = type;
    it.value = value;
    it.formatKind = quint8(formatKind);
    it.format = format;
    return it;
}

TEST(ReportExport, XlsxCellsTakeTheirValuesTypesAndDataRowsSitUnderOneHeader) {
    // This day number, counted from the epoch the QDate gives, is what the XLSX reader turns back
    // into the expected date.
    const double day = QDate(1899, 12, 30).daysTo(QDate(2026, 12, 13));
    std::vector<PreparedPage> pages(2);
    for (int n = 0; n < 2; ++n) {
        PreparedPage& p = pages[size_t(n)];
        p.size = QSizeF(794, 400);
        for (const auto& [left, title] :
             {std::pair{40, "Matrícula"}, {200, "Fecha"}, {360, "Importe"}, {520, "IMEI"}}) {
            p.items.push_back(text(left, 40, QString::fromUtf8(title)));
            p.items.back().pageBand = DisplayItem::PageHeader;
        }
        p.items.push_back(text(40, 360, QStringLiteral("Página %1 de 2").arg(n + 1)));
        p.items.back().pageBand = DisplayItem::PageFooter;
    }
    auto& first = pages[0].items;
    first.push_back(text(40, 70, QStringLiteral("1234ABC")));
    // Format kind 2 with "dd/mm/yyyy" becomes that number format on a real date cell.
    first.push_back(valued(200, 70, "13/12/2026", DisplayItem::Date, day, 2, "dd/mm/yyyy"));
    // Kind 1 "%2.2n" becomes "#,##0.00". A whole value such as 322 comes back from the file as
    // int.
    first.push_back(valued(360, 70, "322,00", DisplayItem::Number, 322, 1, "%2.2n"));
    // A long run of digits with no value type stays a string, so no precision is lost.
    first.push_back(text(520, 70, QStringLiteral("356938035643809"))); // an IMEI is text
    auto& second = pages[1].items;
    second.push_back(text(40, 70, QStringLiteral("007")));
    // With no format, the fraction 0.4375 of a day (10.5 hours, that is 10:30) makes the cell a
    // date-time with "dd/mm/yyyy hh:mm:ss".
    second.push_back(valued(200, 70, "13/12/2026 10:30:00", DisplayItem::Date, day + 0.4375));
    // Kind 1 "%2.2m" gains the currency sign as a quoted suffix after an escaped space.
    second.push_back(valued(360, 70, "1.234,50 €", DisplayItem::Number, 1234.5, 1, "%2.2m"));
    // A Boolean shown with its own words ("No,Sí") is written as the word shown, a string. A
    // Boolean with no format stays a bool.
    second.push_back(valued(520, 70, "Sí", DisplayItem::Boolean, 1, 3, "No,Sí"));
    second.push_back(valued(680, 70, "True", DisplayItem::Boolean, 1));
    // 8/24 + 5/1440 is 08:05. A value under one day is a time, and the minutes "nn" become "mm".
    second.push_back(
        valued(680, 90, "08:05", DisplayItem::Date, 8 / 24.0 + 5 / 1440.0, 2, "hh:nn"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("informe.xlsx"));
    QString error;
    ASSERT_TRUE(exportPages(pages, u"xlsx", path, &error)) << error.toStdString();
    const char* const cells = R"(
import sys, openpyxl
for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows():
    for c in row:
        if c.value is not None:
            print(f"{c.coordinate}={type(c.value).__name__}:{c.value}|{c.number_format}")
)";
    // Each data row keeps its page's vertical order under a single header: page 1's body at row 2,
    // page 2's at rows 3 and 4. The top of 90 adds row 4.
    EXPECT_EQ(
        python(cells, {path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        QStringList({"A1=str:Matrícula|General", "B1=str:Fecha|General", "C1=str:Importe|General",
                     "D1=str:IMEI|General", "A2=str:1234ABC|General",
                     "B2=datetime:2026-12-13 00:00:00|dd/mm/yyyy", "C2=int:322|#,##0.00",
                     "D2=str:356938035643809|General", "A3=str:007|General",
                     "B3=datetime:2026-12-13 10:30:00|dd/mm/yyyy hh:mm:ss",
                     "C3=float:1234.5|#,##0.00\\ \"€\"", "D3=str:Sí|General",
                     "E3=bool:True|General", "E4=time:08:05:00|hh:mm"}));

    // The page layout on demand: every page's header and footer rows.
    ExportOptions layout;
    // With page rows asked for, every page writes its own header and footer rows, so each appears
    // twice.
    layout.spreadsheetPageRows = true;
    ASSERT_TRUE(exportPages(pages, u"xlsx", path, &error, layout)) << error.toStdString();
    const QString all = python(cells, {path});
    EXPECT_EQ(all.count(QStringLiteral("=str:Matrícula|")), 2) << all.toStdString();
    EXPECT_EQ(all.count(QStringLiteral("=str:Página ")), 2) << all.toStdString();
}

// Each text cell of a spreadsheet as "A1 text size colour fill" ("-": black
// text, no fill), read from the XLSX by openpyxl, from the ODS's and the XML
// spreadsheet's own XML.
const char* const kSheetLooks = R"(
import sys, zipfile, xml.etree.ElementTree as ET
from openpyxl.utils import get_column_letter
def show(ref, text, size, color, fill):
    color = (color or "-").lower()
    print(ref, text, size, "-" if color in ("-", "#000000") else color, (fill or "-").lower())
f = sys.argv[1]
if f.endswith(".xlsx"):
    import openpyxl
    for row in openpyxl.load_workbook(f).active.iter_rows():
        for c in row:
            if c.value is not None:
                rgb = c.font.color.rgb if c.font.color is not None else None
                rgb = rgb if isinstance(rgb, str) else None
                fill = "#" + c.fill.fgColor.rgb[2:] if c.fill.fill_type == "solid" else None
                show(c.coordinate, c.value, c.font.sz, rgb and "#" + rgb[2:], fill)
elif f.endswith(".ods"):
    o = "{urn:oasis:names:tc:opendocument:xmlns:%s:1.0}"
    st, fo, tb, tx = o % "style", o % "xsl-fo-compatible", o % "table", o % "text"
    root = ET.fromstring(zipfile.ZipFile(f).read("content.xml"))
    looks = {}
    for s in root.iter(st + "style"):
        if s.get(st + "family") != "table-cell":
            continue
        t, c = s.find(st + "text-properties"), s.find(st + "table-cell-properties")
        looks[s.get(st + "name")] = (t.get(fo + "font-size").rstrip("pt"), t.get(fo + "color"),
                                    c.get(fo + "background-color") if c is not None else None)
    for r, row in enumerate(root.iter(tb + "table-row"), 1):
        col = 0
        for cell in row:
            col += 1
            p = cell.find(tx + "p")
            if p is not None:
                size, color, fill = looks[cell.get(tb + "style-name")]
                show(get_column_letter(col) + str(r), p.text, float(size), color, fill)
            col += int(cell.get(tb + "number-columns-repeated", "1")) - 1
else:
    ss = "{urn:schemas-microsoft-com:office:spreadsheet}"
    root = ET.parse(f).getroot()
    looks = {}
    for s in root.iter(ss + "Style"):
        font, inside = s.find(ss + "Font"), s.find(ss + "Interior")
        looks[s.get(ss + "ID")] = (float(font.get(ss + "Size")), font.get(ss + "Color"),
                                   inside.get(ss + "Color") if inside is not None else None)
    for row in root.iter(ss + "Row"):
        for cell in row.iter(ss + "Cell"):
            ref = get_column_letter(int(cell.get(ss + "Index"))) + row.get(ss + "Index")
            show(ref, cell.find(ss + "Data").text, *looks[cell.get(ss + "StyleID", "Default")])
)";

// An item left at text()'s defaults comes back at size 10 with black text and no fill. The reader
// prints those as "-".
TEST(ReportExport, SpreadsheetsKeepTheSizeColourAndFillOfTheirTexts) {
    PreparedPage page;
    page.size = QSizeF(794, 400);
    DisplayItem title = text(40, 20, QStringLiteral("Vehículos"));
    title.fontSize = 16;
    title.fontStyle = 1;
    title.textColor = QColor(0, 0, 128);
    DisplayItem warning = text(40, 60, QStringLiteral("Parado"));
    warning.textColor = Qt::red;
    warning.fill = Qt::yellow;
    DisplayItem small = valued(200, 60, "72", DisplayItem::Integer, 72);
    small.fontSize = 8;
    page.items = {title, warning, small};
    const QStringList expected{"A1 Vehículos 16.0 #000080 -", "A2 Parado 10.0 #ff0000 #ffff00",
                               "B2 72 8.0 - -"};
    QTemporaryDir dir;
    // The same expected list applies to all three spreadsheet formats; each is read by its own
    // branch of kSheetLooks.
    for (const char* id : {"xlsx", "ods", "xml"}) {
        SCOPED_TRACE(id);
        const QString path = dir.filePath(QStringLiteral("aspecto.") + QLatin1String(id));
        QString error;
        ASSERT_TRUE(exportPages({page}, QString::fromLatin1(id), path, &error))
            << error.toStdString();
        EXPECT_EQ(python(kSheetLooks, {path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  expected);
    }
}

// The CSV's permissions are the reference. Every other exporter's file must carry the same ones.
TEST(ReportExport, EveryExportWritesItsFilesWithTheSameMode) {
    const std::vector<PreparedPage> pages{sample().front()};
    QTemporaryDir dir;
    QString error;
    const QString csv = dir.filePath(QStringLiteral("informe.csv"));
    ASSERT_TRUE(exportPages(pages, u"csv", csv, &error)) << error.toStdString();
    const QFile::Permissions mode = QFileInfo(csv).permissions();
    for (const Exporter& e : exporters()) {
        // The e-mail export writes its own temporary attachment instead of a file at the given
        // path, so there is no file here to check.
        if (e.id == QLatin1String("email")) // a file handed to the mail program, not kept
            continue;
        SCOPED_TRACE(e.id.toStdString());
        const QString path = dir.filePath(QStringLiteral("informe.") + e.suffix);
        ASSERT_TRUE(exportPages(pages, e.id, path, &error)) << error.toStdString();
        EXPECT_EQ(QFileInfo(path).permissions(), mode);
    }
}

TEST(ReportExport, ImagesHtmlAndFailuresLeaveNoHalfFile) {
    QTemporaryDir dir;
    const auto pages = sample();
    QString error;
    ExportOptions sharp;
    // At 192 dots per inch, twice the 96 of page pixels, a 794×400 page becomes a 1588×800 image.
    sharp.imageDpi = 192;
    for (const char* i : {"png", "jpeg", "bmp", "tiff"}) {
        const QString id = QString::fromLatin1(i);
        // Each exporter's suffix is looked up because an id and its suffix need not be the same.
        const QString path = dir.filePath(QStringLiteral("p.") + findExporter(id)->suffix);
        ASSERT_TRUE(exportPages(pages, id, path, &error, sharp)) << error.toStdString();
        // A multi-page image export writes one file per page, named by imageFileNames as the next
        // check shows.
        for (const QString& f : imageFileNames(path, 2)) {
            QImageReader r(f);
            EXPECT_EQ(r.format(), QByteArray(i)) << f.toStdString();
            EXPECT_EQ(r.size(), QSize(1588, 800)) << f.toStdString();
        }
    }
    EXPECT_EQ(imageFileNames(QStringLiteral("/x/informe.png"), 2),
              QStringList({"/x/informe_1.png", "/x/informe_2.png"}));

    const QString html = htmlText(pages);
    // One element of class "page" per page, with the quotes in text escaped as &quot;.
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
    // Returns false on page 2, so the export stops after one page and must leave the older file's
    // bytes untouched.
    cancel.progress = [](int page, int) { return page < 2; };
    EXPECT_FALSE(exportPages(pages, u"pdf", pdf, &error, cancel));
    EXPECT_EQ(error, QStringLiteral("Exportación cancelada."));
    EXPECT_EQ(readText(pdf), QStringLiteral("viejo"));
    // The folder "no" does not exist, so opening the target fails and the message names the file.
    EXPECT_FALSE(exportPages(pages, u"csv", dir.filePath(QStringLiteral("no/existe.csv")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("No se ha podido escribir el archivo")))
        << error.toStdString();
    EXPECT_FALSE(
        exportPages(pages, u"xlsx", dir.filePath(QStringLiteral("no/existe.xlsx")), &error));
    // After the failed XLSX export, neither an .xlsx nor a hidden .qev file may be left in the
    // folder.
    EXPECT_EQ(QDir(dir.path())
                  .entryList({QStringLiteral("*.xlsx"), QStringLiteral(".qev*")},
                             QDir::Files | QDir::Hidden),
              QStringList());
}

TEST(ReportExport, OfficeDocumentsReadBackWithLibreOffice) {
    QTemporaryDir dir;
    const auto pages = sample();
    QString error;
    for (const char* name : {"hojaxml.xml", "hojaods.ods", "textoodt.odt", "textortf.rtf"}) {
        const QString file = QString::fromLatin1(name);
        // The part after the first dot names the exporter: xml, ods, odt or rtf.
        ASSERT_TRUE(
            exportPages(pages, file.section(QLatin1Char('.'), 1), dir.filePath(file), &error))
            << name << ": " << error.toStdString();
    }
    // A row of typed values beside the text they show; an identifier stays text.
    auto typed = [](double left, const char* shown, DisplayItem::ValueType type, double value,
                    int formatKind = 0, const char* format = "") {
        DisplayItem it = text(left, 20, QString::fromUtf8(shown));
        it.valueType = type;
        it.value = value;
        it.formatKind = quint8(formatKind);
        it.format = QString::fromUtf8(format);
        return it;
    };
    PreparedPage values;
    values.size = QSizeF(1200, 100);
    // The day parts trace as: 46369.5 is noon and 1/48 of a day is 30 minutes, so 12:30. 0.25
    // alone is a time of 06:00.
    values.items = {
        typed(0, "1.322,50", DisplayItem::Number, 1322.5, 1, "%2.2n"),
        typed(150, "15", DisplayItem::Integer, 15),
        typed(300, "13/12/2026", DisplayItem::Date, 46369),
        typed(450, "13/12/26 12:30", DisplayItem::Date, 46369.5 + 1.0 / 48, 2, "dd/mm/yy hh:nn"),
        typed(600, "06:00", DisplayItem::Date, 0.25), typed(750, "Sí", DisplayItem::Boolean, 1),
        typed(900, "356938035643809", DisplayItem::NoValue, 0),
        // A number without a format of its own (right-aligned) after the dates:
        // still a number.
        typed(1050, "72", DisplayItem::Integer, 72)};
    // Right alignment marks a number that has no format of its own. It must still come back as int
    // 72 after the date columns.
    values.items.back().hAlign = 1;
    for (const char* name : {"tiposxml.xml", "tiposods.ods"}) {
        const QString file = QString::fromLatin1(name);
        ASSERT_TRUE(
            exportPages({values}, file.section(QLatin1Char('.'), 1), dir.filePath(file), &error))
            << name << ": " << error.toStdString();
    }

    // Two pages with their header and footer: the data rows under one header,
    // unless the page rows are asked for.
    auto band = [](double top, const char* shown, DisplayItem::PageBand b) {
        // Makes a 150×20 text at left 40 that belongs to the given page band.
        DisplayItem it = text(40, top, QString::fromUtf8(shown));
        it.pageBand = b;
        return it;
    };
    PreparedPage banded;
    banded.size = QSizeF(794, 200);
    banded.items = {band(0, "Matrícula", DisplayItem::PageHeader),
                    band(30, "1234ABC", DisplayItem::Body),
                    band(170, "Página 1", DisplayItem::PageFooter)};
    std::vector<PreparedPage> twoPages{banded, banded};
    // The second page differs only in its body and footer texts, so page-row output can be told
    // apart.
    twoPages[1].items[1].text = QStringLiteral("5678DEF");
    twoPages[1].items[2].text = QStringLiteral("Página 2");
    ExportOptions pageRows;
    // Only the file whose name starts with "paginas" is written with page rows.
    pageRows.spreadsheetPageRows = true;
    for (const char* name : {"bandasxml.xml", "bandasods.ods", "paginasods.ods"}) {
        const QString file = QString::fromLatin1(name);
        ASSERT_TRUE(
            exportPages(twoPages, file.section(QLatin1Char('.'), 1), dir.filePath(file), &error,
                        file.startsWith(QLatin1String("paginas")) ? pageRows : ExportOptions{}))
            << name << ": " << error.toStdString();
    }

    const QString out = dir.filePath(QStringLiteral("leido"));
    // One LibreOffice start converts all seven files to XLSX in out. Each result keeps its base
    // name with the new suffix.
    convertWithLibreOffice({dir.filePath("hojaxml.xml"), dir.filePath("hojaods.ods"),
                            dir.filePath("tiposxml.xml"), dir.filePath("tiposods.ods"),
                            dir.filePath("bandasxml.xml"), dir.filePath("bandasods.ods"),
                            dir.filePath("paginasods.ods")},
                           QStringLiteral("xlsx"), out);
    const QString underOneHeader =
        QStringLiteral("#\nA1=str:Matrícula\nA2=str:1234ABC\nA3=str:5678DEF\n");
    EXPECT_EQ(python(kSheetCells, {QDir(out).filePath("bandasxml.xlsx")}), underOneHeader);
    EXPECT_EQ(python(kSheetCells, {QDir(out).filePath("bandasods.xlsx")}), underOneHeader);
    // With page rows, each page gives header, body and footer, so six rows.
    EXPECT_EQ(python(kSheetCells, {QDir(out).filePath("paginasods.xlsx")}),
              QStringLiteral("#\nA1=str:Matrícula\nA2=str:1234ABC\nA3=str:Página 1\n"
                             "A4=str:Matrícula\nA5=str:5678DEF\nA6=str:Página 2\n"));
    // The ODT and RTF are converted to PDF so their text can be read with pdftotext below.
    convertWithLibreOffice({dir.filePath("textoodt.odt"), dir.filePath("textortf.rtf")},
                           QStringLiteral("pdf"), out);

    // The spreadsheets: one text cell per item, in its row and column.
    const QString cells = QStringLiteral("#\nA1=str:Informe\nA2=str:Matrícula\nB2=str:Estado\n"
                                         "A3=str:1234ABC\nB3=str:en ruta; \"rápido\"\n"
                                         "A4=str:5678DEF\nB4=str:parado\n");
    EXPECT_EQ(python(kSheetCells, {QDir(out).filePath("hojaxml.xlsx")}), cells);
    EXPECT_EQ(python(kSheetCells, {QDir(out).filePath("hojaods.xlsx")}), cells);
    // Numbers, dates and times with the formats their texts were shown in.
    const QString types = QStringLiteral("#\nA1=float:1322.5|#,##0.00\nB1=int:15\n"
                                         "C1=datetime:2026-12-13 00:00:00|dd/mm/yyyy\n"
                                         "D1=datetime:2026-12-13 12:30:00|dd/mm/yy\\ hh:mm\n"
                                         "E1=time:06:00:00|hh:mm:ss\n"
                                         "F1=bool:True|\"TRUE\";\"TRUE\";\"FALSE\"\n"
                                         "G1=str:356938035643809\nH1=int:72\n");
    EXPECT_EQ(python(kSheetCells, {QDir(out).filePath("tiposods.xlsx")}), types);
    // The XML spreadsheet writes a time as Excel does, on 31 December 1899
    // (Excel's day 0), which LibreOffice reads as its day 1; and LibreOffice
    // skips Boolean cells, so that one is read from the file itself.
    // LibreOffice also marks the dates it reads from it as of its own locale.
    QString xmlTypes = types;
    // The ODS expectations are turned into what the XML spreadsheet yields after conversion: the
    // time as a date-time on the converter's day 1, no Boolean cell, and locale-marked date
    // formats.
    xmlTypes
        .replace(
            QStringLiteral("E1=time:06:00:00|hh:mm:ss\nF1=bool:True|\"TRUE\";\"TRUE\";\"FALSE\"\n"),
            QStringLiteral("E1=datetime:1900-01-01 06:00:00|hh:mm:ss\n"))
        .replace(QStringLiteral("|dd/"), QStringLiteral("|[$-409]dd/"));
    EXPECT_EQ(python(kSheetCells, {QDir(out).filePath("tiposxml.xlsx")}), xmlTypes);
    // The XML spreadsheet's own Data elements, read without conversion, show the Boolean that the
    // conversion dropped and the time on day 0.
    EXPECT_EQ(python(R"(
import sys, xml.etree.ElementTree as ET
ss = "{urn:schemas-microsoft-com:office:spreadsheet}"
for d in ET.parse(sys.argv[1]).iter(ss + "Data"):
    print(d.get(ss + "Type"), d.text)
)",
                     {dir.filePath("tiposxml.xml")}),
              QStringLiteral("Number 1322.5\nNumber 15\nDateTime 2026-12-13T00:00:00.000\n"
                             "DateTime 2026-12-13T12:30:00.000\nDateTime 1899-12-31T06:00:00.000\n"
                             "Boolean 1\nString 356938035643809\nNumber 72\n"));

    // The text documents: every text in reading order, each page on a page.
    for (const char* name : {"textoodt.pdf", "textortf.pdf"}) {
        // Each converted text document is split into pages at form feeds. Each page's non-blank
        // lines, with runs of spaces collapsed, are joined by "|".
        const QString text =
            run(QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), QDir(out).filePath(QString::fromLatin1(name)), "-"});
        QStringList pagesRead;
        for (const QString& page : text.split(QLatin1Char('\f'), Qt::SkipEmptyParts)) {
            QStringList lines;
            for (const QString& l : page.split(QLatin1Char('\n')))
                if (!l.trimmed().isEmpty())
                    lines << l.simplified();
            pagesRead << lines.join(QLatin1Char('|'));
        }
        EXPECT_EQ(pagesRead, QStringList({"Informe|Matrícula Estado|1234ABC en ruta; \"rápido\"",
                                          "5678DEF parado"}))
            << name << "\n"
            << text.toStdString();
    }
}

// A fleet list of five pages as a report lays it out: a navy title of 16
// points with a logo and the date to its right (the date starts inside the
// IMEI column), a header with a line under it, rows of plate, description,
// IMEI, amount and icon (an icon's name of one word wider than its box, cut
// there on the page), and a footer.
std::vector<PreparedPage> fleetList() {
    // A solid 48×32 picture used as the logo, so the checks can find its size in the converted
    // PDFs.
    QImage logo(48, 32, QImage::Format_RGB32);
    logo.fill(QColor(0, 90, 160));
    std::vector<PreparedPage> pages(5);
    for (int n = 0; n < 5; ++n) {
        PreparedPage& p = pages[size_t(n)];
        p.size = QSizeF(794, 1123);
        // Adds a text 18 high with the given width and alignment. It returns the added item
        // through a pointer, which stays valid only until the next push_back.
        auto add = [&](double left, double top, double width, const QString& s, int align = 0) {
            DisplayItem it = text(left, top, s);
            it.rect.setWidth(width);
            it.rect.setHeight(18);
            it.hAlign = align;
            p.items.push_back(it);
            return &p.items.back();
        };
        if (n == 0) {
            DisplayItem* title = add(38, 38, 482, QStringLiteral("Vehículos de la flota"));
            title->rect.setHeight(28);
            title->fontSize = 16;
            title->fontStyle = 1;
            title->textColor = QColor(0, 0, 128);
            add(520, 38, 236, QStringLiteral("13/12/2026"), 1);
            DisplayItem logoItem;
            logoItem.kind = DisplayItem::Picture;
            logoItem.rect = QRectF(700, 60, 48, 32);
            logoItem.picture = logo;
            p.items.push_back(logoItem);
        }
        // The first page's title block pushes the column headers down to 100; the other pages
        // start them at 38.
        const double top = n == 0 ? 100 : 38;
        for (const auto& [left, width, title] : {std::tuple{38.0, 110.0, "Matrícula"},
                                                 {158.0, 250.0, "Descripción"},
                                                 {418.0, 170.0, "IMEI"},
                                                 {598.0, 70.0, "Importe"},
                                                 {678.0, 78.0, "Icono"}})
            add(left, top, width, QString::fromUtf8(title))->fontStyle = 1;
        DisplayItem line;
        line.kind = DisplayItem::Line;
        line.rect = QRectF(38, top + 20, 718, 0);
        p.items.push_back(line);
        // Forty rows 22 apart. On page 1 the last starts at 100 + 24 + 39×22 = 982, above the
        // footer at 1060. k numbers rows across pages, so page n holds rows 40n to 40n+39.
        for (int r = 0; r < 40; ++r) {
            const int k = n * 40 + r;
            const double y = top + 24 + r * 22;
            add(38, y, 110, QStringLiteral("%1BCD").arg(1000 + k));
            add(158, y, 250,
                QStringLiteral("Furgoneta de reparto número %1 de la zona %2").arg(k).arg(k % 7));
            add(418, y, 170, QStringLiteral("3569380356%1").arg(10000 + k));
            add(598, y, 70, QStringLiteral("%1,00").arg(220 + k), 1);
            // Odd rows get "coche.bmp" and even rows "furgoneta.bmp". The latter is the word too
            // wide for its 78-pixel box.
            add(678, y, 78, k % 2 ? QStringLiteral("coche.bmp") : QStringLiteral("furgoneta.bmp"));
        }
        add(38, 1060, 718, QStringLiteral("Página %1 de 5").arg(n + 1), 2);
    }
    return pages;
}

// Words of each page of a PDF, sorted, as pdftotext reads them in its layout
// mode (its reading order joins a hyphen that ends a line to the next line's
// word), but for the pieces of a text cut at its box (the part shown differs
// by a letter or so between readers, and the PDF keeps the glyphs it cuts).
QStringList wordsByPage(const QString& pdf, const QString& cut) {
    // Sorting the words makes the reading order irrelevant. Every word that is a substring of cut
    // is dropped, whatever piece of the clipped name a reader kept. Pages with no words left are
    // skipped.
    QStringList pages;
    for (const QString& page :
         run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, "-"})
             .split(QLatin1Char('\f'), Qt::SkipEmptyParts)) {
        QStringList words =
            page.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        words.removeIf([&](const QString& w) { return cut.contains(w); });
        words.sort();
        if (!words.isEmpty())
            pages << words.join(QLatin1Char(' '));
    }
    return pages;
}

// The words one list of words has and the other has not, and the other way round.
QString wordsApart(const QString& a, const QString& b) {
    // Multiset difference both ways: each word of a that b also has is removed once from each
    // list. What is left of a is printed before " | " and what is left of b after it.
    QStringList x = a.split(QLatin1Char(' ')), y = b.split(QLatin1Char(' '));
    for (const QString& w : a.split(QLatin1Char(' ')))
        if (y.removeOne(w))
            x.removeOne(w);
    return x.join(QLatin1Char(' ')) + QStringLiteral(" | ") + y.join(QLatin1Char(' '));
}

// Two pages of a design written by hand: columns that do not meet (a place,
// a yellow speed box 60 pixels wide at 460, notes at 560), places longer than
// their box, notes two rows high beside two rows, a group footer as wide as
// the page with the next group's header right under it, and a footer.
std::vector<PreparedPage> handDesign() {
    // Each group is 20 for its header, 6×22 for its rows and 20 for its footer, 172 in all. Four
    // groups starting at 80 end at 768, above the page footer at 1060.
    std::vector<PreparedPage> pages(2);
    for (int n = 0; n < 2; ++n) {
        PreparedPage& p = pages[size_t(n)];
        p.size = QSizeF(794, 1123);
        auto add = [&](double left, double top, double width, double height, const QString& s) {
            DisplayItem it = text(left, top, s);
            it.rect.setSize(QSizeF(width, height));
            p.items.push_back(it);
            return &p.items.back();
        };
        add(38, 38, 400, 28, QStringLiteral("Velocidades por vehículo"))->fontSize = 16;
        double y = 80;
        for (int g = 0; g < 4; ++g) {
            add(38, y, 300, 18, QStringLiteral("Grupo %1").arg(n * 4 + g + 1))->fontStyle = 1;
            y += 20;
            for (int r = 0; r < 6; ++r, y += 22) {
                // k numbers rows across groups and pages, so speeds (60 + k) and plates differ on
                // every row.
                const int k = (n * 4 + g) * 6 + r;
                add(38, y, 110, 18, QStringLiteral("%1XYZ").arg(2000 + k));
                add(158, y, 180, 18,
                    r % 2 ? QStringLiteral("Cliente Supermercados Sol - Móstoles")
                          : QStringLiteral("Almacén Central Coslada"));
                // The right-aligned speed box on yellow, whose pixels kYellow measures later.
                DisplayItem* speed = add(460, y, 60, 18, QString::number(60 + k));
                speed->fill = QColor(255, 255, 0);
                speed->hAlign = 1;
                // Notes on even rows are 40 high, which overlaps the next row starting 22 below,
                // so in a table they span two rows.
                if (r % 2 == 0)
                    add(560, y, 196, 40,
                        QStringLiteral("Descarga %1 por el muelle tres y avisar al llegar").arg(k));
            }
            add(38, y, 718, 18,
                QStringLiteral("Total del grupo %1: seis vehículos, velocidad media de %2 km/h en "
                               "la carretera de Valencia")
                    .arg(n * 4 + g + 1)
                    .arg(60 + g));
            y += 20;
        }
        add(38, 1060, 718, 18, QStringLiteral("Página %1 de 2").arg(n + 1))->hAlign = 2;
    }
    return pages;
}

// The box of the yellow pixels of a page of a PDF drawn at 96 dots per inch
// (page pixels) and their count.
const char* const kYellow = R"(
import subprocess, sys, io
from PIL import Image
png = subprocess.run(["pdftoppm", "-r", "96", "-f", sys.argv[2], "-l", sys.argv[2], "-png",
                      sys.argv[1]], capture_output=True, check=True).stdout
im = Image.open(io.BytesIO(png)).convert("RGB")
xs, ys = [], []
w, h = im.size
px = im.load()
for y in range(h):
    for x in range(w):
        r, g, b = px[x, y]
        if r > 200 and g > 200 and b < 80:
            xs.append(x)
            ys.append(y)
print(min(xs), min(ys), max(xs), max(ys), len(xs))
)";

TEST(ReportExport, TextDocumentsKeepThePagesWordsAndPicturesOfThePdf) {
    QTemporaryDir dir;
    // Each document is exported to PDF, ODT and RTF. The PDF is the reference for what the other
    // two must show once LibreOffice converts them.
    const std::vector<std::pair<const char*, std::vector<PreparedPage>>> documents = {
        {"flota", fleetList()}, {"velocidades", handDesign()}};
    QStringList files;
    for (const auto& [name, pages] : documents)
        for (const char* suffix : {".pdf", "_odt.odt", "_rtf.rtf"}) {
            const QString file = dir.filePath(QLatin1String(name) + QLatin1String(suffix));
            QString error;
            // The part after the last dot names the exporter.
            ASSERT_TRUE(exportPages(pages, file.section(QLatin1Char('.'), -1), file, &error))
                << file.toStdString() << ": " << error.toStdString();
            if (!file.endsWith(QLatin1String(".pdf")))
                files << file;
        }
    const QString out = dir.filePath(QStringLiteral("leido"));
    // One conversion of all four text documents to PDF. A name like flota_odt.odt becomes
    // flota_odt.pdf in out.
    convertWithLibreOffice(files, QStringLiteral("pdf"), out);
    for (const auto& [name, pages] : documents) {
        const QString pdf = dir.filePath(QLatin1String(name) + QStringLiteral(".pdf"));
        // The reference words come from the directly exported PDF, with pieces of the clipped icon
        // name removed.
        const QStringList expected = wordsByPage(pdf, QStringLiteral("furgoneta.bmp"));
        ASSERT_EQ(expected.size(), qsizetype(pages.size()));
        for (const char* suffix : {"_odt.pdf", "_rtf.pdf"}) {
            const QString read = QDir(out).filePath(QLatin1String(name) + QLatin1String(suffix));
            SCOPED_TRACE(read.toStdString());
            // The "\n" after the count keeps, for example, 5 from matching 50.
            EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {read})
                            .contains(QRegularExpression(
                                QStringLiteral("Pages:\\s+%1\\n").arg(pages.size()))));
            const QStringList words = wordsByPage(read, QStringLiteral("furgoneta.bmp"));
            ASSERT_EQ(words.size(), expected.size());
            for (int n = 0; n < int(words.size()); ++n)
                EXPECT_EQ(words[n], expected[n])
                    << "page " << n + 1 << ": " << wordsApart(words[n], expected[n]).toStdString();
            if (QLatin1String(name) == QLatin1String("flota")) {
                // The logo on the first page, at its size in points (48 by 32 pixels).
                const QString images =
                    run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), read});
                // In the pdfimages list, a row on page 1 with "image" and a size of 48 by 32 means
                // the logo survived at its pixel size.
                EXPECT_TRUE(images.contains(
                    QRegularExpression(QStringLiteral("\\n\\s+1\\s+\\d+\\s+image\\s+48\\s+32\\s"))))
                    << images.toStdString();
            } else {
                // The yellow of the speed boxes where the PDF has it: the same
                // box to a pixel, and the same amount to a twentieth.
                const QStringList want = python(kYellow, {pdf, "1"}).split(QLatin1Char(' '));
                const QStringList got = python(kYellow, {read, "1"}).split(QLatin1Char(' '));
                ASSERT_EQ(got.size(), 5);
                ASSERT_EQ(want.size(), 5);
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(got[k].toInt(), want[k].toInt(), 1) << k;
                EXPECT_NEAR(got[4].toDouble() / want[4].toDouble(), 1, 0.05);
            }
        }
    }
}

// The cells of the text documents' tables as "text fill: left top right bottom"
// in page pixels to a tenth (lines of a text separated by "|"), one table per page, read from the
// ODT's XML or the RTF's control words: each cell placed by the widths and heights of the columns
// and rows it spans, below the paragraph before its table.
const char* const kDocumentCells = R"py(
import re, sys, zipfile, xml.etree.ElementTree as ET
def px(v, unit):
    return float(v) * {"cm": 96 / 2.54, "tw": 96 / 1440}[unit]
def show(text, fill, x0, y0, x1, y1):
    print(f"{text} {fill}: {x0:.1f} {y0:.1f} {x1:.1f} {y1:.1f}")
f = sys.argv[1]
if f.endswith(".odt"):
    N = {"style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
         "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
         "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
         "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
         "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0"}
    q = lambda s: "{%s}%s" % (N[s.split(":")[0]], s.split(":")[1])
    root = ET.fromstring(zipfile.ZipFile(f).read("content.xml"))
    styles = {s.get(q("style:name")): s for s in root.iter(q("style:style"))}
    def prop(el, attr):
        for p in styles[el.get(q(el.tag.endswith("}p") and "text:style-name" or "table:style-name"))]:
            if p.get(q(attr)) is not None:
                return px(p.get(q(attr))[:-2], "cm")
        return 0
    top = 0
    for el in root.find(q("office:body")).find(q("office:text")):
        if el.tag == q("text:p"):
            top = prop(el, "fo:line-height")
            continue
        if el.tag != q("table:table"):
            continue
        print("#")
        xs = [prop(el, "fo:margin-left")]
        for c in el.iter(q("table:table-column")):
            xs.append(xs[-1] + prop(c, "style:column-width"))
        rows = list(el.iter(q("table:table-row")))
        ys = [top]
        for r in rows:
            ys.append(ys[-1] + prop(r, "style:row-height"))
        for i, r in enumerate(rows):
            c = 0
            for cell in r:
                n = int(cell.get(q("table:number-columns-repeated"), "1"))
                p = cell.find(q("text:p"))
                if cell.tag == q("table:table-cell") and cell.get(q("table:style-name")):
                    fill = next((s.get(q("fo:background-color")) for s in styles[cell.get(q("table:style-name"))]
                                 if s.get(q("fo:background-color"))), "-")
                    w = int(cell.get(q("table:number-columns-spanned"), "1"))
                    h = int(cell.get(q("table:number-rows-spanned"), "1"))
                    text = "" if p is None else (p.text or "") + "".join(
                        ("|" if b.tag == q("text:line-break") else "".join(b.itertext())) + (b.tail or "")
                        for b in p)
                    show(text, fill, xs[c], ys[i], xs[c + w], ys[i + h])
                c += n
            assert c == len(xs) - 1, "a row of another width"
else:
    rtf = open(f, encoding="latin-1").read()
    colors = [None] + ["#%02x%02x%02x" % tuple(map(int, m)) for m in
                       re.findall(r"\\red(\d+)\\green(\d+)\\blue(\d+);", rtf)]
    for part in re.split(r"(?=\\pard\\plain)", rtf):
        m = re.match(r"\\pard\\plain(\\pagebb)?\\sl-(\d+)", part)
        if not m or "\\trowd" not in part:
            continue
        print("#")
        y = int(m.group(2))
        cells, spanned = [], {}
        for row in re.findall(r"\\trowd.*?\\row", part, re.S):
            left = int(re.search(r"\\trleft(-?\d+)", row).group(1))
            height = int(re.search(r"\\trrh-(\d+)", row).group(1))
            defs = re.findall(r"((?:\\(?:cl|brdr)\w+)*)\\cellx(\d+)", row)
            texts = re.findall(r"\\pard\\intbl\\plain(?:\\fs2)?(?:\\q\w)?(?:\{\\f\d+\\fs\d+\\cf\d+[^ ]* (.*?)\})?\\cell", row)
            assert len(defs) == len(texts)
            for (look, right), text in zip(defs, texts):
                fill = re.search(r"\\clcbpat(\d+)", look)
                text = re.sub(r"\\u(-?\d+)\?", lambda u: chr(int(u.group(1)) % 65536), text)
                cell = [text.replace("\\line ", "|"), colors[int(fill.group(1))] if fill else "-",
                        left, y, int(right), y + height]
                if "\\clvmrg" in look:
                    spanned[left][5] = y + height
                elif "\\clvmgf" in look or text:
                    cells.append(cell)
                    spanned[left] = cell
                left = int(right)
            y += height
        for text, fill, x0, y0, x1, y1 in cells:
            show(text, fill, px(x0, "tw"), px(y0, "tw"), px(x1, "tw"), px(y1, "tw"))
)py";

TEST(ReportExport, TextDocumentsPutEachBoxInTheCellsBetweenItsEdges) {
    // A design written by hand: boxes whose right edges are not the next box's
    // left, a yellow speed box, a box two rows high beside two rows, a box as
    // wide as the page over them all and one that starts inside no column.
    PreparedPage page;
    page.size = QSizeF(794, 1123);
    // Adds a text box of the given size and returns the item added, which the next call may move.
    auto add = [&](double left, double top, double width, double height, const char* s) {
        DisplayItem it = text(left, top, QString::fromUtf8(s));
        it.rect.setSize(QSizeF(width, height));
        page.items.push_back(it);
        return &page.items.back();
    };
    add(38, 40, 110, 18, "1234ABC");
    add(158, 40, 180, 18, "Coslada");
    add(460, 40, 60, 18, "87")->fill = QColor(255, 255, 0);
    add(560, 40, 196, 40, "Muelle 3");
    add(38, 62, 110, 18, "5678DEF");
    add(460, 62, 60, 18, "120")->fill = QColor(255, 255, 0);
    add(38, 90, 718, 18, "Total");
    add(250, 120, 300, 18, "Fin");
    // Each cell's edges are its box's: 38 + 110 gives 148. Muelle 3 runs 40 to 80 over two rows,
    // Total spans 38 to 756, and Fin sits at 250, inside no column.
    const QString expected = QStringLiteral("#\n"
                                            "1234ABC -: 38.0 40.0 148.0 58.0\n"
                                            "Coslada -: 158.0 40.0 338.0 58.0\n"
                                            "87 #ffff00: 460.0 40.0 520.0 58.0\n"
                                            "Muelle 3 -: 560.0 40.0 756.0 80.0\n"
                                            "5678DEF -: 38.0 62.0 148.0 80.0\n"
                                            "120 #ffff00: 460.0 62.0 520.0 80.0\n"
                                            "Total -: 38.0 90.0 756.0 108.0\n"
                                            "Fin -: 250.0 120.0 550.0 138.0\n");
    QTemporaryDir dir;
    for (const char* name : {"celdas.odt", "celdas.rtf"}) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        QString error;
        ASSERT_TRUE(exportPages({page}, file.section(QLatin1Char('.'), -1), file, &error))
            << error.toStdString();
        // The same rows are expected from the ODT's XML and from the RTF's control words.
        EXPECT_EQ(python(kDocumentCells, {file}), expected) << name;
    }
}

TEST(ReportExport, TextDocumentCellsHoldTheLinesThePdfShows) {
    // Texts of 10 points (lines 15 pixels high) that do not fit their boxes, and
    // the lines each box shows. The first page's boxes cut none of their lines
    // at a side, so the PDF's text is those lines; the second page's do.
    struct Case {
        double width, height;
        const char* text;
        int hAlign, vAlign;
        bool wordWrap;
        const char* shown;
    };
    // Page one's boxes cut lines only at their top or bottom, so the PDF's text is exactly the
    // lines listed. Page two's clip at a side: right-aligned "1234567890" in 40 pixels shows its
    // last four digits, and a centred text shows its middle.
    const std::vector<std::vector<Case>> cases = {
        {{180, 18, "Almacén Central", 0, 0, true, "Almacén Central"},
         {196, 40, "Descarga por el muelle tres y avisar al llegar", 0, 0, true,
          "Descarga por el muelle tres y|avisar al llegar"},
         // The second line starts at the box's bottom.
         {180, 18, "Cliente Supermercados Sol - Móstoles", 0, 0, true, "Cliente Supermercados Sol"},
         {180, 30, "Cliente Supermercados Sol - Móstoles", 0, 0, true,
          "Cliente Supermercados Sol|- Móstoles"},
         // At the bottom, a sliver of the first line shows above the second.
         {180, 18, "Cliente Supermercados Sol - Móstoles", 0, 1, true,
          "Cliente Supermercados Sol|- Móstoles"},
         {150, 40, "Línea uno\nLínea dos", 0, 0, true, "Línea uno|Línea dos"}},
        {{78, 18, "furgoneta.bmp", 0, 0, true, "furgoneta."},
         {40, 18, "1234567890", 1, 0, false, "7890"},
         {60, 18, "Supermercados Sol", 2, 0, false, "mercad"}}};
    std::vector<PreparedPage> pages;
    QString cells, pdfLines;
    for (const auto& onPage : cases) {
        PreparedPage& page = pages.emplace_back();
        page.size = QSizeF(794, 1123);
        cells += QLatin1Char('#');
        for (const Case& c : onPage) {
            DisplayItem it =
                text(38, 40 + 60 * double(page.items.size()), QString::fromUtf8(c.text));
            it.rect.setSize(QSizeF(c.width, c.height));
            it.hAlign = c.hAlign;
            it.vAlign = c.vAlign;
            it.wordWrap = c.wordWrap;
            page.items.push_back(it);
            cells += QLatin1Char('\n') + QString::fromUtf8(c.shown);
            // Only the first page's lines go into pdfLines, because pdftotext is asked for page 1
            // alone. The side-clipped page two would give the readers' differing pieces.
            if (pages.size() == 1)
                pdfLines += QString::fromUtf8(c.shown) + QLatin1Char('|');
        }
        cells += QLatin1Char('\n');
    }
    QTemporaryDir dir;
    for (const char* name : {"lineas.pdf", "lineas.odt", "lineas.rtf"}) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        QString error;
        ASSERT_TRUE(exportPages(pages, file.section(QLatin1Char('.'), -1), file, &error))
            << error.toStdString();
        if (file.endsWith(QLatin1String(".pdf"))) {
            QString read;
            // Each non-blank line of page 1 is trimmed and followed by "|", matching how pdfLines
            // was built.
            for (const QString& l :
                 run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-l"),
                                                   QStringLiteral("1"), file, "-"})
                     .split(QLatin1Char('\n')))
                if (!l.trimmed().isEmpty())
                    read += l.trimmed() + QLatin1Char('|');
            EXPECT_EQ(read, pdfLines);
            continue;
        }
        // Each line of kDocumentCells ends in five fields: the fill and the four edges. section('
        // ', 0, -6) keeps the text before them, spaces inside it included, and "#" lines pass
        // through.
        QString texts;
        // Each cell's text, before its fill and place.
        for (const QString& l : python(kDocumentCells, {file}).split(QLatin1Char('\n')))
            if (!l.isEmpty())
                texts += (l == QLatin1String("#") ? l : l.section(QLatin1Char(' '), 0, -6)) +
                         QLatin1Char('\n');
        EXPECT_EQ(texts, cells) << name;
    }
}

TEST(ReportExport, ImagesReadBackWithPillowOneFilePerPage) {
    QTemporaryDir dir;
    auto pages = sample();
    // A picture of many colours: GIF reduces it to 256 and keeps white white.
    DisplayItem picture;
    picture.kind = DisplayItem::Picture;
    // At 192 dots per inch this box covers 1200 to 1456 by 400 to 656 in the image. The crop
    // (1220, 420, 1440, 640) in the Python script lies inside it.
    picture.rect = QRectF(600, 200, 128, 128);
    picture.picture = QImage(128, 128, QImage::Format_RGB32);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            picture.picture.setPixel(x, y, qRgb(x * 2, y * 2, 255 - x - y / 2));
    pages[0].items.push_back(picture);
    QStringList files;
    ExportOptions sharp;
    sharp.imageDpi = 192;
    for (const char* i : {"bmp", "jpeg", "tiff", "gif", "png"}) {
        const QString id = QString::fromLatin1(i);
        const QString path =
            dir.filePath(QStringLiteral("p_") + id + QLatin1Char('.') + findExporter(id)->suffix);
        QString error;
        ASSERT_TRUE(exportPages(pages, id, path, &error, sharp)) << error.toStdString();
        // Two files per format. Page 1 carries the picture and page 2 does not, hence the "color"
        // and "sin color" pairs expected.
        files += imageFileNames(path, 2);
    }
    // Format, size, frames, a white corner, the share of dark pixels (text on
    // white) and whether the picture's colours are there.
    const QString seen = python(R"(
import sys
from PIL import Image
for f in sys.argv[1:]:
    im = Image.open(f)
    rgb = im.convert("RGB")
    grey = im.convert("L")
    dark = sum(grey.histogram()[:128])
    corner = rgb.getpixel((2, 2))
    print(im.format, im.size[0], im.size[1], getattr(im, "n_frames", 1),
          "blanco" if min(corner) >= (250 if im.format == "JPEG" else 255) else corner,
          "tinta" if 0 < dark < grey.size[0] * grey.size[1] // 10 else "vacía",
          "color" if len(rgb.crop((1220, 420, 1440, 640)).getcolors(1 << 16) or range(999)) > 100 else "sin color")
)",
                                files);
    // getcolors gives None beyond 65536 colours, and the script then counts range(999), still over
    // 100. "tinta" needs some, but under a tenth, of the pixels dark. A JPEG corner only has to
    // reach 250.
    QStringList expected;
    for (const char* f : {"BMP", "JPEG", "TIFF", "GIF", "PNG"})
        expected << QLatin1String(f) + QStringLiteral(" 1588 800 1 blanco tinta color")
                 << QLatin1String(f) + QStringLiteral(" 1588 800 1 blanco tinta sin color");
    EXPECT_EQ(seen.trimmed().split(QLatin1Char('\n')), expected);
}

TEST(ReportExport, MatrixTextPutsEachTextInItsPlaceOnTheCharacterGrid) {
    // 9.6 pixels a character, 16 a line.
    auto item = [](double left, double top, double width, double height, const QString& s,
                   int align = 0) {
        // Keeps the requested box instead of text()'s 150×20, so columns and lines come from it.
        DisplayItem it = text(left, top, s);
        it.rect = QRectF(left, top, width, height);
        it.hAlign = align;
        return it;
    };
    PreparedPage p1;
    p1.size = QSizeF(794, 400);
    // 96 pixels is column 10 and 10 wide, so right-aligned "322,00" ends at column 20 after 14
    // spaces. The box at 48 is two lines of five columns, so "una" and "dos" show and the rest is
    // lost. "recortado" keeps five letters.
    p1.items = {item(0, 0, 96, 16, QStringLiteral("Título")),
                item(96, 32, 96, 16, QStringLiteral("322,00"), 1), // right: ends at column 20
                item(0, 48, 48, 32, QStringLiteral("una dos tres cuatro")), // wraps at 5
                item(96, 48, 48, 16, QStringLiteral("recortado"))};         // clipped at 5
    PreparedPage p2;
    p2.size = p1.size;
    p2.items = {item(19.2, 16, 96, 16, QStringLiteral("final"), 2)}; // centred in 10 from column 2
    EXPECT_EQ(matrixText({p1, p2}), QStringLiteral("Título\r\n"
                                                   "\r\n"
                                                   "              322,00\r\n"
                                                   "una       recor\r\n"
                                                   "dos\r\n"
                                                   "\f\r\n"
                                                   "    final\r\n"));
}

// A mail client that records what it was handed and answers as told. It sets the error text only
// when it refuses.
class RecordingMail : public MailClient {
public:
    QString subject, attachment;
    bool answer = true;
    bool compose(const QString& s, const QString& a, QString* error) override {
        subject = s;
        attachment = a;
        if (!answer && error)
            *error = QStringLiteral("sin correo");
        return answer;
    }
};

TEST(ReportExport, EmailAttachesThePdfAndSaysWhenThereIsNoMailProgram) {
    RecordingMail mail;
    ExportOptions o;
    o.mailClient = &mail;
    o.title = QStringLiteral("Paradas");
    QString error;
    // The e-mail export writes the PDF under the given file name in a folder of its own, hands it
    // to the client with the title as subject, and keeps it. The test then removes that folder.
    ASSERT_TRUE(exportPages(sample(), u"email", QStringLiteral("Paradas.pdf"), &error, o))
        << error.toStdString();
    EXPECT_EQ(mail.subject, QStringLiteral("Paradas"));
    EXPECT_EQ(QFileInfo(mail.attachment).fileName(), QStringLiteral("Paradas.pdf"));
    EXPECT_TRUE(run(QStringLiteral("pdftotext"), {mail.attachment, "-"}).contains("5678DEF"));
    QDir(QFileInfo(mail.attachment).path()).removeRecursively();

    // The desktop's mail program through xdg-email: its arguments; none there;
    // one that cannot open the message. The file is kept and its place said.
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("xdg-email"));
    auto writeScript = [&](const QByteArray& body) {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    // Writes each argument on its own line into a file beside the program named after it plus
    // ".args".
    writeScript("printf '%s\\n' \"$@\" > \"$0.args\"\n");
    const QString attachment = dir.filePath(QStringLiteral("informe.pdf"));
    EXPECT_TRUE(desktopMailClient(script)->compose(QStringLiteral("Informe ñ"), attachment, &error))
        << error.toStdString();
    // The program gets "--utf8", the subject, and "--attach" with the path, each as a separate
    // argument, so spaces and non-ASCII letters need no quoting.
    EXPECT_EQ(readText(script + QStringLiteral(".args")),
              QStringLiteral("--utf8\n--subject\nInforme ñ\n--attach\n") + attachment +
                  QLatin1Char('\n'));

    const QString none = QStringLiteral("No hay ningún programa de correo electrónico configurado "
                                        "en este equipo, por lo que no se puede enviar el informe "
                                        "por correo.");
    error.clear();
    // A program that cannot be started and one that exits with 3 give the same message. Any other
    // non-zero exit gives its code.
    EXPECT_FALSE(desktopMailClient(dir.filePath(QStringLiteral("no-existe")))
                     ->compose(QStringLiteral("x"), attachment, &error));
    EXPECT_EQ(error, none);
    writeScript("exit 3\n"); // xdg-email: no mail program to be found
    error.clear();
    EXPECT_FALSE(desktopMailClient(script)->compose(QStringLiteral("x"), attachment, &error));
    EXPECT_EQ(error, none);
    writeScript("exit 1\n");
    EXPECT_FALSE(desktopMailClient(script)->compose(QStringLiteral("x"), attachment, &error));
    EXPECT_EQ(error, QStringLiteral(
                         "El programa de correo electrónico no pudo abrir el mensaje (código 1)."));

    // When the client refuses, the error starts with its message, then says where the kept
    // attachment lies.
    mail.answer = false;
    EXPECT_FALSE(exportPages(sample(), u"email", QStringLiteral("Paradas.pdf"), &error, o));
    EXPECT_TRUE(error.startsWith(QStringLiteral("sin correo\n\nEl informe se ha guardado en «")))
        << error.toStdString();
    EXPECT_TRUE(QFile::exists(mail.attachment));
    QDir(QFileInfo(mail.attachment).path()).removeRecursively();
}

TEST(ReportExport, EveryExportHasItsOwnIdAndAFilterForItsSuffix) {
    QStringList ids;
    for (const Exporter& e : exporters()) {
        // Ids must be unique. A filter, when present, must list its exporter's suffix.
        EXPECT_FALSE(ids.contains(e.id)) << e.id.toStdString();
        ids << e.id;
        EXPECT_TRUE(e.filter.isEmpty() || e.filter.contains(QStringLiteral("*.") + e.suffix))
            << e.filter.toStdString();
        // findExporter must return this very element, so the list that exporters() gives and the
        // one findExporter searches are the same storage.
        EXPECT_EQ(findExporter(e.id), &e);
    }
    // The exports the reports window offers, besides PNG.
    for (const char* id : {"pdf", "html", "xlsx", "xml", "rtf", "bmp", "jpeg", "tiff", "gif", "txt",
                           "csv", "email", "prn", "ods", "odt"})
        EXPECT_TRUE(ids.contains(QLatin1String(id))) << id;
    // An unknown id gives no exporter. exportPages then fails with a message naming it.
    EXPECT_EQ(findExporter(u"doc"), nullptr);
    QString error;
    EXPECT_FALSE(exportPages(sample(), u"doc", QStringLiteral("x.doc"), &error));
    EXPECT_EQ(error, QStringLiteral("No existe la exportación «doc»."));
}

} // namespace
