#pragma once
// Colour texts for the map page, the skin's elements, the program's icons and
// small picture operations; no widgets (the pictures are Qt GUI's). What of
// the skin needs widgets (drawing an element, the system colours behind it)
// is in session/uSkinWidgets.h.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QMargins>
#include <QString>
#include <memory>
#include <optional>

class QIcon;
class QPixmap;

// Six upper-case hexadecimal digits RRGGBB.
QString ColorToHex(const QColor& color);
// ColorToHex with every byte c replaced by |c - 20|: the border shade of an area.
QString ColorToHexShifted(const QColor& color);
// The colour of an RRGGBB text (characters 1-2 red, 3-4 green, 5-6 blue);
// throws std::invalid_argument when a pair is missing or not hexadecimal.
QColor HexToColor(const QString& text);

// One element of a skin: a colour, a picture, or both.
struct TSkinElement {
    QColor color;     // invalid when the element has none
    QImage image;     // the states' frames stacked from the top; null when none
    int states = 1;   // frames in image
    QMargins margins; // edges kept unstretched when the picture is drawn larger
    // The frame of state (0 normal, 1 hot, 2 pressed, 3 disabled); the first
    // frame for a state the picture lacks, a null image without a picture.
    QImage stateImage(int state) const;
};

// The elements of one skin, by group and element name ("Bars" /
// "PopupMenu"), read from a skin file: lines "group element property value"
// with the properties color (#RRGGBB), image (a PNG file beside the skin
// file), states and margins; "#" begins a comment line.
class TSkinPainter {
public:
    // The skin of file; nullptr and a message in error when the file cannot
    // be read, a line is malformed or a picture is missing.
    static std::shared_ptr<const TSkinPainter> LoadFromFile(const QString& file,
                                                            QString* error = nullptr);
    const TSkinElement* element(const QString& group, const QString& name) const;

private:
    QHash<QString, TSkinElement> elements_;
};

// The name under which the windows look for their skin.
inline constexpr const char* kUserSkinName = "UserSkin";
// Registers painter under name for the whole process; nullptr takes the name away.
void RegisterSkinPainter(const QString& name, std::shared_ptr<const TSkinPainter> painter);
// Registers the program's own skin (icons folder + "skin/UserSkin.skin") as
// "UserSkin"; false, and the system colours stay, when it cannot be read.
bool LoadUserSkin();

// The element of the "UserSkin" painter; nullopt without that painter or element.
std::optional<TSkinElement> FindUserSkinElement(const QString& group, const QString& element);
// New pictures of the menu elements of "UserSkin" ("Bars" / "PopupMenuCheck"
// laid on background, "PopupMenuLinkSelected" in state, "PopupMenuSideStrip");
// null pictures without the element.
QPixmap GetSkinCheckBitmap(const QColor& background);
QPixmap GetSkinLinkSelectedBitmap(int state);
QPixmap GetSkinSideStripBitmap();

// Makes every pixel of mask colour transparent. False for a null or empty
// picture; true otherwise.
bool MakeBitmapTransparent(QImage& image, const QColor& mask);
bool MakeBitmapTransparent(QPixmap& pixmap, const QColor& mask);

// The picture of an icon file in a list or a grid: stretched to size x size
// (nearest pixel, so no edge blended with black escapes) with black
// transparent; a null image when the file cannot be read.
QImage ListIconPicture(const QString& fileName, int size);

// The icon of the pictures name + "_16.png", "_24.png", "_32.png" and
// "_48.png" of the icons folder, those that exist; a null icon without any.
QIcon ProgramIcon(const QString& name);

// Turns the picture into 24-bit grey: round(0.114 blue + 0.587 green + 0.299 red).
void GrayscaleBitmap(QImage& image);
void GrayscaleBitmap(QPixmap& pixmap);
