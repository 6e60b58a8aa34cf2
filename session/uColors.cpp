/*
 * Converts colours to and from six-digit hexadecimal text, reads skin files into painters that the
 * process registers by name, and makes small pictures and icons. LoadFromFile builds a
 * TSkinPainter line by line. RegisterSkinPainter and LoadUserSkin put it in a name-keyed map that
 * FindUserSkinElement reads, and the menu bitmap getters cut a state's frame from the "Bars"
 * elements of the "UserSkin" painter. The remaining functions edit pictures in place: keying a
 * colour out to transparency, stretching list icons and turning pictures grey.
 */
#include "session/uColors.h"

#include "session/uCommonFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace {

// arg with base 16 writes lower-case digits, hence toUpper. Width 2 with '0' fill pads each byte,
// so (10, 255, 0) gives "0AFF00".
QString HexBytes(int red, int green, int blue) {
    return QStringLiteral("%1%2%3")
        .arg(red, 2, 16, QLatin1Char('0'))
        .arg(green, 2, 16, QLatin1Char('0'))
        .arg(blue, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Reads the two characters at from as one byte: for "1A2B3C", from 2 gives 0x2B = 43. An empty
// pair, when text ends before from, makes toInt fail and throws.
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
    // Each byte is lowered by 20 and folded back to positive. 200 becomes 180, but 10 becomes |10
    // - 20| = 10, so a very dark byte does not go negative.
    return HexBytes(std::abs(color.red() - 20), std::abs(color.green() - 20),
                    std::abs(color.blue() - 20));
}

QColor HexToColor(const QString& text) {
    // Only the first six characters are read; anything after them is ignored.
    return QColor(HexByte(text, 0), HexByte(text, 2), HexByte(text, 4));
}

QImage TSkinElement::stateImage(int state) const {
    if (image.isNull() || states < 1)
        return {};
    // Frames are equal strips of the height divided by states, rounded down. A 64-pixel-high image
    // with 4 states has 16-pixel frames, and state 2 is rows 32 to 47. Leftover rows at the bottom
    // are never returned.
    const int frameHeight = image.height() / states;
    // Any state outside 0..states-1, negative ones included, falls back to the first frame.
    const int frame = state >= 0 && state < states ? state : 0;
    return image.copy(0, frame * frameHeight, image.width(), frameHeight);
}

namespace {

// Group and element joined with '/' form the single key of the painter's hash, so "Bars" and
// "PopupMenu" become "Bars/PopupMenu".
QString SkinKey(const QString& group, const QString& name) {
    return group + QLatin1Char('/') + name;
}

// Returns false so a failing path can end with it; a null error pointer just drops the message.
bool SetError(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

// Registered painters by name; touched on the GUI thread only.
std::map<QString, std::shared_ptr<const TSkinPainter>>& SkinPainters() {
    // A function-local static, created on first use.
    static std::map<QString, std::shared_ptr<const TSkinPainter>> painters;
    return painters;
}

} // namespace

std::shared_ptr<const TSkinPainter> TSkinPainter::LoadFromFile(const QString& file,
                                                               QString* error) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        SetError(error, QStringLiteral("No se puede leer el aspecto %1").arg(file));
        return nullptr;
    }
    auto painter = std::make_shared<TSkinPainter>();
    // image values are taken relative to the skin file's own folder.
    const QString folder = QFileInfo(file).absolutePath() + QLatin1Char('/');
    QTextStream stream(&in);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // number counts every physical line, blank and comment lines included, so messages point at
    // the line as it stands in the file.
    for (int number = 1; !stream.atEnd(); ++number) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(blanks);
        // bad ends loading with the file:line message and a nullptr that converts to an empty
        // shared pointer; the painter built so far is dropped.
        const auto bad = [&] {
            SetError(error, QStringLiteral("%1:%2: línea no válida").arg(file).arg(number));
            return nullptr;
        };
        if (words.size() != 4)
            return bad();
        // operator[] creates the element with its defaults (no colour, no picture, one state) the
        // first time the key appears. Later lines for the same group and element add to it, and a
        // repeated property overwrites the earlier value.
        TSkinElement& element = painter->elements_[SkinKey(words[0], words[1])];
        const QString& property = words[2];
        const QString& value = words[3];
        bool ok = true;
        if (property == QLatin1String("color")) {
            element.color = QColor::fromString(value);
            ok = element.color.isValid();
        } else if (property == QLatin1String("image")) {
            element.image = QImage(folder + value);
            if (element.image.isNull()) {
                SetError(
                    error,
                    QStringLiteral("%1:%2: falta la imagen %3").arg(file).arg(number).arg(value));
                return nullptr;
            }
        } else if (property == QLatin1String("states")) {
            element.states = value.toInt(&ok);
            // States below 1 are rejected, which keeps stateImage's division by states meaningful.
            ok = ok && element.states >= 1;
        } else if (property == QLatin1String("margins")) {
            const int margin = value.toInt(&ok);
            ok = ok && margin >= 0;
            // One number sets all four margins alike.
            element.margins = QMargins(margin, margin, margin, margin);
        } else {
            // An unknown property name fails the line just like a bad value.
            ok = false;
        }
        if (!ok)
            return bad();
    }
    return painter;
}

const TSkinElement* TSkinPainter::element(const QString& group, const QString& name) const {
    const auto it = elements_.constFind(SkinKey(group, name));
    // The pointer points into this painter's hash and stays usable as long as the painter lives.
    return it == elements_.constEnd() ? nullptr : &it.value();
}

void RegisterSkinPainter(const QString& name, std::shared_ptr<const TSkinPainter> painter) {
    // A painter already under name is replaced. The map then gives up its share of the old one,
    // which lives on only while other holders keep it.
    if (painter)
        SkinPainters()[name] = std::move(painter);
    else
        SkinPainters().erase(name);
}

bool LoadUserSkin() {
    auto painter =
        TSkinPainter::LoadFromFile(GetIconsFolder() + QStringLiteral("skin/UserSkin.skin"));
    if (!painter)
        return false;
    // The skin is loaded without an error text, so a failure shows only as false.
    RegisterSkinPainter(QString::fromLatin1(kUserSkinName), std::move(painter));
    return true;
}

std::optional<TSkinElement> FindUserSkinElement(const QString& group, const QString& element) {
    const auto& painters = SkinPainters();
    const auto it = painters.find(QString::fromLatin1(kUserSkinName));
    if (it == painters.end())
        return std::nullopt;
    const TSkinElement* found = it->second->element(group, element);
    // Returning a copy keeps the element usable after the painter is replaced or removed from the
    // registry.
    return found ? std::optional<TSkinElement>(*found) : std::nullopt;
}

namespace {

QPixmap ElementPicture(const QString& element, int state, const QColor& background) {
    const std::optional<TSkinElement> found = FindUserSkinElement(QStringLiteral("Bars"), element);
    if (!found)
        return {};
    const QImage frame = found->stateImage(state);
    if (frame.isNull())
        return {};
    QPixmap picture(frame.size());
    // An invalid background gives a transparent fill. The frame is painted over it, so the
    // background shows wherever the frame is transparent.
    picture.fill(background.isValid() ? background : Qt::transparent);
    QPainter painter(&picture);
    painter.drawImage(0, 0, frame);
    return picture;
}

} // namespace

QPixmap GetSkinCheckBitmap(const QColor& background) {
    return ElementPicture(QStringLiteral("PopupMenuCheck"), 0, background);
}

QPixmap GetSkinLinkSelectedBitmap(int state) {
    return ElementPicture(QStringLiteral("PopupMenuLinkSelected"), state, QColor());
}

QPixmap GetSkinSideStripBitmap() {
    return ElementPicture(QStringLiteral("PopupMenuSideStrip"), 0, QColor());
}

QIcon ProgramIcon(const QString& name) {
    QIcon icon;
    // Only the sizes whose file exists are added.
    for (int size : {16, 24, 32, 48}) {
        const QString file = GetIconsFolder() + name + QStringLiteral("_%1.png").arg(size);
        if (QFileInfo::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

bool MakeBitmapTransparent(QImage& image, const QColor& mask) {
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return false;
    // The conversion guarantees 32-bit pixels with alpha, so each scanline can be read as QRgb
    // values.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Only red, green and blue are compared and alpha is ignored on both sides, so a
    // half-transparent pixel of the mask colour is cleared too. Matched pixels become 0, fully
    // transparent black.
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
    // Also false when the converted pixmap comes out null.
    return !pixmap.isNull();
}

QImage ListIconPicture(const QString& fileName, int size) {
    QImage picture;
    if (fileName.isEmpty() || !picture.load(fileName))
        return {};
    // RGB32 drops alpha before stretching. Nearest-pixel scaling copies pixels without mixing
    // them, so black stays exactly black and is all keyed out.
    picture = picture.convertToFormat(QImage::Format_RGB32)
                  .scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    MakeBitmapTransparent(picture, Qt::black);
    return picture;
}

void GrayscaleBitmap(QImage& image) {
    if (image.isNull())
        return;
    // RGB888 stores three bytes per pixel in red, green, blue order, so pixel[0] is red and
    // pixel[2] is blue; the conversion also drops alpha.
    image = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            uchar* pixel = line + 3 * x;
            // The weights sum to 1, so the result stays within 0..255: pure red (255, 0, 0) gives
            // round(76.245) = 76.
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
    // The pixmap is replaced by a new one made from the grey image.
    pixmap = QPixmap::fromImage(image);
}
