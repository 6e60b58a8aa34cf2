// Colour texts, window and menu colours, and picture operations.

#include "tests/support/TestEnv.h"

#include "session/uColors.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <stdexcept>

namespace {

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
    EXPECT_EQ(HexToColor("0000FF"), QColor(Qt::blue));
    EXPECT_EQ(HexToColor("00ff00"), QColor(Qt::green));
}

TEST(ColorsTest, HexToColorRejectsTextThatIsNotHexadecimal) {
    for (const char* text : {"", "GG0000", "00000Z", "12 456", "+1FFFF", "-10000", "#FF00"})
        EXPECT_THROW(HexToColor(text), std::invalid_argument) << text;
}

TEST(ColorsTest, SkinColoursFallBackToTheSystemColours) {
    EXPECT_EQ(GetSkinFormColor(), QApplication::palette().color(QPalette::Window));
    EXPECT_EQ(GetSkinMenuColor(), QApplication::palette("QMenu").color(QPalette::Window));
    EXPECT_TRUE(GetSkinMenuColor().isValid());
}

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

    QPixmap pixmap = QPixmap::fromImage(QImage(2, 2, QImage::Format_RGB32));
    pixmap.fill(QColor(0, 255, 0));
    GrayscaleBitmap(pixmap);
    EXPECT_EQ(pixmap.toImage().pixel(1, 1), qRgb(150, 150, 150)); // 0.587 * 255 = 149.7
}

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

    QPixmap pixmap = QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB32));
    ASSERT_TRUE(MakeBitmapTransparent(pixmap, QColor(1, 2, 3)));
    EXPECT_TRUE(pixmap.hasAlphaChannel());
    EXPECT_EQ(qAlpha(pixmap.toImage().pixel(1, 0)), 0);
}

} // namespace
