// The PDF writer of prepared pages against the painter through QPdfWriter:
// the same drawing (pages rendered by pdftoppm, words placed as pdftotext
// reads them), text that reads back, embedded fonts, pages in order, and the
// pages it leaves to the painter.

#include "ReportTestSupport.h"
#include "tests/support/PollUntil.h"

#include "platform/report/ReportExport.h"
#include "platform/report/ReportPdf.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

using namespace qev::report;

namespace {

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

DisplayItem text(QRectF rect, const QString& s, const QString& family = QStringLiteral("Arial")) {
    DisplayItem it;
    it.kind = DisplayItem::Text;
    it.rect = rect;
    it.text = s;
    it.fontFamily = family;
    return it;
}

// One page with every kind of item: plain and shaped texts in two fonts, bold,
// aligned, wrapped, cut at their box, underlined, filled and framed; lines,
// rectangles, an ellipse and a picture.
PreparedPage samplePage() {
    PreparedPage p;
    p.size = QSizeF(794, 1123);
    const QString dejaVu = QStringLiteral("DejaVu Sans");
    auto add = [&](DisplayItem it) { p.items.push_back(std::move(it)); };
    DisplayItem title = text({40, 30, 700, 30}, QStringLiteral("Vehículos y paradas"));
    title.fontSize = 16;
    title.fontStyle = 1;
    add(title);
    add(text({40, 70, 200, 20}, QStringLiteral("Matrícula 1234ÑBC")));
    add(text({250, 70, 200, 20}, QStringLiteral("AVANT Tráfico fi ff"), dejaVu));
    DisplayItem right = text({460, 70, 120, 20}, QStringLiteral("1.234,50"));
    right.hAlign = 1;
    add(right);
    DisplayItem centre = text({40, 100, 300, 40}, QStringLiteral("Centrado y abajo"), dejaVu);
    centre.hAlign = 2;
    centre.vAlign = 1;
    centre.frameSides = 15;
    centre.fill = QColor(230, 240, 255);
    add(centre);
    DisplayItem wrapped =
        text({360, 100, 160, 80},
             QStringLiteral("Un texto largo que no cabe en una línea y se parte en varias "
                            "dentro de su caja, justificado."));
    wrapped.hAlign = 3;
    wrapped.frameSides = 15;
    wrapped.frameColor = QColor(200, 0, 0);
    wrapped.frameWidth = 2;
    add(wrapped);
    DisplayItem cut = text({40, 150, 120, 20}, QStringLiteral("Un texto que no cabe y se corta"));
    cut.wordWrap = false;
    add(cut);
    DisplayItem decorated = text({40, 190, 300, 20}, QStringLiteral("Subrayado y tachado"));
    decorated.fontStyle = 4 | 8;
    decorated.textColor = QColor(0, 90, 0);
    add(decorated);
    DisplayItem italic = text({360, 190, 300, 20}, QStringLiteral("Cursiva negrita"), dejaVu);
    italic.fontStyle = 1 | 2;
    add(italic);
    DisplayItem line;
    line.kind = DisplayItem::Line;
    line.rect = QRectF(40, 230, 600, 0);
    line.frameWidth = 1.5;
    add(line);
    DisplayItem box;
    box.kind = DisplayItem::Rect;
    box.rect = QRectF(40, 250, 200, 60);
    box.fill = QColor(255, 220, 120);
    add(box);
    DisplayItem ellipse = box;
    ellipse.kind = DisplayItem::Ellipse;
    ellipse.rect = QRectF(260, 250, 120, 60);
    ellipse.fill = QColor();
    ellipse.frameWidth = 3;
    add(ellipse);
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 200));
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y)
            image.setPixelColor(x, y, QColor(200, 0, 0));
    DisplayItem picture;
    picture.kind = DisplayItem::Picture;
    picture.rect = QRectF(400, 250, 120, 80);
    picture.picture = image;
    add(picture);
    return p;
}

// The pages as the painter draws them through Qt's PDF engine.
void paintWithQt(const std::vector<PreparedPage>& pages, const QString& path) {
    QPdfWriter pdf(path);
    pdf.setResolution(300);
    QPainter painter;
    for (size_t i = 0; i < pages.size(); ++i) {
        pdf.setPageSize(QPageSize(pages[i].size / kPixelsPerMm, QPageSize::Millimeter));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (i == 0)
            painter.begin(&pdf);
        else
            pdf.newPage();
        paintPage(painter, pages[i], pdf.resolution() / 96.0);
    }
    painter.end();
}

QImage rendered(const QString& pdf, const QString& prefix) {
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-gray"),
         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// Words with their left and right edges, as pdftotext places them.
struct Word {
    QString text;
    double left, right;
};
std::vector<Word> words(const QString& pdf) {
    std::vector<Word> out;
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" "
                       "yMax=\"[0-9.]+\">([^<]*)</word>"));
    const QString xml = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, "-"});
    for (auto m = word.globalMatch(xml); m.hasNext();) {
        const auto w = m.next();
        out.push_back({w.captured(3), w.captured(1).toDouble(), w.captured(2).toDouble()});
    }
    for (Word& w : out)
        w.text = w.text.normalized(QString::NormalizationForm_KC);
    std::sort(out.begin(), out.end(), [](const Word& a, const Word& b) {
        return std::tie(a.text, a.left) < std::tie(b.text, b.left);
    });
    return out;
}

TEST(ReportPdf, DrawsAsThePainterDoes) {
    QTemporaryDir dir;
    const std::vector<PreparedPage> pages{samplePage()};
    const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
    const QString qt = dir.filePath(QStringLiteral("qt.pdf"));
    QString error;
    ASSERT_TRUE(exportPages(pages, u"pdf", ours, &error)) << error.toStdString();
    paintWithQt(pages, qt);

    // The same words at the same places (a hundredth of a point apart at most).
    const std::vector<Word> a = words(ours), b = words(qt);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 20u);
    for (size_t i = 0; i < a.size(); ++i) {
        // Qt's engine reads ligatures back as their presentation forms (ﬁ).
        EXPECT_EQ(a[i].text, b[i].text.normalized(QString::NormalizationForm_KC));
        EXPECT_NEAR(a[i].left, b[i].left, 0.02) << a[i].text.toStdString();
        EXPECT_NEAR(a[i].right, b[i].right, 0.02) << a[i].text.toStdString();
    }

    // The same picture: pixels differ only where the rasteriser smooths the
    // edges of glyphs and lines a little differently.
    const QImage x = rendered(ours, dir.filePath(QStringLiteral("ours")));
    const QImage y = rendered(qt, dir.filePath(QStringLiteral("qt")));
    ASSERT_EQ(x.size(), y.size());
    ASSERT_FALSE(x.isNull());
    int differing = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            differing +=
                std::abs(x.pixelColor(col, row).value() - y.pixelColor(col, row).value()) > 128;
    EXPECT_LT(differing, 100) << "of " << x.width() * x.height();
}

TEST(ReportPdf, TextReadsBackFromEmbeddedFontsPageAfterPage) {
    // More pages than one thread's share, and more than 255 glyphs of one font
    // (its outlines go in parts).
    QString latin;
    for (char16_t u = 0x21; u < 0x180; ++u)
        if (u < 0x7f || (u > 0xa0 && u != 0xad)) // no controls, no invisible hyphen
            latin += QChar(u);
    std::vector<PreparedPage> pages;
    for (int i = 1; i <= 30; ++i) {
        PreparedPage p;
        p.size = QSizeF(794, 400);
        p.items = {text({40, 40, 300, 20}, QStringLiteral("Página %1 de 30").arg(i)),
                   text({40, 70, 300, 20}, QStringLiteral("Matrícula %1").arg(i),
                        QStringLiteral("DejaVu Sans"))};
        if (i == 2) {
            for (int k = 0; k < latin.size(); k += 40) {
                p.items.push_back(text({40, 100 + k / 40 * 20.0, 700, 20}, latin.mid(k, 40)));
                p.items.back().wordWrap = false;
            }
        }
        pages.push_back(p);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("informe.pdf"));
    QString error;
    ASSERT_TRUE(exportPages(pages, u"pdf", path, &error)) << error.toStdString();

    const QString fonts = run(QStringLiteral("pdffonts"), {path});
    const QStringList rows = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_GE(rows.size(), 3) << fonts.toStdString(); // two parts of one font, and another
    for (const QString& row : rows)
        EXPECT_TRUE(
            row.contains(QRegularExpression(QStringLiteral("\\syes\\s+(yes|no)\\s+yes\\s"))))
            << "not embedded or without Unicode: " << row.toStdString();

    const QStringList text = run(QStringLiteral("pdftotext"), {path, "-"}).split(QLatin1Char('\f'));
    ASSERT_EQ(text.size(), 31); // a form feed after each page
    for (int i = 1; i <= 30; ++i) {
        EXPECT_TRUE(text[i - 1].contains(QStringLiteral("Página %1 de 30").arg(i))) << i;
        EXPECT_TRUE(text[i - 1].contains(QStringLiteral("Matrícula %1").arg(i))) << i;
    }
    // Every character reads back; where a line mixes parts of a font, the
    // reader may take the parts of the line in another order.
    QString missing;
    for (const QChar c : latin)
        if (!text[1].contains(c))
            missing += c;
    EXPECT_TRUE(missing.isEmpty()) << missing.toStdString() << "\n" << text[1].toStdString();
}

// Pages drawn on several threads meet fonts, glyphs and pictures in an
// order of their own each time, and the writes fall in different seconds:
// the file stays the same. Each page starts with a font and letters of its
// own, and every fourth has a picture.
TEST(ReportPdf, TheSamePagesMakeTheSameBytes) {
    const QStringList families{QStringLiteral("Arial"), QStringLiteral("DejaVu Sans"),
                               QStringLiteral("DejaVu Serif"), QStringLiteral("Nimbus Roman")};
    std::vector<PreparedPage> pages;
    for (int i = 0; i < 48; ++i) {
        PreparedPage p;
        p.size = QSizeF(794, 400);
        for (int k = 0; k < 8; ++k) {
            QString letters;
            for (int j = 0; j < 6; ++j)
                letters += QChar(u'A' + (i * 7 + k * 3 + j * 5) % 58);
            DisplayItem it =
                text({40, 20 + k * 40.0, 700, 30}, letters + QStringLiteral(" página %1").arg(i),
                     families[(i + k) % families.size()]);
            it.fontStyle = (i + k) % 3;
            p.items.push_back(it);
        }
        if (i % 4 == 0) {
            DisplayItem picture;
            picture.kind = DisplayItem::Picture;
            picture.rect = QRectF(600, 300, 64, 64);
            picture.picture = QImage(16, 16, QImage::Format_RGB32);
            picture.picture.fill(QColor::fromHsv(i * 7, 200, 200));
            p.items.push_back(picture);
        }
        pages.push_back(p);
    }
    QTemporaryDir dir;
    QByteArray first;
    for (int n = 0; n < 5; ++n) {
        const QString path = dir.filePath(QStringLiteral("informe%1.pdf").arg(n));
        QString error;
        ASSERT_TRUE(exportPages(pages, u"pdf", path, &error)) << error.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        if (n == 0) {
            first = bytes;
            // The other writes come in a later second of the clock: a time
            // of writing kept to the second would tell them apart.
            const qint64 written = QDateTime::currentSecsSinceEpoch();
            ASSERT_TRUE(qevtest::pollUntil(
                [&] { return QDateTime::currentSecsSinceEpoch() > written; }, 10000));
        } else {
            EXPECT_TRUE(bytes == first)
                << "write " << n << ": " << bytes.size() << " bytes against " << first.size();
        }
    }
    // And the text still reads back.
    const QStringList text =
        run(QStringLiteral("pdftotext"), {dir.filePath(QStringLiteral("informe4.pdf")), "-"})
            .split(QLatin1Char('\f'));
    ASSERT_EQ(text.size(), 49);
    EXPECT_TRUE(text[47].contains(QStringLiteral("página 47"))) << text[47].toStdString();
}

TEST(ReportPdf, LeavesToThePainterWhatItCannotDraw) {
    std::vector<PreparedPage> pages{samplePage()};
    pages[0].items[1].fill = QColor(255, 0, 0, 100); // translucent
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_EQ(writePdfDocument(pages, buffer), PdfOutcome::NotDrawable);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("informe.pdf"));
    QString error;
    ASSERT_TRUE(exportPages(pages, u"pdf", path, &error)) << error.toStdString();
    EXPECT_TRUE(
        run(QStringLiteral("pdftotext"), {path, "-"}).contains(QStringLiteral("Matrícula")));

    int calls = 0;
    EXPECT_EQ(writePdfDocument(pages, buffer, [&](int, int) { return ++calls < 1; }),
              PdfOutcome::Cancelled);
}

// A text whose box is just one line high, as a design's default text box is
// for some fonts, shows its glyphs whole: the underscore and the bottoms of
// the brackets of "[frxDSN_MasterData]" included, bold or not, on the screen
// and in the PDF. Its ink is compared with the same text's in a box with room
// to spare, row by row, placed on whole pixels so both draw alike.
TEST(ReportPdf, ALineAsHighAsItsBoxLosesNoneOfItsGlyphs) {
    QTemporaryDir dir;
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(int(96 / 0.0254));
    device.setDotsPerMeterY(int(96 / 0.0254));
    for (const int style : {0, 1, 2}) {
        SCOPED_TRACE(style);
        DisplayItem tight = text({40, 40, 400, 0}, QStringLiteral("[frxDSN_MasterData] gjpqy"));
        tight.fontStyle = style;
        const double line = QFontMetricsF(itemFont(tight, &device), &device).height();
        tight.rect.setHeight(line);
        DisplayItem roomy = tight;
        roomy.rect = QRectF(40, 99, 400, line + 20); // its text starts a pixel down, at 100
        PreparedPage page;
        page.size = QSizeF(480, 160);
        page.items = {tight, roomy};

        const QString pdf = dir.filePath(QStringLiteral("page%1.pdf").arg(style));
        QString error;
        ASSERT_TRUE(exportPages({page}, u"pdf", pdf, &error)) << error.toStdString();
        const QImage drawn[] = {renderPage(page).convertToFormat(QImage::Format_Grayscale8),
                                rendered(pdf, dir.filePath(QStringLiteral("page%1").arg(style)))};
        for (const QImage& image : drawn) {
            SCOPED_TRACE(&image == drawn ? "painter" : "pdf");
            ASSERT_EQ(image.size(), QSize(480, 160));
            // Ink row by row below each text's top, over the line and beyond.
            const auto inkRows = [&](int top) {
                std::vector<int> rows;
                for (int y = top - 2; y < top + int(line) + 4; ++y) {
                    int ink = 0;
                    for (int x = 0; x < image.width(); ++x)
                        ink += 255 - qGray(image.pixel(x, y));
                    rows.push_back(ink);
                }
                return rows;
            };
            // Row by row the same ink: nothing cut and nothing moved.
            const std::vector<int> tightRows = inkRows(40), roomyRows = inkRows(100);
            int ink = 0;
            QStringList differing;
            for (size_t r = 0; r < roomyRows.size(); ++r) {
                ink += roomyRows[r];
                if (std::abs(tightRows[r] - roomyRows[r]) > 255 + roomyRows[r] / 20)
                    differing << QStringLiteral("row %1: %2 for %3")
                                     .arg(r)
                                     .arg(tightRows[r])
                                     .arg(roomyRows[r]);
            }
            EXPECT_GT(ink, 0);
            EXPECT_TRUE(differing.isEmpty()) << differing.join(QStringLiteral(", ")).toStdString();
        }
    }
}

} // namespace
