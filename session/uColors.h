#pragma once
// Colour texts for the map page, the windows' and menus' background colours,
// and small picture operations.

#include <QColor>
#include <QString>

class QImage;
class QPixmap;

// Six upper-case hexadecimal digits RRGGBB.
QString ColorToHex(const QColor& color);
// ColorToHex with every byte c replaced by |c - 20|: the border shade of an area.
QString ColorToHexShifted(const QColor& color);
// The colour of an RRGGBB text (characters 1-2 red, 3-4 green, 5-6 blue);
// throws std::invalid_argument when a pair is missing or not hexadecimal.
QColor HexToColor(const QString& text);

// Background of the system's windows.
QColor GetSkinFormColor();
// Background of the system's popup menus.
QColor GetSkinMenuColor();

// Makes every pixel of mask colour transparent. False for a null or empty
// picture; true otherwise.
bool MakeBitmapTransparent(QImage& image, const QColor& mask);
bool MakeBitmapTransparent(QPixmap& pixmap, const QColor& mask);

// Turns the picture into 24-bit grey: round(0.114 blue + 0.587 green + 0.299 red).
void GrayscaleBitmap(QImage& image);
void GrayscaleBitmap(QPixmap& pixmap);
