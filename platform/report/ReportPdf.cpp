#include "ReportPdf.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QIODevice>
#include <QPageSize>
#include <QPainterPath>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

namespace qev::report {

namespace {

// Content streams are in page pixels (1/96 inch, y downwards); numbers are
// written with three decimals at most.
void put(std::string& b, double v) {
    long long k = std::llround(v * 1000);
    if (k < 0) {
        b += '-';
        k = -k;
    }
    char digits[32];
    int n = 0;
    long long whole = k / 1000;
    int frac = int(k % 1000);
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (n)
        b += digits[--n];
    if (frac) {
        b += '.';
        char f[3] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10)};
        int len = 3;
        while (f[len - 1] == '0')
            --len;
        b.append(f, size_t(len));
    }
    b += ' ';
}

void putInt(std::string& b, long long v) {
    if (v < 0) {
        b += '-';
        v = -v;
    }
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        b += digits[--n];
}

// Codes of glyphs: four hexadecimal digits, or two for one-byte codes.
void putHex(std::string& b, quint32 v, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        b += hex[(v >> shift) & 15];
}

void put(QByteArray& b, double v) {
    std::string s;
    put(s, v);
    b.append(s.data(), qsizetype(s.size()));
}

void putHex(QByteArray& b, quint32 v, int digits) {
    std::string s;
    putHex(s, v, digits);
    b.append(s.data(), qsizetype(s.size()));
}

std::string deflated(const char* data, size_t length) {
    uLongf size = compressBound(uLong(length));
    std::string out(size, '\0');
    // The fastest level: page streams are mostly numbers and glyph codes, and
    // the stronger levels cost several times the time for a few per cent.
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data),
              uLong(length), 1);
    out.resize(size);
    return out;
}

quint16 u16(const QByteArray& t, int at) {
    return at + 2 <= t.size() ? quint16((quint8(t[at]) << 8) | quint8(t[at + 1])) : 0;
}
qint16 s16(const QByteArray& t, int at) {
    return qint16(u16(t, at));
}
quint32 u32(const QByteArray& t, int at) {
    return (quint32(u16(t, at)) << 16) | u16(t, at + 2);
}
void setU16(QByteArray& t, int at, quint16 v) {
    t[at] = char(v >> 8);
    t[at + 1] = char(v);
}
void setU32(QByteArray& t, int at, quint32 v) {
    setU16(t, at, quint16(v >> 16));
    setU16(t, at + 2, quint16(v));
}

// A font file made of the tables given (tag order), as an sfnt.
QByteArray sfnt(quint32 version, const std::map<QByteArray, QByteArray>& tables) {
    const int count = int(tables.size());
    int power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    QByteArray out(12 + 16 * count, '\0');
    setU32(out, 0, version);
    setU16(out, 4, quint16(count));
    setU16(out, 6, quint16(power * 16));
    setU16(out, 8, quint16(log2));
    setU16(out, 10, quint16(count * 16 - power * 16));
    int record = 12;
    for (const auto& [tag, data] : tables) {
        QByteArray padded = data;
        while (padded.size() % 4)
            padded.append('\0');
        quint32 sum = 0;
        for (int i = 0; i < padded.size(); i += 4)
            sum += u32(padded, i);
        out.replace(record, 4, tag.left(4));
        setU32(out, record + 4, sum);
        setU32(out, record + 8, quint32(out.size()));
        setU32(out, record + 12, quint32(data.size()));
        out.append(padded);
        record += 16;
    }
    return out;
}

// A TrueType font keeping only the outlines of the glyphs given (and of the
// glyphs they are made of); the other glyphs stay, empty, so glyph numbers
// do not change.
QByteArray trueTypeSubset(std::map<QByteArray, QByteArray> tables, QSet<quint32> keep) {
    const QByteArray glyf = tables["glyf"];
    const QByteArray loca = tables["loca"];
    const bool longOffsets = s16(tables["head"], 50) == 1;
    const int glyphs = u16(tables["maxp"], 4);
    auto range = [&](quint32 g) -> std::pair<quint32, quint32> {
        if (int(g) >= glyphs)
            return {0, 0};
        const quint32 from = longOffsets ? u32(loca, int(g) * 4) : u16(loca, int(g) * 2) * 2u;
        const quint32 to = longOffsets ? u32(loca, int(g) * 4 + 4) : u16(loca, int(g) * 2 + 2) * 2u;
        return to > from && to <= quint32(glyf.size()) ? std::pair{from, to}
                                                       : std::pair<quint32, quint32>{0, 0};
    };
    keep.insert(0);
    // Composite glyphs name their parts.
    QList<quint32> pending(keep.begin(), keep.end());
    while (!pending.isEmpty()) {
        const auto [from, to] = range(pending.takeLast());
        if (to - from < 10 || s16(glyf, int(from)) >= 0)
            continue;
        int at = int(from) + 10;
        for (;;) {
            const quint16 flags = u16(glyf, at);
            const quint16 part = u16(glyf, at + 2);
            if (!keep.contains(part)) {
                keep.insert(part);
                pending.append(part);
            }
            at += 4 + ((flags & 1) ? 4 : 2);
            at += (flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
            if (!(flags & 0x20) || at >= int(to))
                break;
        }
    }
    QByteArray newGlyf, newLoca(4 * (glyphs + 1), '\0');
    for (int g = 0; g < glyphs; ++g) {
        setU32(newLoca, g * 4, quint32(newGlyf.size()));
        if (keep.contains(quint32(g))) {
            const auto [from, to] = range(quint32(g));
            newGlyf.append(glyf.constData() + from, qsizetype(to - from));
            while (newGlyf.size() % 4)
                newGlyf.append('\0');
        }
    }
    setU32(newLoca, glyphs * 4, quint32(newGlyf.size()));
    tables["glyf"] = newGlyf;
    tables["loca"] = newLoca;
    setU16(tables["head"], 50, 1);
    setU32(tables["head"], 8, 0); // the whole file's checksum adjustment, unused here
    return sfnt(0x00010000, tables);
}

// A font of the document. A TrueType font is embedded as its file, reduced
// to the glyphs used, and its glyphs go by number. Other fonts (Type 1, CFF)
// are embedded as their glyphs' outlines, in parts of up to 255 glyphs that
// go by a one-byte code each (from 1), fixed by the font alone so that they
// never depend on which page asked first: part 0 holds the glyphs of the
// characters from U+0020 to U+00FF in their order (the texts of a Spanish
// report stay in one part), part n from 1 the other glyphs numbered
// 255(n-1) to 255(n-1)+254.
// A font is plain data, read from the fonts Qt shaped with on the thread that
// shaped; Qt's fonts stay on their own threads.
struct PdfFont {
    bool trueType = true;
    QByteArray name;
    std::map<QByteArray, QByteArray> tables; // TrueType: the tables embedded
    // The descriptor's metrics, in thousandths of an em.
    int bbox[4] = {0, 0, 0, 0};
    int ascent = 0, descent = 0, capHeight = 0;
    bool italic = false;
    QSet<quint32> used;
    QHash<quint32, int> latinCodes;             // outlines: the codes in part 0
    std::map<int, int> parts;                   // part number: its resource
    std::map<int, std::vector<quint32>> glyphs; // outlines: the glyphs used of each part
    QHash<quint32, std::pair<int, int>> codes;  // glyph: resource and code
    QHash<quint32, float> widths;               // glyph: thousandths of an em
    QHash<quint32, QPainterPath> outlines;      // glyph: its outline, y upwards (not TrueType)
    QHash<quint32, QString> text;               // glyph: what it stands for
    QHash<quint32, char32_t> textChar;          // glyph: the character its text came from
    QSet<char32_t> mapped;                      // the characters looked up in the font
};

// What the pages of a document share: its fonts and pictures. Page writers
// on several threads add to it under its lock.
struct Shared {
    std::mutex lock;
    std::deque<PdfFont> fonts;
    QHash<QString, PdfFont*> fontIndex; // nullptr: cannot be embedded
    // Font resources, numbered in the order first asked for (by whichever
    // thread): the font and its part. The document names them in the order
    // its pages use them.
    std::vector<std::pair<PdfFont*, int>> resources;
    std::vector<QImage> images;
    QHash<qint64, int> imageIndex; // by cache key

    PdfFont* fontOf(const QRawFont& raw, const QFont& requested);
    // The glyph's resource and code; unit is its font at 1000 pixels.
    std::pair<int, int> codeOf(PdfFont& f, quint32 glyph, const QRawFont& unit);
    void map(PdfFont& f, const QRawFont& raw, const QString& text);
    int image(const QImage& picture);
};

// The document's font for a font Qt shaped with; nullptr when it cannot be
// embedded as Qt draws it (a bold or italic that Qt makes up from another face).
PdfFont* Shared::fontOf(const QRawFont& raw, const QFont& requested) {
    const QString key = raw.familyName() + QLatin1Char('|') + raw.styleName() + QLatin1Char('|') +
                        QString::number(raw.weight()) + QLatin1Char('|') +
                        QString::number(int(raw.style())) + QLatin1Char('|') +
                        QString::number(requested.bold()) + QString::number(requested.italic());
    if (const auto found = fontIndex.constFind(key); found != fontIndex.constEnd())
        return *found;
    const QByteArray head = raw.fontTable("head");
    const QByteArray os2 = raw.fontTable("OS/2");
    const int macStyle = u16(head, 44);
    const QString style = raw.styleName();
    const bool bold = (macStyle & 1) || u16(os2, 4) >= 600 || raw.weight() >= QFont::DemiBold ||
                      style.contains(QLatin1String("Bold"), Qt::CaseInsensitive) ||
                      style.contains(QLatin1String("Black"), Qt::CaseInsensitive);
    const bool italic = (macStyle & 2) || (u16(os2, 62) & 0x201) ||
                        style.contains(QLatin1String("Italic"), Qt::CaseInsensitive) ||
                        style.contains(QLatin1String("Oblique"), Qt::CaseInsensitive);
    PdfFont* font = nullptr;
    if ((!requested.bold() || bold) && (!requested.italic() || italic)) {
        PdfFont& f = fonts.emplace_back();
        f.italic = italic;
        f.trueType = head.size() >= 54 && u16(head, 18) > 0 && !raw.fontTable("glyf").isEmpty() &&
                     !raw.fontTable("loca").isEmpty();
        if (f.trueType) {
            for (const char* tag :
                 {"head", "hhea", "hmtx", "maxp", "cvt ", "fpgm", "prep", "glyf", "loca"}) {
                const QByteArray t = raw.fontTable(tag);
                if (!t.isEmpty())
                    f.tables[tag] = t;
            }
            const QByteArray hhea = f.tables["hhea"];
            const double em = 1000.0 / u16(head, 18);
            for (int i = 0; i < 4; ++i)
                f.bbox[i] = qRound(s16(head, 36 + 2 * i) * em);
            f.ascent = qRound(s16(hhea, 4) * em);
            f.descent = qRound(s16(hhea, 6) * em);
            f.capHeight =
                u16(os2, 0) >= 2 && os2.size() >= 90 ? qRound(s16(os2, 88) * em) : f.ascent;
        }
        // Ligatures the font makes (fi, ffl, ...) read back as their letters.
        for (char16_t u = 0xFB00; u <= 0xFB06; ++u) {
            const QChar c(u);
            quint32 g = 0;
            int count = 1;
            if (raw.glyphIndexesForChars(&c, 1, &g, &count) && g)
                f.text.insert(g, QString(c).normalized(QString::NormalizationForm_KC));
        }
        if (!f.trueType)
            for (char16_t u = 0x20; u <= 0xff; ++u) {
                const QChar c(u);
                quint32 g = 0;
                int count = 1;
                if (raw.glyphIndexesForChars(&c, 1, &g, &count) && g && !f.latinCodes.contains(g))
                    f.latinCodes.insert(g, int(f.latinCodes.size()) + 1);
            }
        for (const QChar c : raw.familyName() + raw.styleName())
            if (c.isLetterOrNumber() && c.unicode() < 128)
                f.name += char(c.unicode());
        if (f.name.isEmpty())
            f.name = "Font";
        font = &f;
    }
    fontIndex.insert(key, font);
    return font;
}

// An outline glyph's code in its part.
int codeIn(const PdfFont& f, quint32 glyph) {
    return f.latinCodes.value(glyph, int(glyph % 255) + 1);
}

std::pair<int, int> Shared::codeOf(PdfFont& f, quint32 glyph, const QRawFont& unit) {
    if (const auto found = f.codes.constFind(glyph); found != f.codes.constEnd())
        return *found;
    std::pair<int, int> code;
    f.used.insert(glyph);
    QPointF advance;
    unit.advancesForGlyphIndexes(&glyph, &advance, 1, QRawFont::UseDesignMetrics);
    f.widths.insert(glyph, float(advance.x()));
    if (!f.trueType)
        f.outlines.insert(glyph, unit.pathForGlyph(glyph));
    const auto latin = f.latinCodes.constFind(glyph);
    const int part = f.trueType || latin != f.latinCodes.constEnd() ? 0 : int(glyph / 255) + 1;
    auto resource = f.parts.find(part);
    if (resource == f.parts.end()) {
        resources.push_back({&f, part});
        resource = f.parts.emplace(part, int(resources.size()) - 1).first;
    }
    if (f.trueType) {
        code = {resource->second, int(glyph)};
    } else {
        f.glyphs[part].push_back(glyph);
        code = {resource->second, codeIn(f, glyph)};
    }
    f.codes.insert(glyph, code);
    return code;
}

// Which glyph stands for which character of a text, for the text's extraction.
void Shared::map(PdfFont& f, const QRawFont& raw, const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if (f.mapped.contains(c))
            continue;
        f.mapped.insert(c);
        const QString one = QString::fromUcs4(&c, 1);
        quint32 g = 0;
        int count = 1;
        if (!raw.glyphIndexesForChars(one.constData(), int(one.size()), &g, &count) || !g)
            continue;
        // A glyph that several characters share (a blank and a no-break
        // blank) stands for the smallest of them, whichever was met first; a
        // ligature keeps its letters.
        const auto was = f.textChar.constFind(g);
        if (f.text.contains(g) && (was == f.textChar.constEnd() || *was < c))
            continue;
        f.text.insert(g, one);
        f.textChar.insert(g, c);
    }
}

int Shared::image(const QImage& picture) {
    const std::lock_guard<std::mutex> hold(lock);
    if (const auto found = imageIndex.constFind(picture.cacheKey()); found != imageIndex.constEnd())
        return *found;
    images.push_back(picture);
    imageIndex.insert(picture.cacheKey(), int(images.size()) - 1);
    return int(images.size()) - 1;
}

// One shaped run of glyphs of one font.
struct Run {
    PdfFont* font = nullptr;
    double size = 0; // pixels
    std::vector<QPointF> positions;
    std::vector<float> widths;              // thousandths of an em
    std::vector<std::pair<int, int>> codes; // the font resource and the code in it
    bool trueType = true;
};

struct Shaped {
    double advance = 0;
    std::vector<Run> runs;
    bool drawable = true;
};

// A page writer's view of a document font: the glyphs it has used.
struct ThreadFont {
    PdfFont* font = nullptr;                                      // nullptr: cannot be embedded
    QRawFont unit;                                                // at 1000 pixels
    QHash<quint32, std::pair<std::pair<int, int>, float>> glyphs; // code and width
    QSet<char32_t> mapped;
};

// A character of a plain text: its glyph in the style's font and its advance.
struct PlainGlyph {
    bool known = false;
    quint32 id = 0;
    double advance = 0;
    std::pair<int, int> code;
    float width = 0;
};

// The device texts are measured and laid out on: the painter draws PDF at 300
// dots per inch, and fonts are resolved for it.
QImage textDevice() {
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(qRound(300 / 0.0254));
    device.setDotsPerMeterY(qRound(300 / 0.0254));
    return device;
}

// A text on one line, unbroken, for its width: trailing spaces count in it,
// as in the painter's measure.
QTextLine layOutOneLine(QTextLayout& layout) {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine l = layout.createLine();
    layout.endLayout();
    return l;
}

// A text as a layout in a box takes it: a line break of the text is a line
// separator, a carriage return a blank.
QString boxText(const QString& s) {
    QString text = s;
    for (QChar& c : text)
        if (c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
        else if (c == QLatin1Char('\n'))
            c = QChar::LineSeparator;
    return text;
}

// A text laid out in its box r as the painter's drawText into a rectangle
// does: lines on whole pixels, none after the first that reaches the box's
// bottom, the block aligned in the box and each line aligned in it.
struct BoxLayout {
    BoxLayout(const DisplayItem& it, const QFont& font, const QPaintDevice* device, const QRectF& r,
              double leading)
        : text(boxText(it.text)), layout(text, font, device), box(r.size()),
          alignment(itemAlignment(it)), shown(it.rect.intersected(r).translated(-r.topLeft())) {
        QTextOption option((alignment & Qt::AlignJustify) ? Qt::AlignJustify : Qt::AlignLeft);
        option.setWrapMode(it.wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
        if (!it.wordWrap)
            option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout.setTextOption(option);
        height = -leading;
        layout.beginLayout();
        for (;;) {
            QTextLine l = layout.createLine();
            if (!l.isValid())
                break;
            l.setLineWidth(it.wordWrap ? std::max(0.0, r.width()) : double(0x01000000));
            height = std::ceil(height + leading);
            l.setPosition(QPointF(0, height));
            height += l.ascent() + l.descent();
            width = std::max(width, l.naturalTextWidth());
            if (height >= r.height())
                break;
        }
        layout.endLayout();
    }
    // How far line i goes from where the layout put it, to its place from the
    // box's top left corner.
    QPointF shift(int i) const {
        const double advance = layout.lineAt(i).horizontalAdvance();
        return QPointF((alignment & Qt::AlignRight)     ? box.width() - advance
                       : (alignment & Qt::AlignHCenter) ? (box.width() - advance) / 2
                                                        : 0,
                       (alignment & Qt::AlignBottom)    ? box.height() - height
                       : (alignment & Qt::AlignVCenter) ? (box.height() - height) / 2
                                                        : 0);
    }
    // Whether the item's box shows any of line i: a line it cuts off whole is
    // not drawn.
    bool shows(int i) const {
        const QTextLine l = layout.lineAt(i);
        const double top = shift(i).y() + l.y();
        return top < shown.bottom() && top + l.height() > shown.top();
    }

    QString text;
    QTextLayout layout;
    QSizeF box;
    Qt::Alignment alignment;
    QRectF shown;      // what the item's box shows, from the box's top left corner
    double height = 0; // of the lines
    double width = 0;  // of the widest line
};

// A text style: the items' family, size and style bits.
struct Style {
    Style(const QFont& f, const QPaintDevice* device) : font(f), metrics(f, device) {}
    QFont font;
    QFontMetricsF metrics;
    // The style's font when plain texts are laid out glyph by glyph (see plainLine).
    bool plainChecked = false;
    ThreadFont* plain = nullptr;
    QRawFont plainRaw;
    std::vector<PlainGlyph> plainGlyphs;
    // Single lines by text, from the baseline origin; texts laid out in a box,
    // from its top left corner. Held by pointer: references stay valid.
    QHash<QString, std::shared_ptr<Shaped>> lines, boxes;
};

// The font resources (Shared::resources) and pictures (Shared::images) a
// page uses, in the order it first uses them: the page calls them /F0, /F1
// ... and /Im0, /Im1 ..., so its content does not depend on what other
// threads drew first.
struct PageResources {
    std::vector<int> fonts, images;
    bool operator<(const PageResources& o) const {
        return std::tie(fonts, images) < std::tie(o.fonts, o.images);
    }
};

// Writes pages' contents, one page at a time; each thread has its own.
class PageWriter {
public:
    explicit PageWriter(Shared& shared) : shared_(shared), device_(textDevice()) {}

    // The page's content and the resources it uses; false when it holds what
    // this writer does not draw.
    bool page(const PreparedPage& page, QSizeF sheet, std::string& c, PageResources& used);

private:
    Style& styleOf(const DisplayItem& it);
    bool addRuns(Shaped& s, const QList<QGlyphRun>& runs, QPointF offset, const QString& text,
                 const QFont& requested);
    ThreadFont& threadFont(const QRawFont& raw, const QFont& requested);
    std::pair<std::pair<int, int>, float> glyph(ThreadFont& t, quint32 id);
    void mapChars(ThreadFont& t, const QRawFont& raw, const QString& text);
    bool plainLine(Style& st, const QString& text, Shaped& s);
    const Shaped& line(Style& st, const QString& text);
    const Shaped& box(Style& st, const DisplayItem& it);
    void text(std::string& c, const Shaped& s, QPointF origin);
    // The page's own number of a font resource or a picture.
    static int local(std::vector<int>& used, int shared);
    bool setFill(std::string& c, const QColor& color);
    bool setStroke(std::string& c, const QColor& color, double width);

    Shared& shared_;
    PageResources* used_ = nullptr; // the page being written
    QImage device_;
    // By the font Qt shaped with, for each request of bold (1) and italic (2).
    QHash<QRawFont, ThreadFont*> fonts_[4];
    std::deque<ThreadFont> threadFonts_;
    std::deque<Style> styles_;
    QHash<QString, Style*> styleIndex_;
    Style* lastStyle_ = nullptr;
    QString lastFamily_;
    double lastSize_ = -1;
    int lastStyleBits_ = -1;
    // What the current graphics state holds (reset by each restore).
    QRgb fill_ = 0, stroke_ = 0;
    double lineWidth_ = -1;
};

Style& PageWriter::styleOf(const DisplayItem& it) {
    if (lastStyle_ && it.fontFamily == lastFamily_ && it.fontSize == lastSize_ &&
        it.fontStyle == lastStyleBits_)
        return *lastStyle_;
    const QString key = it.fontFamily + QLatin1Char('|') + QString::number(it.fontSize) +
                        QLatin1Char('|') + QString::number(it.fontStyle);
    Style*& st = styleIndex_[key];
    if (!st) {
        const QFont font = itemFont(it, &device_);
        st = &styles_.emplace_back(font, &device_);
    }
    lastFamily_ = it.fontFamily;
    lastSize_ = it.fontSize;
    lastStyleBits_ = it.fontStyle;
    lastStyle_ = st;
    return *st;
}

ThreadFont& PageWriter::threadFont(const QRawFont& raw, const QFont& requested) {
    auto& fonts = fonts_[(requested.bold() ? 1 : 0) | (requested.italic() ? 2 : 0)];
    if (const auto found = fonts.constFind(raw); found != fonts.constEnd())
        return **found;
    ThreadFont& t = threadFonts_.emplace_back();
    {
        const std::lock_guard<std::mutex> hold(shared_.lock);
        t.font = shared_.fontOf(raw, requested);
    }
    if (t.font) {
        t.unit = raw;
        t.unit.setPixelSize(1000);
    }
    fonts.insert(raw, &t);
    return t;
}

std::pair<std::pair<int, int>, float> PageWriter::glyph(ThreadFont& t, quint32 id) {
    if (const auto found = t.glyphs.constFind(id); found != t.glyphs.constEnd())
        return *found;
    std::pair<std::pair<int, int>, float> g;
    {
        const std::lock_guard<std::mutex> hold(shared_.lock);
        g = {shared_.codeOf(*t.font, id, t.unit), t.font->widths.value(id)};
    }
    t.glyphs.insert(id, g);
    return g;
}

void PageWriter::mapChars(ThreadFont& t, const QRawFont& raw, const QString& text) {
    QString fresh;
    for (const char32_t c : text.toUcs4())
        if (!t.mapped.contains(c)) {
            t.mapped.insert(c);
            fresh += QString::fromUcs4(&c, 1);
        }
    if (fresh.isEmpty())
        return;
    const std::lock_guard<std::mutex> hold(shared_.lock);
    shared_.map(*t.font, raw, fresh);
}

bool PageWriter::addRuns(Shaped& s, const QList<QGlyphRun>& runs, QPointF offset,
                         const QString& text, const QFont& requested) {
    for (const QGlyphRun& r : runs) {
        const QList<quint32> glyphs = r.glyphIndexes();
        if (glyphs.isEmpty())
            continue;
        const QRawFont raw = r.rawFont();
        ThreadFont& t = threadFont(raw, requested);
        if (!t.font)
            return false;
        Run run;
        run.font = t.font;
        run.trueType = t.font->trueType;
        run.size = raw.pixelSize();
        const QList<QPointF> positions = r.positions();
        run.positions.reserve(size_t(positions.size()));
        for (const QPointF& p : positions)
            run.positions.push_back(p + offset);
        for (const quint32 id : glyphs) {
            const auto [code, width] = glyph(t, id);
            run.codes.push_back(code);
            run.widths.push_back(width);
        }
        mapChars(t, raw, text);
        s.runs.push_back(std::move(run));
    }
    return true;
}

// In a font with no kerning, no glyph substitution and no positioning tables,
// Qt's shaping puts a text of common Latin characters (all in the font) glyph
// after glyph, each at its advance: such texts are laid out here without it.
bool PageWriter::plainLine(Style& st, const QString& text, Shaped& s) {
    if (!st.plainChecked) {
        st.plainChecked = true;
        const QRawFont raw = QRawFont::fromFont(QFont(st.font, &device_));
        bool plain = raw.isValid();
        for (const char* tag : {"GSUB", "GPOS", "kern", "kerx", "morx", "mort"})
            plain = plain && raw.fontTable(tag).isEmpty();
        if (plain) {
            ThreadFont& t = threadFont(raw, st.font);
            if (t.font) {
                st.plain = &t;
                st.plainRaw = raw;
                st.plainGlyphs.assign(0x250, PlainGlyph());
            }
        }
    }
    if (!st.plain)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Controls, the no-break and soft hyphen characters and all beyond
        // Latin Extended-B take Qt's shaping.
        if (u < 0x20 || u >= 0x250 || (u >= 0x7f && u <= 0xa0) || u == 0xad)
            return false;
    }
    Run run;
    run.font = st.plain->font;
    run.trueType = run.font->trueType;
    run.size = st.plainRaw.pixelSize();
    run.positions.reserve(size_t(text.size()));
    run.codes.reserve(size_t(text.size()));
    run.widths.reserve(size_t(text.size()));
    double x = 0;
    for (const QChar c : text) {
        PlainGlyph& g = st.plainGlyphs[c.unicode()];
        if (!g.known) {
            g.known = true;
            int count = 1;
            if (st.plainRaw.glyphIndexesForChars(&c, 1, &g.id, &count) && g.id) {
                QPointF advance;
                st.plainRaw.advancesForGlyphIndexes(&g.id, &advance, 1);
                g.advance = advance.x();
                std::tie(g.code, g.width) = glyph(*st.plain, g.id);
                mapChars(*st.plain, st.plainRaw, QString(c));
            }
        }
        if (!g.id)
            return false; // drawn from another font: Qt's shaping picks it
        run.positions.push_back(QPointF(x, 0));
        run.codes.push_back(g.code);
        run.widths.push_back(g.width);
        x += g.advance;
    }
    s.advance = x;
    if (!run.codes.empty())
        s.runs.push_back(std::move(run));
    return true;
}

const Shaped& PageWriter::line(Style& st, const QString& text) {
    std::shared_ptr<Shaped>& slot = st.lines[text];
    if (slot)
        return *slot;
    slot = std::make_shared<Shaped>();
    Shaped& s = *slot;
    if (plainLine(st, text, s))
        return s;
    QTextLayout layout(text, st.font, &device_);
    const QTextLine l = layOutOneLine(layout);
    if (l.isValid()) {
        s.advance = l.naturalTextWidth();
        s.drawable = addRuns(s, l.glyphRuns(), QPointF(0, -l.ascent()), text, st.font);
    }
    return s;
}

// Lays a text out in its box as the painter's drawText into a rectangle does:
// lines on whole pixels, the block aligned in the box, each line aligned in it.
const Shaped& PageWriter::box(Style& st, const DisplayItem& it) {
    const QRectF r = textBox(it, st.metrics.height());
    const Qt::Alignment a = itemAlignment(it);
    const QString key = it.text + QChar(0) + QString::number(r.width()) + QLatin1Char(' ') +
                        QString::number(r.height()) + QLatin1Char(' ') + QString::number(int(a)) +
                        QString::number(it.wordWrap);
    std::shared_ptr<Shaped>& slot = st.boxes[key];
    if (slot)
        return *slot;
    slot = std::make_shared<Shaped>();
    const BoxLayout b(it, st.font, &device_, r, st.metrics.leading());
    Shaped& s = *slot;
    s.advance = b.width;
    for (int i = 0; i < b.layout.lineCount() && s.drawable; ++i)
        if (b.shows(i))
            s.drawable = addRuns(s, b.layout.lineAt(i).glyphRuns(), b.shift(i), b.text, st.font);
    return s;
}

// Sets the fill (rg) or stroke (RG) colour when it changes; false for a
// translucent one.
bool setColor(std::string& c, const QColor& color, QRgb& current, const char* op) {
    if (color.alpha() != 255)
        return false;
    const QRgb rgb = color.rgba();
    if (rgb != current) {
        current = rgb;
        put(c, qRed(rgb) / 255.0);
        put(c, qGreen(rgb) / 255.0);
        put(c, qBlue(rgb) / 255.0);
        c += op;
    }
    return true;
}

bool PageWriter::setFill(std::string& c, const QColor& color) {
    return setColor(c, color, fill_, "rg\n");
}

bool PageWriter::setStroke(std::string& c, const QColor& color, double width) {
    if (!setColor(c, color, stroke_, "RG\n"))
        return false;
    if (width != lineWidth_) {
        lineWidth_ = width;
        put(c, width);
        c += "w\n";
    }
    return true;
}

// A text object per run; glyphs go by the font's widths, with an adjustment
// wherever the shaped position differs (kerning, hinted advances).
void PageWriter::text(std::string& c, const Shaped& s, QPointF origin) {
    for (const Run& run : s.runs) {
        c += "BT ";
        int resource = -1;
        bool inArray = false, inString = false;
        double x = 0, y = 0; // where the next glyph goes
        auto closeArray = [&] {
            if (inArray)
                c += inString ? ">] TJ\n" : "] TJ\n";
            inArray = inString = false;
        };
        for (size_t i = 0; i < run.codes.size(); ++i) {
            const QPointF p = origin + run.positions[i];
            const auto [part, code] = run.codes[i];
            if (i == 0 || std::abs(p.y() - y) > 0.001) {
                // The start, or a glyph off the line (a mark placed by the font).
                closeArray();
                c += "1 0 0 -1 ";
                put(c, p.x());
                put(c, p.y());
                c += "Tm ";
                x = p.x();
                y = p.y();
            }
            if (part != resource) {
                closeArray();
                c += "/F";
                putInt(c, local(used_->fonts, part));
                c += ' ';
                put(c, run.size);
                c += "Tf ";
                resource = part;
            }
            if (!inArray) {
                c += '[';
                inArray = true;
            }
            // Glyphs go by the font's widths until they are a hundredth of a
            // pixel off the shaped place (widths at 1000 pixels against
            // advances at the text's size).
            const double adjust = (x - p.x()) * 1000 / run.size;
            if (std::abs(x - p.x()) > 0.01) {
                if (inString)
                    c += '>';
                put(c, adjust);
                inString = false;
                x = p.x();
            }
            if (!inString) {
                c += '<';
                inString = true;
            }
            putHex(c, quint32(code), run.trueType ? 4 : 2);
            x += run.widths[i] * run.size / 1000;
        }
        closeArray();
        c += "ET\n";
    }
}

int PageWriter::local(std::vector<int>& used, int shared) {
    const auto found = std::find(used.begin(), used.end(), shared);
    if (found != used.end())
        return int(found - used.begin());
    used.push_back(shared);
    return int(used.size()) - 1;
}

bool PageWriter::page(const PreparedPage& page, QSizeF sheet, std::string& c, PageResources& used) {
    used_ = &used;
    fill_ = stroke_ = 0; // black, the initial colours
    lineWidth_ = 1;
    // Page pixels to points, y downwards; square caps and bevelled joins, as Qt's pens.
    c += "0.75 0 0 -0.75 0 ";
    put(c, sheet.height());
    c += "cm 2 J 2 j /GS0 gs\n";
    auto frame = [&](const DisplayItem& it) {
        if (!it.frameSides || it.frameWidth <= 0)
            return true;
        if (!setStroke(c, it.frameColor.isValid() ? it.frameColor : QColor(Qt::black),
                       it.frameWidth))
            return false;
        const QRectF& r = it.rect;
        const QLineF sides[] = {{r.topLeft(), r.bottomLeft()},
                                {r.topRight(), r.bottomRight()},
                                {r.topLeft(), r.topRight()},
                                {r.bottomLeft(), r.bottomRight()}};
        for (int i = 0; i < 4; ++i)
            if (it.frameSides & (1 << i)) {
                put(c, sides[i].x1());
                put(c, sides[i].y1());
                c += "m ";
                put(c, sides[i].x2());
                put(c, sides[i].y2());
                c += "l S\n";
            }
        return true;
    };
    auto rect = [&](const QRectF& r) {
        put(c, r.x());
        put(c, r.y());
        put(c, r.width());
        put(c, r.height());
        c += "re ";
    };
    auto background = [&](const DisplayItem& it) {
        if (!it.fill.isValid())
            return true;
        if (!setFill(c, it.fill))
            return false;
        rect(it.rect);
        c += "f\n";
        return true;
    };
    for (const DisplayItem& it : page.items) {
        switch (it.kind) {
        case DisplayItem::Text: {
            if (!background(it))
                return false;
            if (!it.text.isEmpty()) {
                Style& st = styleOf(it);
                if (!setFill(c, it.textColor.isValid() ? it.textColor : QColor(Qt::black)))
                    return false;
                const Shaped& single = line(st, it.text);
                if (!single.drawable)
                    return false;
                const auto origin = singleLineOrigin(it, st.metrics, single.advance);
                const Shaped& s = origin ? single : box(st, it);
                if (!s.drawable)
                    return false;
                const QPointF at = origin ? *origin : textBox(it, st.metrics.height()).topLeft();
                // The state a restore returns to.
                const QRgb fill = fill_, stroke = stroke_;
                const double lineWidth = lineWidth_;
                if (!origin) {
                    // Cut at the item's box and at the text's box within it.
                    c += "q ";
                    rect(it.rect.intersected(textBox(it, st.metrics.height())));
                    c += "W n\n";
                }
                text(c, s, at);
                if (st.font.underline() || st.font.strikeOut()) {
                    // Decorations under each line of the text, as wide as the line.
                    std::map<double, std::pair<double, double>> lines; // baseline: from, to
                    for (const Run& run : s.runs) {
                        if (origin) {
                            // One line: as wide as its advance.
                            lines[run.positions.front().y()] = {0, s.advance};
                            continue;
                        }
                        auto& span =
                            lines
                                .try_emplace(run.positions.front().y(), run.positions.front().x(),
                                             run.positions.front().x())
                                .first->second;
                        const double end =
                            run.positions.back().x() + run.widths.back() * run.size / 1000;
                        span.first = std::min(span.first, run.positions.front().x());
                        span.second = std::max(span.second, end);
                    }
                    const QColor color = it.textColor.isValid() ? it.textColor : QColor(Qt::black);
                    // Below the text by whole pixels, within its descent, as Qt draws it.
                    double underline = std::ceil(st.metrics.underlinePos()) + 0.5;
                    if (st.metrics.underlinePos() <= st.metrics.descent())
                        underline = std::min(underline, st.metrics.descent() - 0.5);
                    setStroke(c, color, st.metrics.lineWidth());
                    c += "0 J\n";
                    for (const auto& [baseline, span] : lines) {
                        const double y = at.y() + baseline;
                        for (const double dy :
                             {st.font.underline() ? underline : NAN,
                              st.font.strikeOut() ? -st.metrics.ascent() / 3 : NAN}) {
                            if (std::isnan(dy))
                                continue;
                            put(c, std::floor(at.x() + span.first));
                            put(c, y + dy);
                            c += "m ";
                            put(c, std::floor(at.x() + span.second));
                            put(c, y + dy);
                            c += "l S\n";
                        }
                    }
                    c += "2 J\n";
                }
                if (!origin) {
                    c += "Q\n";
                    fill_ = fill;
                    stroke_ = stroke;
                    lineWidth_ = lineWidth;
                }
            }
            if (!frame(it))
                return false;
            break;
        }
        case DisplayItem::Rect:
        case DisplayItem::Ellipse: {
            const bool stroke = it.frameWidth > 0;
            const bool fill = it.fill.isValid();
            if (stroke && !setStroke(c, it.frameColor.isValid() ? it.frameColor : QColor(Qt::black),
                                     it.frameWidth))
                return false;
            if (fill && !setFill(c, it.fill))
                return false;
            if (!stroke && !fill)
                break;
            if (it.kind == DisplayItem::Rect) {
                rect(it.rect);
            } else {
                // Four Bézier quarters.
                const double k = 0.5522847498;
                const QPointF m = it.rect.center();
                const double rx = it.rect.width() / 2, ry = it.rect.height() / 2;
                put(c, m.x() + rx);
                put(c, m.y());
                c += "m ";
                const double q[4][6] = {
                    {m.x() + rx, m.y() + k * ry, m.x() + k * rx, m.y() + ry, m.x(), m.y() + ry},
                    {m.x() - k * rx, m.y() + ry, m.x() - rx, m.y() + k * ry, m.x() - rx, m.y()},
                    {m.x() - rx, m.y() - k * ry, m.x() - k * rx, m.y() - ry, m.x(), m.y() - ry},
                    {m.x() + k * rx, m.y() - ry, m.x() + rx, m.y() - k * ry, m.x() + rx, m.y()}};
                for (const auto& curve : q) {
                    for (const double v : curve)
                        put(c, v);
                    c += "c ";
                }
                c += "h ";
            }
            c += stroke && fill ? "B\n" : stroke ? "S\n" : "f\n";
            break;
        }
        case DisplayItem::Line:
            if (!setStroke(c, it.frameColor.isValid() ? it.frameColor : QColor(Qt::black),
                           std::max(0.1, it.frameWidth)))
                return false;
            put(c, it.rect.left());
            put(c, it.rect.top());
            c += "m ";
            put(c, it.rect.right());
            put(c, it.rect.bottom());
            c += "l S\n";
            break;
        case DisplayItem::Picture: {
            if (!background(it))
                return false;
            if (!it.picture.isNull()) {
                const QRectF target = pictureBox(it);
                const int n = shared_.image(it.picture);
                c += "q ";
                put(c, target.width());
                c += "0 0 ";
                put(c, -target.height());
                put(c, target.left());
                put(c, target.bottom());
                c += "cm /Im";
                putInt(c, local(used_->images, n));
                c += " Do Q\n";
            }
            if (!frame(it))
                return false;
            break;
        }
        }
    }
    return true;
}

// Writes the document: pages drawn on several threads, written in order.
class Document {
public:
    explicit Document(QIODevice& out) : out_(out) {}
    PdfOutcome write(const std::vector<PreparedPage>& pages,
                     const std::function<bool(int, int)>& progress);

private:
    int newObject() {
        offsets_.push_back(-1);
        return int(offsets_.size());
    }
    void beginObject(int n) {
        offsets_[size_t(n - 1)] = pos_;
        send(QByteArray::number(n) + " 0 obj\n");
    }
    void send(const char* data, size_t length) {
        out_.write(data, qint64(length));
        pos_ += qint64(length);
    }
    void send(const QByteArray& b) { send(b.constData(), size_t(b.size())); }
    void writeStream(int n, const QByteArray& dictionary, const char* data, size_t length) {
        const std::string packed = deflated(data, length);
        beginObject(n);
        send("<<" + dictionary + " /Filter /FlateDecode /Length " +
             QByteArray::number(qsizetype(packed.size())) + ">>\nstream\n");
        send(packed.data(), packed.size());
        send(QByteArray("\nendstream\nendobj\n"));
    }
    void writeStream(int n, const QByteArray& dictionary, const QByteArray& data) {
        writeStream(n, dictionary, data.constData(), size_t(data.size()));
    }
    int writeTrueType(PdfFont& f, int resource);
    int writeOutlines(PdfFont& f, int part);
    int writeImage(const QImage& picture);
    void finish(int pagesObject, const std::vector<int>& pageObjects);

    QIODevice& out_;
    qint64 pos_ = 0;
    std::vector<qint64> offsets_;
    Shared shared_;
    // The pages' lists of resources, each written once, as the object given,
    // and in the order of the first page of each.
    std::map<PageResources, int> resourceLists_;
    std::vector<std::pair<const PageResources*, int>> resourceOrder_;
};

// A ToUnicode map: what each code of a font resource stands for.
QByteArray toUnicode(const std::vector<std::pair<int, QString>>& codes, bool twoBytes) {
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
                      "def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 "
                      "begincodespacerange\n";
    cmap += twoBytes ? "<0000> <FFFF>\n" : "<00> <FF>\n";
    cmap += "endcodespacerange\n";
    for (size_t from = 0; from < codes.size(); from += 100) {
        const size_t n = std::min<size_t>(100, codes.size() - from);
        cmap += QByteArray::number(qsizetype(n)) + " beginbfchar\n";
        for (size_t k = from; k < from + n; ++k) {
            cmap += '<';
            if (twoBytes)
                putHex(cmap, quint32(codes[k].first), 4);
            else
                cmap += QByteArray::number(codes[k].first, 16).rightJustified(2, '0');
            cmap += "> <";
            for (const QChar u : codes[k].second)
                putHex(cmap, u.unicode(), 4);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

// Writes a TrueType font (its only resource); the object of its font dictionary.
int Document::writeTrueType(PdfFont& f, int resource) {
    QList<quint32> glyphs(f.used.begin(), f.used.end());
    std::sort(glyphs.begin(), glyphs.end());
    // A subset's name starts with a tag of six capitals of its own.
    QByteArray tag(6, 'A');
    for (int k = resource, j = 0; j < 6; ++j, k /= 26)
        tag[j] = char('A' + k % 26);
    const QByteArray name = tag + '+' + f.name;
    const int type0 = newObject(), cid = newObject(), descriptor = newObject(), file = newObject(),
              map = newObject();
    beginObject(type0);
    send("<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
         " /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(cid) +
         " 0 R] /ToUnicode " + QByteArray::number(map) + " 0 R >>\nendobj\n");
    QByteArray widths = "[";
    for (const quint32 g : glyphs) {
        widths += QByteArray::number(g) + " [";
        put(widths, f.widths.value(g));
        widths += "] ";
    }
    widths += "]";
    beginObject(cid);
    send("<< /Type /Font /Subtype /CIDFontType2 /CIDToGIDMap /Identity /BaseFont /" + name +
         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
         " /FontDescriptor " +
         QByteArray::number(descriptor) + " 0 R /W " + widths + " >>\nendobj\n");
    beginObject(descriptor);
    send("<< /Type /FontDescriptor /FontName /" + name + " /Flags " +
         QByteArray::number(32 | (f.italic ? 64 : 0)) + " /FontBBox [" +
         QByteArray::number(f.bbox[0]) + ' ' + QByteArray::number(f.bbox[1]) + ' ' +
         QByteArray::number(f.bbox[2]) + ' ' + QByteArray::number(f.bbox[3]) +
         "] /ItalicAngle 0 /Ascent " + QByteArray::number(f.ascent) + " /Descent " +
         QByteArray::number(f.descent) + " /CapHeight " + QByteArray::number(f.capHeight) +
         " /StemV 80 /FontFile2 " + QByteArray::number(file) + " 0 R >>\nendobj\n");
    writeStream(file, QByteArray(), trueTypeSubset(f.tables, f.used));
    std::vector<std::pair<int, QString>> codes;
    for (const quint32 g : glyphs)
        if (const auto t = f.text.constFind(g); t != f.text.constEnd())
            codes.push_back({int(g), *t});
    writeStream(map, QByteArray(), toUnicode(codes, true));
    return type0;
}

// Writes one part of a font drawn by its outlines; the object of its font dictionary.
int Document::writeOutlines(PdfFont& f, int part) {
    std::vector<quint32> glyphs = f.glyphs[part];
    std::sort(glyphs.begin(), glyphs.end(),
              [&](quint32 a, quint32 b) { return codeIn(f, a) < codeIn(f, b); });
    const int font = newObject(), map = newObject();
    QByteArray procs, names, widths;
    QRectF bounds;
    std::vector<std::pair<int, QString>> codes;
    const int first = codeIn(f, glyphs.front()), last = codeIn(f, glyphs.back());
    int nextCode = first;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const int code = codeIn(f, glyphs[i]);
        for (; nextCode < code; ++nextCode)
            widths += "0 "; // codes of glyphs not used
        // Glyph space: thousandths of an em, y upwards.
        const QPainterPath path = f.outlines.value(glyphs[i]);
        bounds |= path.boundingRect();
        QByteArray proc;
        put(proc, f.widths.value(glyphs[i]));
        proc += "0 d0\n";
        for (int k = 0; k < path.elementCount(); ++k) {
            const QPainterPath::Element e = path.elementAt(k);
            put(proc, e.x);
            put(proc, -e.y);
            if (e.type == QPainterPath::MoveToElement) {
                proc += "m\n";
            } else if (e.type == QPainterPath::LineToElement) {
                proc += "l\n";
            } else if (e.type == QPainterPath::CurveToElement && k + 2 < path.elementCount()) {
                for (int j = 1; j <= 2; ++j) {
                    put(proc, path.elementAt(k + j).x);
                    put(proc, -path.elementAt(k + j).y);
                }
                proc += "c\n";
                k += 2;
            }
        }
        proc += "f\n";
        const int n = newObject();
        writeStream(n, QByteArray(), proc);
        procs += " /g" + QByteArray::number(code) + ' ' + QByteArray::number(n) + " 0 R";
        names += ' ' + QByteArray::number(code) + " /g" + QByteArray::number(code);
        put(widths, f.widths.value(glyphs[i]));
        nextCode = code + 1;
        if (const auto t = f.text.constFind(glyphs[i]); t != f.text.constEnd())
            codes.push_back({code, *t});
    }
    beginObject(font);
    QByteArray box;
    for (const double v : {bounds.left(), -bounds.bottom(), bounds.right(), -bounds.top()})
        put(box, v);
    send("<< /Type /Font /Subtype /Type3 /FontBBox [" + box +
         "] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs <<" + procs +
         " >> /Encoding << /Type /Encoding /Differences [" + names + "] >> /FirstChar " +
         QByteArray::number(first) + " /LastChar " + QByteArray::number(last) + " /Widths [" +
         widths + "] /ToUnicode " + QByteArray::number(map) + " 0 R /Resources << >> >>\nendobj\n");
    writeStream(map, QByteArray(), toUnicode(codes, false));
    return font;
}

// Writes a picture (and its mask when it has one); the object of its image.
int Document::writeImage(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray pixels;
    pixels.reserve(qsizetype(rgb.width()) * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    const QByteArray size = " /Width " + QByteArray::number(rgb.width()) + " /Height " +
                            QByteArray::number(rgb.height()) + " /BitsPerComponent 8";
    int mask = 0;
    if (picture.hasAlphaChannel()) {
        const QImage alpha = picture.convertToFormat(QImage::Format_Alpha8);
        QByteArray a;
        for (int y = 0; y < alpha.height(); ++y)
            a.append(reinterpret_cast<const char*>(alpha.constScanLine(y)), alpha.width());
        mask = newObject();
        writeStream(mask, "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray" + size, a);
    }
    const int n = newObject();
    writeStream(n,
                "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB" + size +
                    (mask ? " /SMask " + QByteArray::number(mask) + " 0 R" : QByteArray()),
                pixels);
    return n;
}

void Document::finish(int pagesObject, const std::vector<int>& pageObjects) {
    // Fonts and pictures in the order the pages use them: the same pages make
    // the same file, however the threads met them.
    std::vector<int> fontObjects(shared_.resources.size()), imageObjects(shared_.images.size());
    int fontCount = 0;
    for (const auto& [used, object] : resourceOrder_)
        for (const int k : used->fonts)
            if (!fontObjects[size_t(k)]) {
                auto [font, part] = shared_.resources[size_t(k)];
                fontObjects[size_t(k)] =
                    font->trueType ? writeTrueType(*font, fontCount) : writeOutlines(*font, part);
                ++fontCount;
            }
    for (const auto& [used, object] : resourceOrder_)
        for (const int k : used->images)
            if (!imageObjects[size_t(k)])
                imageObjects[size_t(k)] = writeImage(shared_.images[size_t(k)]);
    for (const auto& [used, object] : resourceOrder_) {
        QByteArray fontList, imageList;
        for (size_t k = 0; k < used->fonts.size(); ++k)
            fontList += " /F" + QByteArray::number(qsizetype(k)) + ' ' +
                        QByteArray::number(fontObjects[size_t(used->fonts[k])]) + " 0 R";
        for (size_t k = 0; k < used->images.size(); ++k)
            imageList += " /Im" + QByteArray::number(qsizetype(k)) + ' ' +
                         QByteArray::number(imageObjects[size_t(used->images[k])]) + " 0 R";
        beginObject(object);
        // Strokes adjusted to whole device pixels, as Qt's engine asks of viewers.
        send("<< /ProcSet [/PDF /Text /ImageB /ImageC] /ExtGState << /GS0 << /Type /ExtGState "
             "/SA true /SM 0.02 >> >> /Font <<" +
             fontList + " >> /XObject <<" + imageList + " >> >>\nendobj\n");
    }
    beginObject(pagesObject);
    QByteArray kids;
    for (const int n : pageObjects)
        kids += QByteArray::number(n) + " 0 R ";
    send("<< /Type /Pages /Count " + QByteArray::number(qsizetype(pageObjects.size())) +
         " /Kids [" + kids + "] >>\nendobj\n");
    const int catalog = newObject(), info = newObject();
    beginObject(catalog);
    send("<< /Type /Catalog /Pages " + QByteArray::number(pagesObject) + " 0 R >>\nendobj\n");
    beginObject(info);
    // No creation date: the same pages make the same bytes.
    send(QByteArray("<< /Creator (Qevtrak) /Producer (Qevtrak) >>\nendobj\n"));
    const qint64 xref = pos_;
    QByteArray table =
        "xref\n0 " + QByteArray::number(qsizetype(offsets_.size() + 1)) + "\n0000000000 65535 f \n";
    for (const qint64 at : offsets_) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(at));
        table += entry;
    }
    send(table);
    send("trailer\n<< /Size " + QByteArray::number(qsizetype(offsets_.size() + 1)) + " /Root " +
         QByteArray::number(catalog) + " 0 R /Info " + QByteArray::number(info) +
         " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
}

PdfOutcome Document::write(const std::vector<PreparedPage>& pages,
                           const std::function<bool(int, int)>& progress) {
    send(QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
    const int pagesObject = newObject();
    // Workers take pages in batches, in order, and leave each page's packed
    // content here; this thread writes them in order as they come.
    struct Drawn {
        bool drawable = true;
        QSizeF sheet;
        std::string packed;
        PageResources used;
    };
    const size_t count = pages.size();
    std::vector<Drawn> drawn(count); // each written by one worker, then marked done
    const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]);
    for (size_t i = 0; i < count; ++i)
        done[i].store(false, std::memory_order_relaxed);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    constexpr size_t batch = 4;
    auto work = [&] {
        PageWriter writer(shared_);
        std::string content;
        for (size_t from; (from = next.fetch_add(batch)) < count && !stop;) {
            for (size_t i = from; i < std::min(count, from + batch) && !stop; ++i) {
                // The sheet in whole points, the size a standard paper size has
                // when the page is one.
                Drawn& d = drawn[i];
                d.sheet =
                    QPageSize(pages[i].size / kPixelsPerMm, QPageSize::Millimeter).sizePoints();
                content.clear();
                d.drawable = writer.page(pages[i], d.sheet, content, d.used);
                if (d.drawable)
                    d.packed = deflated(content.data(), content.size());
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    done[i].store(true, std::memory_order_release);
                }
                ready.notify_all();
            }
        }
    };
    const int threads = int(std::clamp<size_t>(size_t(QThread::idealThreadCount()), 1,
                                               std::max<size_t>(1, (count + batch - 1) / batch)));
    // Plain threads, joined: what they leave in shared_ is read after the joins.
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(work);
    PdfOutcome outcome = PdfOutcome::Written;
    std::vector<int> pageObjects;
    for (size_t i = 0; i < count; ++i) {
        if (progress && !progress(int(i) + 1, int(count))) {
            outcome = PdfOutcome::Cancelled;
            break;
        }
        {
            std::unique_lock<std::mutex> hold(lock);
            ready.wait(hold, [&] { return done[i].load(std::memory_order_acquire); });
        }
        const Drawn d = std::move(drawn[i]);
        if (!d.drawable) {
            outcome = PdfOutcome::NotDrawable;
            break;
        }
        const int contentObject = newObject(), pageObject = newObject();
        const auto [list, fresh] = resourceLists_.try_emplace(d.used, 0);
        if (fresh) {
            list->second = newObject();
            resourceOrder_.push_back({&list->first, list->second});
        }
        const int resources = list->second;
        beginObject(contentObject);
        send("<< /Filter /FlateDecode /Length " + QByteArray::number(qsizetype(d.packed.size())) +
             ">>\nstream\n");
        send(d.packed.data(), d.packed.size());
        send(QByteArray("\nendstream\nendobj\n"));
        beginObject(pageObject);
        std::string box = "[0 0 ";
        put(box, d.sheet.width());
        put(box, d.sheet.height());
        box += ']';
        send("<< /Type /Page /Parent " + QByteArray::number(pagesObject) + " 0 R /MediaBox " +
             QByteArray::fromStdString(box) + " /Resources " + QByteArray::number(resources) +
             " 0 R /Contents " + QByteArray::number(contentObject) + " 0 R >>\nendobj\n");
        pageObjects.push_back(pageObject);
    }
    stop = true;
    for (std::thread& w : workers)
        w.join();
    if (outcome != PdfOutcome::Written)
        return outcome;
    finish(pagesObject, pageObjects);
    return PdfOutcome::Written;
}

} // namespace

struct PdfTextLines::Fonts {
    QImage device = textDevice();
    QHash<QString, std::shared_ptr<Style>> styles; // by family, size and style bits
    // What decides a text's lines.
    struct Key {
        QString family, text;
        double size, width, height;
        int style, hAlign, vAlign;
        bool wordWrap;
        bool operator==(const Key&) const = default;
        friend size_t qHash(const Key& k, size_t seed) {
            return qHashMulti(seed, k.family, k.text, k.size, k.width, k.height, k.style, k.hAlign,
                              k.vAlign, k.wordWrap);
        }
    };
    QHash<Key, QStringList> lines; // of the texts measured
};

PdfTextLines::PdfTextLines() : fonts_(std::make_unique<Fonts>()) {}

PdfTextLines::~PdfTextLines() = default;

QStringList PdfTextLines::of(const DisplayItem& it) {
    if (it.text.isEmpty())
        return {};
    const Fonts::Key key{it.fontFamily, it.text,   it.fontSize, it.rect.width(), it.rect.height(),
                         it.fontStyle,  it.hAlign, it.vAlign,   it.wordWrap};
    const auto found = fonts_->lines.constFind(key);
    if (found != fonts_->lines.constEnd())
        return *found;
    return *fonts_->lines.insert(key, measure(it));
}

QStringList PdfTextLines::measure(const DisplayItem& it) {
    std::shared_ptr<Style>& st =
        fonts_->styles[it.fontFamily + QLatin1Char('|') + QString::number(it.fontSize) +
                       QLatin1Char('|') + QString::number(it.fontStyle)];
    if (!st)
        st = std::make_shared<Style>(itemFont(it, &fonts_->device), &fonts_->device);
    {
        QTextLayout single(it.text, st->font, &fonts_->device);
        const QTextLine l = layOutOneLine(single);
        if (singleLineOrigin(it, st->metrics, l.isValid() ? l.naturalTextWidth() : 0))
            return {it.text};
    }
    const BoxLayout b(it, st->font, &fonts_->device, textBox(it, st->metrics.height()),
                      st->metrics.leading());
    QStringList lines;
    for (int i = 0; i < b.layout.lineCount(); ++i) {
        if (!b.shows(i))
            continue;
        const QTextLine l = b.layout.lineAt(i);
        const double xoff = b.shift(i).x();
        const QRectF& shown = b.shown;
        QString line = b.text.mid(l.textStart(), l.textLength());
        // A line wider than the box keeps the characters the box shows whole.
        constexpr double slack = 0.01;
        if (xoff < shown.left() - slack || xoff + l.naturalTextWidth() > shown.right() + slack) {
            QTextLayout one(line, st->font, &fonts_->device);
            const QTextLine unbroken = layOutOneLine(one);
            int from = 0;
            while (from < line.size() && xoff + unbroken.cursorToX(from) < shown.left() - slack)
                from = one.nextCursorPosition(from);
            int to = from;
            for (int next; to < line.size() && (next = one.nextCursorPosition(to)) > to &&
                           xoff + unbroken.cursorToX(next) <= shown.right() + slack;)
                to = next;
            line = line.mid(from, to - from);
        }
        while (!line.isEmpty() && (line.back().isSpace() || line.back() == QChar::LineSeparator))
            line.chop(1);
        lines << line;
    }
    return lines;
}

PdfOutcome writePdfDocument(const std::vector<PreparedPage>& pages, QIODevice& out,
                            const std::function<bool(int page, int pages)>& progress) {
    Document document(out);
    return document.write(pages, progress);
}

} // namespace qev::report
