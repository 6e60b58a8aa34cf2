// Colour texts, window and menu colours, and picture operations.

#include "tests/session/SkinFixture.h"
#include "tests/support/TestEnv.h"

#include "session/uSkinWidgets.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

// Each colour's hex text, its shifted text and the round trip back through HexToColor. The shifted
// form is pinned down only by these examples, such as FF0000 to EB1414 and 000000 to 141414.
TEST(ColorsTest, HexTextsOfColours) {
    const struct {
        QColor color;
        const char* hex;
        const char* shifted;
    } cases[] = {
        {QColor(255, 0, 0), "FF0000", "EB1414"},
        {QColor(0, 0, 0), "000000", "141414"},
        {QColor(255, 255, 255), "FFFFFF", "EBEBEB"},
        {QColor(0x0A, 0x14, 0x1E), "0A141E", "0A000A"},
        {QColor(0xDD, 0xE7, 0xEE), "DDE7EE", "C9D3DA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColorToHex(c.color), c.hex);
        EXPECT_EQ(ColorToHexShifted(c.color), c.shifted) << c.hex;
        EXPECT_EQ(HexToColor(c.hex), c.color) << c.hex;
    }
    // HexToColor reads RRGGBB in either letter case.
    EXPECT_EQ(HexToColor("0000FF"), QColor(Qt::blue));
    EXPECT_EQ(HexToColor("00ff00"), QColor(Qt::green));
}

// Empty text, non-hex digits, a space, a sign and a leading # all throw invalid_argument instead
// of giving a partial colour.
TEST(ColorsTest, HexToColorRejectsTextThatIsNotHexadecimal) {
    for (const char* text : {"", "GG0000", "00000Z", "12 456", "+1FFFF", "-10000", "#FF00"})
        EXPECT_THROW(HexToColor(text), std::invalid_argument) << text;
}

// With no skin registered, the form colour is the application palette's Window colour and the menu
// colour is the QMenu palette's.
TEST(ColorsTest, SkinColoursFallBackToTheSystemColours) {
    EXPECT_EQ(GetSkinFormColor(), QApplication::palette().color(QPalette::Window));
    EXPECT_EQ(GetSkinMenuColor(), QApplication::palette("QMenu").color(QPalette::Window));
    EXPECT_TRUE(GetSkinMenuColor().isValid());
}

// ScopedSkin registers the test skin only for the inner block; the checks after the braces see it
// gone.
TEST(ColorsTest, SkinAnswersItsElementsWhileRegistered) {
    {
        qevtest::ScopedSkin skin;
        EXPECT_EQ(GetSkinFormColor(), QColor(qevtest::kSkinFormColour));
        EXPECT_EQ(GetSkinMenuColor(), QColor(qevtest::kSkinMenuColour));
        EXPECT_FALSE(FindUserSkinElement("Bars", "Nada"));

        // The state's frame stretched over the rectangle; nothing for an
        // element the skin lacks.
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // QRect(10, 5, 20, 10) covers x 10 to 29 and y 5 to 14, so both its corner (10,5) and its
        // middle (20,10) take state 3's colour.
        DrawSkinElement("Bars", "PopupMenuLinkSelected", painter, 3, 0, QRect(10, 5, 20, 10));
        // Drawing an element the skin lacks over the whole image changes nothing.
        DrawSkinElement("Bars", "Nada", painter, 1, 0, QRect(0, 0, 40, 20));
        DrawSkinElement("Form", "FormContent", painter, 0, 0, QRect(0, 0, 5, 5));
        painter.end();
        EXPECT_EQ(image.pixel(20, 10), qevtest::kSkinSelectedDisabled);
        EXPECT_EQ(image.pixel(10, 5), qevtest::kSkinSelectedDisabled);
        // x = 9 lies one pixel left of the rectangle, so it keeps the white fill.
        EXPECT_EQ(image.pixel(9, 10), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(2, 2), qevtest::kSkinFormColour); // colour-only element

        // Picture of state 1, 8 by 6 pixels, checked at its centre.
        const QImage hot = GetSkinLinkSelectedBitmap(1).toImage();
        EXPECT_EQ(hot.size(), QSize(8, 6));
        EXPECT_EQ(hot.pixel(4, 3), qevtest::kSkinSelectedHot);
        EXPECT_EQ(GetSkinSideStripBitmap().toImage().pixel(0, 0), qevtest::kSkinStrip);
        // The check lies on the background colour given.
        const QImage check = GetSkinCheckBitmap(QColor(Qt::yellow)).toImage();
        EXPECT_EQ(check.pixel(0, 0), QColor(Qt::yellow).rgb());
        EXPECT_EQ(check.pixel(5, 5), qevtest::kSkinCheck);
    }
    // Unregistered: the system colours and no pictures.
    EXPECT_EQ(GetSkinFormColor(), QApplication::palette().color(QPalette::Window));
    EXPECT_TRUE(GetSkinCheckBitmap(QColor(Qt::white)).isNull());
    EXPECT_TRUE(GetSkinSideStripBitmap().isNull());
}

TEST(ColorsTest, MalformedSkinFilesAreRefusedWithTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"Form FormContent color\n", ":1:"},
        {"# comentario\nForm FormContent color notacolour\n", ":2:"},
        {"Bars PopupMenuCheck image missing.png\n", "missing.png"},
        {"Bars PopupMenuLinkSelected states 0\n", ":1:"},
        {"Bars PopupMenuLinkSelected margins -2\n", ":1:"},
        {"Bars PopupMenu shape round\n", ":1:"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        // The same path is truncated and rewritten for each case.
        QFile file(dir.filePath("bad.skin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        QString error;
        EXPECT_FALSE(TSkinPainter::LoadFromFile(file.fileName(), &error)) << c.text;
        EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(TSkinPainter::LoadFromFile(dir.filePath("none.skin"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Grey is 0.299 R + 0.587 G + 0.114 B rounded to nearest, and the image comes back as RGB888.
TEST(ColorsTest, GrayscaleWeighsTheChannels) {
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 0, 255));
    image.setPixel(2, 0, qRgb(10, 20, 30));
    GrayscaleBitmap(image);
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.pixel(0, 0), qRgb(76, 76, 76)); // 0.299 * 255 = 76.2
    EXPECT_EQ(image.pixel(1, 0), qRgb(29, 29, 29)); // 0.114 * 255 = 29.1
    EXPECT_EQ(image.pixel(2, 0), qRgb(18, 18, 18)); // 3.42 + 11.74 + 2.99

    // A pixmap is greyed with the same weights.
    QPixmap pixmap = QPixmap::fromImage(QImage(2, 2, QImage::Format_RGB32));
    pixmap.fill(QColor(0, 255, 0));
    GrayscaleBitmap(pixmap);
    EXPECT_EQ(pixmap.toImage().pixel(1, 1), qRgb(150, 150, 150)); // 0.587 * 255 = 149.7
}

// An empty image or pixmap gives false. Otherwise pixels of the mask colour get alpha 0 and the
// other pixels become opaque.
TEST(ColorsTest, MaskColourBecomesTransparent) {
    QImage none;
    EXPECT_FALSE(MakeBitmapTransparent(none, Qt::white));
    QPixmap emptyPixmap;
    EXPECT_FALSE(MakeBitmapTransparent(emptyPixmap, Qt::white));

    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 255));
    image.setPixel(1, 0, qRgb(1, 2, 3));
    ASSERT_TRUE(MakeBitmapTransparent(image, QColor(255, 0, 255)));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(image.pixel(1, 0), qRgba(1, 2, 3, 255));

    // Converting to RGB32 drops the alpha again, so the call must add an alpha channel back to the
    // pixmap.
    QPixmap pixmap = QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB32));
    ASSERT_TRUE(MakeBitmapTransparent(pixmap, QColor(1, 2, 3)));
    EXPECT_TRUE(pixmap.hasAlphaChannel());
    EXPECT_EQ(qAlpha(pixmap.toImage().pixel(1, 0)), 0);
}

} // namespace
