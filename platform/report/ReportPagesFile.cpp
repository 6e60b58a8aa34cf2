/*
 * Saves and loads prepared pages as a binary file: a header (signature, format version, body
 * length, SHA-1 of the body), then a body written with QDataStream. Writer first gathers the
 * distinct strings (sources, font families, formats) and pictures into tables, so each item refers
 * to them by index. Reader reads the tables back, then the pages, checking every count against the
 * bytes left and every value against its range, and throws Damaged at the first inconsistency.
 * preparedPagesFromBytes turns that into an error text, and the save and load functions wrap these
 * with file access.
 */
#include "ReportPagesFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <cmath>

namespace qev::report {

namespace {

// The header: signature, version, body length (64 bits), SHA-1 of the body.
constexpr char kSignature[8] = {'Q', 'E', 'V', 'P', 'R', 'E', 'P', '\x1a'};
// 2: text items also hold their typed value, display format and page band.
constexpr quint32 kVersion = 2;
constexpr int kDigestSize = 20;
// 8 + 4 + 8 + 20 = 40 bytes; the body starts right after.
constexpr qsizetype kHeaderSize = sizeof kSignature + 4 + 8 + kDigestSize;
// Larger files are refused before they are read into memory.
constexpr qint64 kMaxFileSize = qint64(1) << 31;

// The fewest bytes an entry of each kind takes in the body; a count that
// promises more entries than the bytes left can hold is damage.
constexpr qint64 kMinString = 4;
// A colour as QDataStream writes it: one byte for its spec and five 16-bit fields, 1 + 10 = 11.
constexpr qint64 kColor = 11;
// The image format, then the length prefix of an empty PNG byte array.
constexpr qint64 kMinPicture = 4 + 4;
// Width and height as doubles, then the item count and the outline count: 24 bytes.
constexpr qint64 kMinPage = 2 * 8 + 4 + 4;
// Field by field as Writer::item writes them up to keepAspectRatio, 110 bytes in all; the fields
// added in version 2 are not counted, so this minimum holds for both versions.
constexpr qint64 kMinItem =
    1 + 4 * 8 + kMinString + 4 + 4 + 8 + 4 + kColor + 1 + 1 + 1 + kColor + 4 + 8 + kColor + 4 + 1;
// Text length prefix, y as a double, level as 32 bits: 16 bytes.
constexpr qint64 kMinOutline = kMinString + 8 + 4;

// Page coordinates beyond this (about 26 m) are not a page of ours.
constexpr double kMaxCoordinate = 1e5;

struct Damaged {}; // thrown by the reader at the first inconsistency

// Writes the body; the order of fields here is the format, and Reader must read them in the same
// order.
class Writer {
public:
    explicit Writer(QDataStream& out) : out_(out) {}

    // The tables must be complete before they are written, hence this first pass; item() later
    // calls nameIndex and pictureIndex again and only finds the existing indices.
    void write(const std::vector<PreparedPage>& pages) {
        // Names and pictures first, so that the items refer to them by index.
        for (const PreparedPage& p : pages)
            for (const DisplayItem& it : p.items) {
                nameIndex(it.fontFamily);
                nameIndex(it.source);
                nameIndex(it.format);
                if (!it.picture.isNull())
                    pictureIndex(it.picture);
            }
        out_ << quint32(names_.size());
        for (const QString& n : names_)
            out_ << n;
        out_ << quint32(pictures_.size());
        // Each picture goes as PNG with its QImage format beside it, so that Reader can convert
        // back to the format the page had.
        for (const QImage& img : pictures_) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            img.save(&buffer, "PNG");
            out_ << quint32(img.format()) << png;
        }
        out_ << quint32(pages.size());
        for (const PreparedPage& p : pages) {
            out_ << p.size.width() << p.size.height() << quint32(p.items.size());
            for (const DisplayItem& it : p.items)
                item(it);
            out_ << quint32(p.outline.size());
            for (const OutlineEntry& e : p.outline)
                out_ << e.text << e.y << qint32(e.level);
        }
    }

private:
    // The first use of a string appends it to the table; later uses get the same index, so a font
    // family used by a thousand items is stored once. Empty strings get an index like any other.
    quint32 nameIndex(const QString& s) {
        auto it = nameIndex_.constFind(s);
        if (it == nameIndex_.constEnd()) {
            it = nameIndex_.insert(s, quint32(names_.size()));
            names_ << s;
        }
        return *it;
    }
    // Keyed by cacheKey, so copies of one QImage share an entry, while separately made images with
    // equal pixels are stored twice.
    qint32 pictureIndex(const QImage& img) {
        auto it = pictureIndex_.constFind(img.cacheKey());
        if (it == pictureIndex_.constEnd()) {
            it = pictureIndex_.insert(img.cacheKey(), qint32(pictures_.size()));
            pictures_ << img;
        }
        return *it;
    }
    // Reader accepts only an invalid colour or an RGB one, so extended RGB colours are brought to
    // plain RGB here.
    static QColor plain(const QColor& c) { return c.spec() == QColor::ExtendedRgb ? c.toRgb() : c; }
    // The version 2 fields (value type, value, format kind, format, page band) come last, after
    // keepAspectRatio, so a version 1 reader's layout is a prefix of this one.
    void item(const DisplayItem& it) {
        out_ << quint8(it.kind) << it.rect.x() << it.rect.y() << it.rect.width() << it.rect.height()
             << it.text << nameIndex(it.source) << nameIndex(it.fontFamily) << it.fontSize
             << qint32(it.fontStyle) << plain(it.textColor) << qint8(it.hAlign) << qint8(it.vAlign)
             << it.wordWrap << plain(it.fill) << qint32(it.frameSides) << it.frameWidth
             << plain(it.frameColor) << qint32(it.picture.isNull() ? -1 : pictureIndex(it.picture))
             << it.keepAspectRatio << quint8(it.valueType) << it.value << it.formatKind
             << nameIndex(it.format) << quint8(it.pageBand);
    }

    QDataStream& out_;
    QStringList names_;
    QHash<QString, quint32> nameIndex_;
    QList<QImage> pictures_;
    QHash<qint64, qint32> pictureIndex_;
};

class Reader {
public:
    Reader(QDataStream& in, qint64 size, quint32 version)
        : in_(in), size_(size), version_(version) {}

    // Mirrors Writer::write; bytes left over after the last page mean the body is not what it
    // claims to be.
    std::vector<PreparedPage> read() {
        const quint32 nameCount = count(kMinString);
        for (quint32 i = 0; i < nameCount; ++i)
            names_ << next<QString>();
        const quint32 pictureCount = count(kMinPicture);
        for (quint32 i = 0; i < pictureCount; ++i)
            pictures_ << picture();
        // count() has already checked that the pages fit in the bytes left, so a damaged count
        // cannot make this allocate a huge vector.
        std::vector<PreparedPage> pages(count(kMinPage));
        for (PreparedPage& p : pages) {
            const double w = coordinate(), h = coordinate();
            if (w <= 0 || h <= 0)
                throw Damaged();
            p.size = QSizeF(w, h);
            p.items.resize(count(kMinItem));
            for (DisplayItem& it : p.items)
                item(it);
            p.outline.resize(count(kMinOutline));
            for (OutlineEntry& e : p.outline) {
                e.text = next<QString>();
                e.y = coordinate();
                // An out-of-range level is clamped rather than refused, since it only affects the
                // outline's nesting.
                e.level = std::clamp(next<qint32>(), 0, 1000);
            }
        }
        if (!in_.atEnd())
            throw Damaged();
        return pages;
    }

private:
    // The next value of that type; a value cut short is damage.
    template <class T>
    T next() {
        // QDataStream stops on a short read and sets its status; checking after each value stops
        // reading at the first failure.
        T v{};
        in_ >> v;
        if (in_.status() != QDataStream::Ok)
            throw Damaged();
        return v;
    }
    // Refuses a count whose entries could not fit in the rest of the body: for example 5 pages
    // need at least 5 × 24 = 120 bytes, so with 100 bytes left the body is damaged.
    quint32 count(qint64 minBytes) {
        const auto n = next<quint32>();
        if (qint64(n) * minBytes > size_ - in_.device()->pos())
            throw Damaged();
        return n;
    }
    // A colour as QDataStream writes one: its kind, then alpha, red, green,
    // blue and padding in 16 bits each. Only no colour and RGB are written.
    QColor color() {
        const auto spec = next<qint8>();
        const auto a = next<quint16>(), r = next<quint16>(), g = next<quint16>(),
                   b = next<quint16>();
        next<quint16>();
        // The channels of an invalid colour are read and ignored so the stream stays aligned.
        if (spec == QColor::Invalid)
            return QColor();
        if (spec != QColor::Rgb)
            throw Damaged();
        // Channels come back at the 16 bits they were written with, so nothing is lost.
        return QColor::fromRgba64(r, g, b, a);
    }
    double coordinate() {
        const auto v = next<double>();
        // NaN, infinities and values beyond 1e5 page pixels all count as damage.
        if (!std::isfinite(v) || std::abs(v) > kMaxCoordinate)
            throw Damaged();
        return v;
    }
    QImage picture() {
        const auto format = next<quint32>();
        const auto png = next<QByteArray>();
        // The format is checked before it is cast to QImage::Format.
        if (format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
            throw Damaged();
        QImage img;
        if (!img.loadFromData(png, "PNG"))
            throw Damaged();
        // PNG decoding may give another format than the one written, so the image is converted
        // back to it.
        if (img.format() != QImage::Format(format))
            img.convertTo(QImage::Format(format));
        return img;
    }
    const QString& name() {
        const auto i = next<quint32>();
        if (i >= quint32(names_.size()))
            throw Damaged();
        return names_[qsizetype(i)];
    }
    void item(DisplayItem& it) {
        const auto kind = next<quint8>();
        if (kind > DisplayItem::Picture)
            throw Damaged();
        it.kind = DisplayItem::Kind(kind);
        // Only the bounds of each coordinate are checked; negative widths or heights pass.
        const double x = coordinate(), y = coordinate(), w = coordinate(), h = coordinate();
        it.rect = QRectF(x, y, w, h);
        it.text = next<QString>();
        it.source = name();
        it.fontFamily = name();
        it.fontSize = next<double>();
        if (!std::isfinite(it.fontSize) || it.fontSize < 0 || it.fontSize > 10000)
            throw Damaged();
        // Style and frame sides keep only their four defined bits; alignments are clamped to their
        // ranges.
        it.fontStyle = next<qint32>() & 15;
        it.textColor = color();
        it.hAlign = std::clamp(int(next<qint8>()), 0, 3);
        it.vAlign = std::clamp(int(next<qint8>()), 0, 2);
        it.wordWrap = next<bool>();
        it.fill = color();
        it.frameSides = next<qint32>() & 15;
        it.frameWidth = coordinate();
        it.frameColor = color();
        const auto picture = next<qint32>();
        // -1 (and any other negative index) means no picture; an index past the table is damage.
        if (picture >= pictures_.size())
            throw Damaged();
        if (picture >= 0)
            it.picture = pictures_[picture];
        it.keepAspectRatio = next<bool>();
        // Version 1 items end here; their version 2 fields keep the DisplayItem defaults.
        if (version_ < 2)
            return;
        const auto valueType = next<quint8>();
        it.value = next<double>();
        it.formatKind = next<quint8>();
        it.format = name();
        const auto pageBand = next<quint8>();
        if (valueType > DisplayItem::Boolean || !std::isfinite(it.value) || it.formatKind > 3 ||
            pageBand > DisplayItem::PageFooter)
            throw Damaged();
        it.valueType = DisplayItem::ValueType(valueType);
        it.pageBand = DisplayItem::PageBand(pageBand);
    }

    QDataStream& in_;
    qint64 size_;
    quint32 version_;
    QStringList names_;
    QList<QImage> pictures_;
};

// Writer and Reader must use the same settings; fixing the stream version keeps the encoding of
// QString, QColor and QByteArray the same whatever Qt version runs.
void prepareStream(QDataStream& s) {
    s.setVersion(QDataStream::Qt_6_0);
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

QString preparedFileSuffix() {
    return QStringLiteral("qpr");
}

QString preparedFileFilter() {
    return QStringLiteral("Informe preparado (*.qpr)");
}

// The body is written to its own buffer first so that its length and digest are known before the
// header is written.
QByteArray preparedPagesToBytes(const std::vector<PreparedPage>& pages) {
    QByteArray body;
    {
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        prepareStream(out);
        Writer(out).write(pages);
    }
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    prepareStream(out);
    out.writeRawData(kSignature, sizeof kSignature);
    out << kVersion << quint64(body.size());
    out.writeRawData(QCryptographicHash::hash(body, QCryptographicHash::Sha1).constData(),
                     kDigestSize);
    out.writeRawData(body.constData(), int(body.size()));
    return file;
}

// Checks run in order: signature (not a prepared report), header length, a version newer than
// kVersion (its own message with the number), version 0 or a length not equal to the bytes after
// the header, the digest, and finally the Reader.
std::optional<std::vector<PreparedPage>> preparedPagesFromBytes(const QByteArray& bytes,
                                                                QString* error) {
    auto refuse = [&](const QString& why) {
        fail(error, why);
        return std::nullopt;
    };
    const QString damaged = QStringLiteral("está dañado o incompleto");
    if (bytes.size() < qsizetype(sizeof kSignature) ||
        !bytes.startsWith(QByteArray::fromRawData(kSignature, sizeof kSignature)))
        return refuse(QStringLiteral("no es un informe preparado"));
    if (bytes.size() < kHeaderSize)
        return refuse(damaged);
    QDataStream in(bytes);
    prepareStream(in);
    in.skipRawData(sizeof kSignature);
    quint32 version = 0;
    quint64 length = 0;
    in >> version >> length;
    if (version > kVersion)
        return refuse(QStringLiteral("es de una versión más reciente del programa (formato %1)")
                          .arg(version));
    if (version == 0 || length != quint64(bytes.size() - kHeaderSize))
        return refuse(damaged);
    const QByteArray digest = bytes.mid(kHeaderSize - kDigestSize, kDigestSize);
    // Points into `bytes` without copying; `bytes` outlives every use of `body` in this function.
    const QByteArray body =
        QByteArray::fromRawData(bytes.constData() + kHeaderSize, bytes.size() - kHeaderSize);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha1) != digest)
        return refuse(damaged);
    QDataStream bodyIn(body);
    prepareStream(bodyIn);
    try {
        return Reader(bodyIn, body.size(), version).read();
    } catch (const Damaged&) {
        return refuse(damaged);
    }
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
// leaves any earlier file as it was; commit also fails when a write did.
bool savePreparedPages(const std::vector<PreparedPage>& pages, const QString& path,
                       QString* error) {
    const auto cannot = [&](const QString& why) {
        return fail(error, QStringLiteral("No se ha podido guardar el informe en «%1»: %2")
                               .arg(native(path), why));
    };
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return cannot(f.errorString());
    f.write(preparedPagesToBytes(pages));
    if (!f.commit())
        return cannot(f.errorString());
    return true;
}

// The size is checked before readAll so an oversized file is never loaded into memory; a refusal
// from preparedPagesFromBytes becomes "el archivo " plus its reason and a full stop.
std::optional<std::vector<PreparedPage>> loadPreparedPages(const QString& path, QString* error) {
    const auto cannot = [&](const QString& why) {
        fail(error,
             QStringLiteral("No se ha podido abrir el informe «%1»: %2").arg(native(path), why));
        return std::nullopt;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return cannot(f.errorString());
    if (f.size() > kMaxFileSize)
        return cannot(QStringLiteral("el archivo es demasiado grande"));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return cannot(f.errorString());
    QString why;
    auto pages = preparedPagesFromBytes(bytes, &why);
    if (!pages)
        return cannot(QStringLiteral("el archivo ") + why + QLatin1Char('.'));
    return pages;
}

} // namespace qev::report
