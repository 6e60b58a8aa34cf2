// Prepared reports on disk: pages of every kind of item load back equal, and
// a damaged, foreign or newer file gives its Spanish reason, never a crash.

#include "ReportTestSupport.h"

#include "platform/report/ReportPagesFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

using namespace qev::report;

namespace {

// Two pages with each kind of item, unusual values included: an invalid fill,
// a translucent colour, a picture shared by both pages in a format that PNG
// does not keep as it is, and outline entries on both.
std::vector<PreparedPage> samplePages() {
    QImage picture(7, 5, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(10, 200, 30, 128));
    {
        QPainter p(&picture);
        p.fillRect(1, 1, 3, 2, Qt::red);
    }
    std::vector<PreparedPage> pages(2);
    for (int n = 0; n < 2; ++n) {
        PreparedPage& page = pages[size_t(n)];
        page.size = QSizeF(793.7, 1122.5 - n * 300);
        DisplayItem text;
        text.rect = QRectF(37.8, 40.25, 300, 20);
        text.text = QStringLiteral("Matrícula «%1»\nsegunda línea ñ€").arg(n);
        text.source = QStringLiteral("Memo%1").arg(n);
        text.fontFamily = QStringLiteral("DejaVu Sans");
        text.fontSize = 9.5;
        text.fontStyle = 1 | 4;
        text.textColor = QColor(1, 2, 3, 200);
        text.hAlign = 2;
        text.vAlign = 1;
        text.wordWrap = false;
        text.frameSides = 5;
        text.frameWidth = 0.5;
        text.frameColor = Qt::blue;
        text.valueType = DisplayItem::Date;
        text.value = 46369.5 + n;
        text.formatKind = 2;
        text.format = QStringLiteral("dd/mm/yyyy hh:nn");
        text.pageBand = n ? DisplayItem::PageFooter : DisplayItem::PageHeader;
        DisplayItem rect;
        rect.kind = DisplayItem::Rect;
        rect.rect = QRectF(10, 10, 50, 60);
        rect.fill = QColor(250, 240, 230);
        rect.text = QString(); // empty, not null: both stay as they are
        DisplayItem ellipse = rect;
        ellipse.kind = DisplayItem::Ellipse;
        ellipse.fill = QColor();
        DisplayItem line;
        line.kind = DisplayItem::Line;
        line.rect = QRectF(QPointF(100, 500), QPointF(20, 400)); // negative size
        DisplayItem image;
        image.kind = DisplayItem::Picture;
        image.rect = QRectF(200, 200, 70, 50);
        image.picture = picture;
        image.keepAspectRatio = n == 0;
        page.items = {text, rect, ellipse, line, image};
        page.outline = {{QStringLiteral("Grupo %1").arg(n), 40.25, 0},
                        {QStringLiteral("fila"), 60.5, 1}};
    }
    return pages;
}

// The body starts after the signature, the version, the length and the digest.
constexpr int kBody = 8 + 4 + 8 + 20;

// A file whose body was changed with a header made to fit, as a careless or
// hostile writer would: the reader's own checks must catch it.
QByteArray withBody(const QByteArray& file, const QByteArray& body) {
    QByteArray out = file.left(kBody) + body;
    qToLittleEndian<quint64>(quint64(body.size()), out.data() + 12);
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha1);
    std::copy(digest.begin(), digest.end(), out.begin() + 20);
    return out;
}

} // namespace

TEST(PreparedFile, PagesOfEveryKindLoadBackEqual) {
    const auto pages = samplePages();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("informe.qpr"));
    QString error;
    ASSERT_TRUE(savePreparedPages(pages, path, &error)) << error.toStdString();
    const auto loaded = loadPreparedPages(path, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    ASSERT_EQ(loaded->size(), pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ((*loaded)[p].size, pages[p].size);
        EXPECT_EQ((*loaded)[p].outline, pages[p].outline);
        ASSERT_EQ((*loaded)[p].items.size(), pages[p].items.size());
        for (size_t i = 0; i < pages[p].items.size(); ++i)
            EXPECT_TRUE((*loaded)[p].items[i] == pages[p].items[i]) << "item " << i;
    }
    EXPECT_TRUE(*loaded == pages);
    // The shared picture is stored once.
    const QByteArray once = preparedPagesToBytes({pages[0]});
    EXPECT_LT(preparedPagesToBytes(pages).size(), 2 * once.size() - 100);

    // No pages at all is a report too.
    const auto none = preparedPagesFromBytes(preparedPagesToBytes({}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(PreparedFile, DamagedForeignOrNewerFilesAreRefusedWithTheirReason) {
    const QByteArray good = preparedPagesToBytes(samplePages());
    const QByteArray body = good.mid(kBody);
    const QString damaged = QStringLiteral("está dañado o incompleto");
    QByteArray flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x20);
    QByteArray newer = good;
    qToLittleEndian<quint32>(3, newer.data() + 8);
    QByteArray hugeCount = body; // the count of names, first in the body
    qToLittleEndian<quint32>(0x7fffffff, hugeCount.data());
    // One page with one plain item: one (empty) name, no pictures, so the
    // item's kind is the byte after the counts, the name and the page's size.
    PreparedPage plain;
    plain.size = QSizeF(100, 100);
    plain.items.resize(1);
    const QByteArray small = preparedPagesToBytes({plain});
    QByteArray badKind = small.mid(kBody);
    ASSERT_EQ(badKind[36], char(DisplayItem::Text));
    badKind[36] = 9;
    // Its text colour's kind follows the kind, the box, the text, two name
    // indexes, the font size and style: 5 is a colour of floats, never ours.
    QByteArray floatColour = small.mid(kBody);
    ASSERT_EQ(floatColour[93], char(QColor::Rgb));
    floatColour[93] = char(QColor::ExtendedRgb);
    QByteArray badIndex = body;
    qToLittleEndian<quint32>(0x7fffffff, badIndex.data() + 4); // the first name's length
    const struct Case {
        const char* name;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {"empty", QByteArray(), QStringLiteral("no es un informe preparado")},
        {"a text file", QByteArray("Informe de flota\n"),
         QStringLiteral("no es un informe preparado")},
        {"header only, cut short", good.left(20), damaged},
        {"cut short", good.left(good.size() - 7), damaged},
        {"longer", good + "x", damaged},
        {"one bit changed", flipped, damaged},
        {"a newer format", newer,
         QStringLiteral("es de una versión más reciente del programa (formato 3)")},
        {"a count larger than the file", withBody(good, hugeCount), damaged},
        {"a string longer than the file", withBody(good, badIndex), damaged},
        {"an item of no known kind", withBody(small, badKind), damaged},
        {"a colour of another kind", withBody(small, floatColour), damaged},
        {"the body cut in the middle of an item", withBody(good, body.left(body.size() / 2)),
         damaged},
        {"trailing bytes in the body", withBody(good, body + QByteArray(3, '\0')), damaged},
        {"zeros for a body", withBody(good, QByteArray(body.size(), '\0')), damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(preparedPagesFromBytes(c.bytes, &error));
        EXPECT_EQ(error, c.reason);
    }

    // From disk the message names the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roto.qpr"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(flipped);
    f.close();
    QString error;
    EXPECT_FALSE(loadPreparedPages(path, &error));
    EXPECT_EQ(error, QStringLiteral("No se ha podido abrir el informe «%1»: el archivo está "
                                    "dañado o incompleto.")
                         .arg(path));
    EXPECT_FALSE(loadPreparedPages(dir.filePath(QStringLiteral("no.qpr")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("No se ha podido abrir el informe «%1»: ")
                                     .arg(dir.filePath(QStringLiteral("no.qpr")))));
    // A file that cannot be written leaves no message-less failure.
    EXPECT_FALSE(savePreparedPages(samplePages(), dir.filePath(QStringLiteral("falta/informe.qpr")),
                                   &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("No se ha podido guardar el informe en «")));
}
