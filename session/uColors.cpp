#include "session/uColors.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {

QString HexBytes(int red, int green, int blue) {
    return QStringLiteral("%1%2%3")
        .arg(red, 2, 16, QLatin1Char('0'))
        .arg(green, 2, 16, QLatin1Char('0'))
        .arg(blue, 2, 16, QLatin1Char('0'))
        .toUpper();
}

int HexByte(const QString& text, int from) {
    const QString pair = text.mid(from, 2);
    bool ok = false;
    const int value = pair.toInt(&ok, 16);
    // toInt would also take a sign or blanks; a colour byte is digits only.
    const bool digitsOnly = std::all_of(pair.begin(), pair.end(), [](QChar c) {
        return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
    });
    if (!ok || !digitsOnly)
        throw std::invalid_argument(
            QStringLiteral("'%1' no es un color hexadecimal válido").arg(text).toStdString());
    return value;
}

} // namespace

QString ColorToHex(const QColor& color) {
    return HexBytes(color.red(), color.green(), color.blue());
}

QString ColorToHexShifted(const QColor& color) {
    return HexBytes(std::abs(color.red() - 20), std::abs(color.green() - 20),
                    std::abs(color.blue() - 20));
}

QColor HexToColor(const QString& text) {
    return QColor(HexByte(text, 0), HexByte(text, 2), HexByte(text, 4));
}

QColor GetSkinFormColor() {
    return QApplication::palette().color(QPalette::Window);
}

QColor GetSkinMenuColor() {
    return QApplication::palette("QMenu").color(QPalette::Window);
}

bool MakeBitmapTransparent(QImage& image, const QColor& mask) {
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return false;
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = mask.rgb() & RGB_MASK;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & RGB_MASK) == key)
                line[x] = 0;
    }
    return true;
}

bool MakeBitmapTransparent(QPixmap& pixmap, const QColor& mask) {
    QImage image = pixmap.toImage();
    if (!MakeBitmapTransparent(image, mask))
        return false;
    pixmap = QPixmap::fromImage(image);
    return !pixmap.isNull();
}

void GrayscaleBitmap(QImage& image) {
    if (image.isNull())
        return;
    image = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            uchar* pixel = line + 3 * x;
            const auto grey = static_cast<uchar>(
                std::lround(0.114 * pixel[2] + 0.587 * pixel[1] + 0.299 * pixel[0]));
            pixel[0] = pixel[1] = pixel[2] = grey;
        }
    }
}

void GrayscaleBitmap(QPixmap& pixmap) {
    if (pixmap.isNull())
        return;
    QImage image = pixmap.toImage();
    GrayscaleBitmap(image);
    pixmap = QPixmap::fromImage(image);
}
