// Builds the program's pictures from the manifest icons.txt: each line names
// an output file, its size and its source (a Tango theme icon or one of our
// SVG drawings), and the file's format follows its extension. Formats without
// transparency get a solid background: BMP files a black one (the colour the
// program's image lists and menus treat as transparent), JPEG files white.
//
//   qev_iconmaker <manifest> <tango folder> <svg folder> <output folder>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextStream>
#include <cstdio>

namespace {

struct Entry {
    QString output;
    QSize size;
    QString source; // "tango:category/name", "svg:file.svg" or "copy:file"
    QMap<QString, QString> values;
};

int Fail(const QString& message) {
    std::fprintf(stderr, "qev_iconmaker: %s\n", qPrintable(message));
    return 1;
}

QSize ParseSize(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('x'));
    bool okW = false, okH = false;
    const int w = parts.value(0).toInt(&okW);
    const int h = parts.size() > 1 ? parts.value(1).toInt(&okH) : w;
    if (!okW || (parts.size() > 1 && !okH) || w <= 0 || h <= 0)
        return {};
    return {w, h};
}

// An SVG drawing with {{key}} placeholders filled from the entry's values.
QByteArray FilledSvg(const QString& file, const QMap<QString, QString>& values, QString& error) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1").arg(file);
        return {};
    }
    QString text = QString::fromUtf8(in.readAll());
    for (auto it = values.begin(); it != values.end(); ++it)
        text.replace(QStringLiteral("{{%1}}").arg(it.key()), it.value());
    static const QRegularExpression left(QStringLiteral("\\{\\{([a-z0-9_]+)\\}\\}"));
    const auto match = left.match(text);
    if (match.hasMatch()) {
        error = QStringLiteral("%1: no value for %2").arg(file, match.captured(1));
        return {};
    }
    return text.toUtf8();
}

// The drawing scaled to fit size, centred, keeping its proportions.
QImage RenderSvg(const QByteArray& svg, const QSize& size, QString& error) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        error = QStringLiteral("not a valid SVG drawing");
        return {};
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSizeF drawn = renderer.viewBoxF().size();
    if (drawn.isEmpty())
        drawn = renderer.defaultSize();
    drawn.scale(size, Qt::KeepAspectRatio);
    const QRectF target((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2,
                        drawn.width(), drawn.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    return image;
}

QImage LoadSource(const Entry& entry, const QString& tango, const QString& svgFolder,
                  QString& error) {
    const QString kind = entry.source.section(QLatin1Char(':'), 0, 0);
    const QString name = entry.source.section(QLatin1Char(':'), 1);
    if (kind == QLatin1String("tango")) {
        // The theme's hand-drawn bitmap where it has one of this size, else
        // its scalable drawing.
        if (entry.size.width() == entry.size.height()) {
            const QString png =
                QStringLiteral("%1/%2x%2/%3.png").arg(tango).arg(entry.size.width()).arg(name);
            QImage image(png);
            if (!image.isNull())
                return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        QFile in(QStringLiteral("%1/scalable/%2.svg").arg(tango, name));
        if (!in.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("the theme has no icon %1").arg(name);
            return {};
        }
        return RenderSvg(in.readAll(), entry.size, error);
    }
    if (kind == QLatin1String("svg")) {
        const QByteArray svg = FilledSvg(svgFolder + QLatin1Char('/') + name, entry.values, error);
        return svg.isEmpty() ? QImage() : RenderSvg(svg, entry.size, error);
    }
    error = QStringLiteral("unknown source %1").arg(entry.source);
    return {};
}

// With hardEdge, pixels at least half opaque are laid over `under` and the
// others take `mask`; without it every pixel is laid over `under`.
// With a black mask no kept pixel may be pure black, or it would turn
// transparent in the program.
QImage Flatten(const QImage& source, const QColor& mask, const QColor& under, bool hardEdge) {
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.size(), QImage::Format_RGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        QRgb* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(in[x]);
            if (hardEdge && a < 128) {
                to[x] = mask.rgb();
                continue;
            }
            const auto mix = [a](int c, int u) { return (c * a + u * (255 - a) + 127) / 255; };
            QRgb pixel = qRgb(mix(qRed(in[x]), under.red()), mix(qGreen(in[x]), under.green()),
                              mix(qBlue(in[x]), under.blue()));
            if (hardEdge && pixel == mask.rgb())
                pixel = qRgb(qRed(pixel) ^ 1, qGreen(pixel) ^ 1, qBlue(pixel) ^ 1);
            to[x] = pixel;
        }
    }
    // Menus take the top-left pixel as the transparent colour, so it is the
    // mask even where a drawing reaches the corner.
    if (hardEdge && !out.isNull())
        out.setPixel(0, 0, mask.rgb());
    return out;
}

bool ReadManifest(const QString& file, QList<Entry>& entries, QString& error) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read %1").arg(file);
        return false;
    }
    QTextStream stream(&in);
    int number = 0;
    while (!stream.atEnd()) {
        ++number;
        const QString line = stream.readLine().trimmed();
        // Comments take whole lines: colour values begin with "#" too.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
        Entry entry;
        entry.output = words.value(0);
        entry.size = ParseSize(words.value(1));
        entry.source = words.value(2);
        for (int i = 3; i < words.size(); ++i)
            entry.values.insert(words[i].section(QLatin1Char('='), 0, 0),
                                words[i].section(QLatin1Char('='), 1));
        const bool copy = entry.source.startsWith(QLatin1String("copy:"));
        if (entry.output.isEmpty() || entry.source.isEmpty() || (!copy && !entry.size.isValid())) {
            error =
                QStringLiteral("%1:%2: expected <output> <size> <source>").arg(file).arg(number);
            return false;
        }
        entries << entry;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return Fail(QStringLiteral("usage: qev_iconmaker <manifest> <tango> <svg> <output>"));
    const QString tango = args[2], svgFolder = args[3], outFolder = args[4];

    QList<Entry> entries;
    QString error;
    if (!ReadManifest(args[1], entries, error))
        return Fail(error);

    for (const Entry& entry : entries) {
        const QString target = outFolder + QLatin1Char('/') + entry.output;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return Fail(QStringLiteral("cannot create the folder of %1").arg(target));
        if (entry.source.startsWith(QLatin1String("copy:"))) {
            const QString from = svgFolder + QStringLiteral("/../") + entry.source.mid(5);
            QFile::remove(target);
            if (!QFile::copy(from, target))
                return Fail(QStringLiteral("cannot copy %1").arg(from));
            continue;
        }
        QImage image = LoadSource(entry, tango, svgFolder, error);
        if (image.isNull())
            return Fail(entry.output + QStringLiteral(": ") + error);
        if (image.size() != entry.size)
            image = image.scaled(entry.size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QString suffix = QFileInfo(target).suffix().toLower();
        if (suffix == QLatin1String("bmp"))
            image = Flatten(image, Qt::black, QColor(0xFF, 0xFF, 0xFF), true);
        else if (suffix == QLatin1String("jpg"))
            image = Flatten(
                image, Qt::white,
                QColor(entry.values.value(QStringLiteral("under"), QStringLiteral("#FFFFFF"))),
                false);
        if (!image.save(target, nullptr, suffix == QLatin1String("jpg") ? 92 : -1))
            return Fail(QStringLiteral("cannot write %1").arg(target));
    }
    return 0;
}
