/*
 * Turns a report's prepared pages into files: PDF, a web page, Excel, XML and OpenDocument
 * spreadsheets, RTF and OpenDocument text, plain, CSV and dot-matrix text, and one image per page.
 * exporters() holds the table that maps each id to a writer, and exportPages looks an id up and
 * calls its writer with the pages, the target path, an optional error slot and the options. Every
 * writer reports progress through step(), which can cancel, and returns through failed() with a
 * Spanish message. Files go through QSaveFile, so the target is replaced only on commit. The
 * spreadsheet and CSV writers share the row-and-column grid built by gridOf and the typed cell
 * values from sheetValue.
 */
#include "ReportExport.h"
#include "ReportExportSupport.h"
#include "ReportPdf.h"

#include "platform/script/ScriptValue.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextStream>

#include <gif_lib.h>
#include <xlsxwriter.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace qev::report {

namespace exporting {

// Stores the message only when the caller gave an error slot, and always answers false, so a
// caller can fail with a single `return failed(...)`.
bool failed(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

// The user-facing message for any write failure: the path in the platform's native separators,
// then the reason.
QString cannotWrite(const QString& path, const QString& why) {
    return QStringLiteral("No se ha podido escribir el archivo «%1»: %2")
        .arg(QDir::toNativeSeparators(path), why);
}

QString cancelledText() {
    return QStringLiteral("Exportación cancelada.");
}

// Reports progress as a 1-based page out of a total. With no callback it answers true. A callback
// answering false means the user cancelled, and the caller then stops without committing its file.
bool step(const ExportOptions& o, int page, int pages) {
    return !o.progress || o.progress(page, pages);
}

// Positions closer than this are one row or column.
double snap(double v) {
    // Rounds to the nearest half pixel: 10.2 doubles to 20.4, rounds to 20 and gives 10.0, while
    // 10.3 gives 20.6, then 21, then 10.5.
    return std::round(v * 2) / 2;
}

// Lays the text items of all pages on one grid. Each page's tops are offset by the heights of the
// pages before it, so rows keep their order across pages. When pageRows is false only body items
// and the first page's page header are taken, so page headers and footers are not repeated on
// later pages. Each distinct snapped top becomes a row and each distinct snapped left a column.
Grid gridOf(const std::vector<PreparedPage>& pages, bool pageRows) {
    Grid g;
    std::map<double, int> tops, lefts;
    double offset = 0;
    struct Placed {
        double top, left;
        int page;
        const DisplayItem* item;
    };
    std::vector<Placed> placed;
    for (size_t n = 0; n < pages.size(); ++n) {
        for (const DisplayItem& it : pages[n].items)
            if (it.kind == DisplayItem::Text &&
                (pageRows || it.pageBand == DisplayItem::Body ||
                 (n == 0 && it.pageBand == DisplayItem::PageHeader))) {
                // The cell keeps a pointer into pages[n].items, so the pages must outlive the
                // returned Grid.
                placed.push_back({snap(offset + it.rect.top()), snap(it.rect.left()), int(n), &it});
                // Only the keys matter here; the indexes are assigned in the loops below.
                tops[placed.back().top] = 0;
                lefts[placed.back().left] = 0;
            }
        offset += pages[n].size.height();
    }
    // A std::map iterates its keys in ascending order, so rows are numbered from the top down.
    // Snapped tops 30, 10 and 30 give keys 10 and 30, which become rows 0 and 1.
    for (auto& [top, index] : tops)
        index = g.rows++;
    for (auto& [left, index] : lefts) {
        index = g.columns++;
        g.lefts.push_back(left);
    }
    g.widths.assign(size_t(g.columns), 0);
    g.heights.assign(size_t(g.rows), 0);
    // Each column first gets the width of its widest item and each row the height of its tallest
    // one.
    for (const Placed& p : placed) {
        const Cell c{tops[p.top], lefts[p.left], p.page, p.item};
        g.cells.push_back(c);
        double& w = g.widths[size_t(c.column)];
        w = std::max(w, p.item->rect.width());
        double& h = g.heights[size_t(c.row)];
        h = std::max(h, p.item->rect.height());
    }
    // Every column except the last then takes the distance to the next column's left edge instead.
    // Lefts 0, 120 and 250 give widths 120 and 130, and the last column keeps its widest item's
    // width.
    for (int c = 0; c + 1 < g.columns; ++c)
        g.widths[size_t(c)] = g.lefts[size_t(c + 1)] - g.lefts[size_t(c)];
    // Sorting by row, then by column, is stable, so several items in one cell keep their page and
    // item order. csvText depends on this order when it walks the cells.
    std::stable_sort(g.cells.begin(), g.cells.end(), [](const Cell& a, const Cell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    return g;
}

// QSaveFile writes to a temporary file and replaces path only in commit(). A failure therefore
// leaves any existing file at path as it was.
bool saveBytes(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return failed(error, cannotWrite(path, f.errorString()));
    f.write(bytes);
    if (!f.commit())
        return failed(error, cannotWrite(path, f.errorString()));
    return true;
}

// For formats built whole in memory: progress is reported once, as page 1 of n, before make runs.
// A cancel at that point produces no file at all.
bool writeAtOnce(const Pages& pages, QByteArray (*make)(const Pages&), const QString& path,
                 QString* error, const ExportOptions& o) {
    if (!step(o, 1, int(pages.size())))
        return failed(error, cancelledText());
    return saveBytes(path, make(pages), error);
}

namespace {

// A literal text inside a spreadsheet's number format.
QString quotedLiteral(const QString& text) {
    // Wraps the text in double quotes after removing any double quotes inside it, so a"b becomes
    // "ab". Empty text gives an empty string rather than a pair of quotes.
    return text.isEmpty()
               ? QString()
               : QLatin1Char('"') + QString(text).remove(QLatin1Char('"')) + QLatin1Char('"');
}

// The spreadsheet's form of a number display format: Format's "%.2n", "%2.2f",
// "%d", "%m" (an amount in euros), "%g", with text around it, or a
// FormatFloat pattern ("#,##0.00"), the same but for its quotes.
QString numberFormat(const QString& format) {
    // Matches a Format specifier with an optional minus, a width, an optional precision and a type
    // letter. Only the first match is used, and the width is matched but ignored.
    static const QRegularExpression spec(QStringLiteral("%-?(\\d*)(?:\\.(\\d+))?([dDnNfFmMeEgG])"));
    const auto m = spec.match(format);
    // When there is no specifier, the format is taken as a FormatFloat pattern. Only its single
    // quotes become double quotes: #,##0.00' kg' becomes #,##0.00" kg".
    if (!m.hasMatch()) {
        QString out = format;
        return out.replace(QLatin1Char('\''), QLatin1Char('"'));
    }
    const QChar kind = m.captured(3).at(0).toLower();
    const int decimals =
        m.captured(2).isEmpty() ? (kind == QLatin1Char('d') ? 0 : 2) : m.captured(2).toInt();
    const QString fraction =
        decimals > 0 ? QLatin1Char('.') + QString(decimals, QLatin1Char('0')) : QString();
    QString code;
    switch (kind.unicode()) {
    case 'd':
        code = QStringLiteral("0");
        break;
    case 'f':
        code = QLatin1Char('0') + fraction;
        break;
    case 'n':
        code = QStringLiteral("#,##0") + fraction;
        break;
    case 'm':
        code = QStringLiteral("#,##0") + fraction + QStringLiteral("\\ \"€\"");
        break;
    // The exponent form always shows two decimals, whatever precision was given. %g and any other
    // letter fall to General.
    case 'e':
        code = QStringLiteral("0.00E+00");
        break;
    default:
        code = QStringLiteral("General");
    }
    // The text before and after the specifier becomes a quoted literal on each side of the number
    // code.
    return quotedLiteral(format.left(m.capturedStart())) + code +
           quotedLiteral(format.mid(m.capturedEnd()));
}

// The spreadsheet's form of a date and time display format: Delphi's n
// (minutes) becomes m, z milliseconds 0, and the letter-only forms
// (ddddd, c, t, tt) are spelt out.
QString dateFormat(const QString& format) {
    // Walks the format left to right. A quoted section, an am/pm marker, or a run of one letter in
    // any case is taken as a single unit.
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // A quote with no closing partner runs to the end of the format.
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            out += quotedLiteral(format.mid(i + 1, stop - i - 1));
            i = stop + 1;
            continue;
        }
        if (format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += QStringLiteral("AM/PM");
            i += 5;
            continue;
        }
        // Counts the run of the same letter. In "dd/mm/yy hh:nn", "nn" is one run of 2 and becomes
        // mm, giving dd/mm/yy hh:mm.
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run).toLower() == c.toLower())
            ++run;
        i += run;
        switch (c.toLower().unicode()) {
        case 'n':
            out += run > 1 ? QStringLiteral("mm") : QStringLiteral("m");
            break;
        case 'z':
            out += QString(run, QLatin1Char('0'));
            break;
        case 'c':
            out += QStringLiteral("dd/mm/yyyy hh:mm:ss");
            break;
        case 't':
            out += run > 1 ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm");
            break;
        // Five d's are the short date form and six or more the long Spanish form; shorter runs
        // stay as they are.
        case 'd':
            out += run == 5   ? QStringLiteral("dd/mm/yyyy")
                   : run >= 6 ? QStringLiteral("dddd, d \"de\" mmmm \"de\" yyyy")
                              : QString(run, QLatin1Char('d'));
            break;
        case 'm':
        case 'y':
        case 'h':
        case 's':
            out += QString(run, c.toLower());
            break;
        default:
            // Separators and any other characters are copied as they stand.
            out += QString(run, c);
        }
    }
    return out;
}

} // namespace

// Starts as a Text cell holding the item's shown text. A number becomes a Number cell unless it is
// shown as a date, in which case it takes the date path below, or shown as one of two texts
// (formatKind 3), in which case it stays text. A number format applies only for formatKind 1 with
// a non-empty format.
SheetValue sheetValue(const DisplayItem& item) {
    SheetValue v;
    v.text = item.text;
    const bool dateShown = item.formatKind == 2;
    switch (item.valueType) {
    case DisplayItem::Integer:
    case DisplayItem::Number:
        if (dateShown)
            break; // a number shown as a date: one below
        if (item.formatKind == 3)
            return v; // shown as one of two texts
        v.type = SheetValue::Number;
        v.number = item.value;
        if (item.formatKind == 1 && !item.format.isEmpty())
            v.format = numberFormat(item.format);
        return v;
    case DisplayItem::Date:
        break;
    case DisplayItem::Boolean:
        // A boolean shown as one of two texts keeps its text. Otherwise the cell is a boolean
        // holding the raw value.
        if (item.formatKind == 3 && !item.format.isEmpty())
            return v;
        v.type = SheetValue::Boolean;
        v.number = item.value;
        return v;
    case DisplayItem::NoValue:
        return v;
    }
    // A date, a time of day (day 0) or both.
    const double day = std::trunc(item.value);
    v.number = item.value;
    v.moment = script::fromDateTimeValue(item.value);
    // When the value converts to no valid moment, the cell falls back to the item's text.
    if (!v.moment.isValid())
        return SheetValue{SheetValue::Text, item.text, 0, {}, {}};
    v.type = day == 0 && item.value >= 0 ? SheetValue::Time
             : item.value == day         ? SheetValue::Date
                                         : SheetValue::DateTime;
    // The item's own format is used only when the item is shown as a date. Otherwise each type
    // gets a fixed day-first format.
    if (dateShown && !item.format.isEmpty())
        v.format = dateFormat(item.format);
    else
        v.format = v.type == SheetValue::Time   ? QStringLiteral("hh:mm:ss")
                   : v.type == SheetValue::Date ? QStringLiteral("dd/mm/yyyy")
                                                : QStringLiteral("dd/mm/yyyy hh:mm:ss");
    return v;
}

// Items with the same bold, italic and underline bits (the low three bits), alignment, size, text
// colour and fill give the same key. formatFor adds the number format to the key and then shares
// one workbook format per key.
QString sheetStyleKey(const DisplayItem& item) {
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(item.fontStyle & 7)
        .arg(item.hAlign)
        .arg(item.fontSize)
        .arg(textColorOf(item).name(), item.fill.isValid() ? item.fill.name() : QString());
}

// Appends marks[k] for each set bit k, skipping null entries. With HTML marks, bits 5 (1 and 4)
// give bold and underline.
QString fontStyleMarks(int bits, const std::array<const char*, 4>& marks) {
    QString out;
    for (size_t k = 0; k < marks.size(); ++k)
        if (bits & (1 << k) && marks[k])
            out += QLatin1String(marks[k]);
    return out;
}

// An invalid colour means black.
QColor textColorOf(const DisplayItem& item) {
    return item.textColor.isValid() ? item.textColor : QColor(Qt::black);
}

// Drops control characters below 0x20 except tab, newline and carriage return, then escapes &, <,
// > and double quotes as HTML entities.
QString xmlText(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (const QChar c : s)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r'))
            out += c;
    return out.toHtmlEscaped();
}

// Encodes one image as a single-frame GIF in memory. Pixels are split into separate red, green and
// blue planes plus an index plane, which is the layout the library's quantizer takes.
bool encodeGif(const QImage& image, QByteArray* out, QString* why) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    const size_t count = size_t(w) * size_t(h);
    std::vector<GifByteType> r(count), g(count), b(count), indexed(count);
    for (int y = 0; y < h; ++y) {
        // Each row is read through its own scanline, since rows can be padded. Pixel (x, y) goes
        // to index y*w + x.
        const uchar* line = rgb.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            r[i] = line[3 * x];
            g[i] = line[3 * x + 1];
            b[i] = line[3 * x + 2];
        }
    }
    GifColorType colors[256] = {};
    // A page of up to 256 colours (the usual case: text on white) keeps them
    // exactly; a richer one is reduced by median cut, each colour of the
    // palette then set to the mean of the pixels it stands for (the cut alone
    // rounds white down to a grey).
    QHash<quint32, int> exact;
    // Gives each distinct colour the next palette index in the order it first appears. The scan
    // stops as soon as a 257th colour turns up, and the quantizer below then rewrites every index.
    for (size_t i = 0; i < count && exact.size() <= 256; ++i) {
        const quint32 key = quint32(r[i]) << 16 | quint32(g[i]) << 8 | b[i];
        auto it = exact.find(key);
        if (it == exact.end()) {
            if (exact.size() < 256)
                colors[exact.size()] = {r[i], g[i], b[i]};
            it = exact.insert(key, int(exact.size()));
        }
        indexed[i] = GifByteType(*it);
    }
    if (exact.size() > 256) {
        int colorCount = 256;
        if (GifQuantizeBuffer(unsigned(w), unsigned(h), &colorCount, r.data(), g.data(), b.data(),
                              indexed.data(), colors) != GIF_OK) {
            *why = QStringLiteral("no se pudieron reducir los colores de la imagen");
            return false;
        }
        // Sums the channels of the pixels mapped to each palette entry and sets the entry to their
        // rounded mean; the +n/2 rounds. For reds of 255, 254 and 255, (764 + 1) / 3 gives 255.
        // Entries no pixel maps to keep the quantizer's colour.
        std::vector<std::array<quint64, 4>> sums(256, {0, 0, 0, 0});
        for (size_t i = 0; i < count; ++i) {
            auto& s = sums[indexed[i]];
            s[0] += r[i];
            s[1] += g[i];
            s[2] += b[i];
            ++s[3];
        }
        for (int c = 0; c < 256; ++c)
            if (const quint64 n = sums[size_t(c)][3])
                colors[c] = {GifByteType((sums[size_t(c)][0] + n / 2) / n),
                             GifByteType((sums[size_t(c)][1] + n / 2) / n),
                             GifByteType((sums[size_t(c)][2] + n / 2) / n)};
    }
    int code = 0;
    // The write callback appends each block to the QByteArray passed as user data, so the whole
    // GIF is built in out.
    GifFileType* gif = EGifOpen(
        out,
        [](GifFileType* f, const GifByteType* data, int size) {
            static_cast<QByteArray*>(f->UserData)
                ->append(reinterpret_cast<const char*>(data), size);
            return size;
        },
        &code);
    if (!gif) {
        *why = QString::fromUtf8(GifErrorString(code));
        return false;
    }
    // The map always has 256 entries and is global: the screen descriptor carries it, and the
    // image descriptor has no local map and no interlacing.
    ColorMapObject* map = GifMakeMapObject(256, colors);
    bool ok = map && EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, indexed.data() + size_t(y) * size_t(w), w) == GIF_OK;
    if (!ok)
        *why = QString::fromUtf8(GifErrorString(gif->Error));
    // The map is freed once the lines are written. A close error is reported only when nothing
    // failed earlier, so the first reason given is the one kept.
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &code) != GIF_OK && ok) {
        *why = QString::fromUtf8(GifErrorString(code));
        ok = false;
    }
    return ok;
}

} // namespace exporting

namespace {

using namespace exporting;

QString oneLine(const QString& s) {
    // CRLF pairs are replaced first, so a pair becomes one space rather than two.
    QString out = s;
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    out.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return out;
}

QString csvField(const QString& s) {
    // A field is quoted only when it holds a semicolon, a double quote or a line break, and inner
    // quotes are then doubled: a"b;c becomes "a""b;c".
    if (!s.contains(QLatin1Char(';')) && !s.contains(QLatin1Char('"')) &&
        !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString htmlEscape(const QString& s) {
    // <br> is inserted after escaping, so the tag itself is not escaped.
    return s.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

QString cssColor(const QColor& c) {
    // Gives #rrggbb; any alpha is dropped.
    return c.name(QColor::HexRgb);
}

// Through Qt's PDF engine, for the documents our own writer leaves to it.
bool paintPdf(const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
    // Paints each page with QPainter into a QPdfWriter at 300 dpi, with no margins and a page size
    // converted from page pixels through kPixelsPerMm. The painter begins only after the first
    // page's size is set; later pages get their size before newPage(). The writer and painter go
    // out of scope before the file is committed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(error, cannotWrite(path, file.errorString()));
    {
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("Qevtrak"));
        pdf.setResolution(300);
        QPainter painter;
        for (int i = 0; i < int(pages.size()); ++i) {
            // On cancel the painter is ended first and the partial file is discarded, so nothing
            // replaces the target.
            if (!step(o, i + 1, int(pages.size()))) {
                if (painter.isActive())
                    painter.end();
                file.cancelWriting();
                return failed(error, cancelledText());
            }
            const PreparedPage& page = pages[size_t(i)];
            const QPageSize size(page.size / kPixelsPerMm, QPageSize::Millimeter);
            pdf.setPageSize(size);
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            if (i == 0) {
                if (!painter.begin(&pdf)) {
                    file.cancelWriting();
                    return failed(error, cannotWrite(path, QStringLiteral("PDF")));
                }
            } else {
                pdf.newPage();
            }
            // Page items are in 96-per-inch pixels; 300 / 96 = 3.125 device dots per pixel.
            paintPage(painter, page, pdf.resolution() / 96.0);
        }
        if (painter.isActive())
            painter.end();
    }
    if (!file.commit())
        return failed(error, cannotWrite(path, file.errorString()));
    return true;
}

} // namespace

// Tries the program's own PDF writer first. Written commits the file, Cancelled discards it and
// reports the cancel, and NotDrawable discards it and falls back to paintPdf. The block scope
// makes sure this QSaveFile on path is gone before paintPdf opens a new one on the same path.
bool exporting::writePdf(const Pages& pages, const QString& path, QString* error,
                         const ExportOptions& o) {
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return failed(error, cannotWrite(path, file.errorString()));
        switch (writePdfDocument(pages, file, o.progress)) {
        case PdfOutcome::Written:
            if (!file.commit())
                return failed(error, cannotWrite(path, file.errorString()));
            return true;
        case PdfOutcome::Cancelled:
            file.cancelWriting();
            return failed(error, cancelledText());
        case PdfOutcome::NotDrawable:
            file.cancelWriting();
            break;
        }
    }
    return paintPdf(pages, path, error, o);
}

bool saveFile(const QString& path, const QByteArray& bytes, QString* error) {
    return saveBytes(path, bytes, error);
}

// Turns a libxlsxwriter error code into a Spanish reason; a code not listed is shown by its
// number.
QString spreadsheetWriterFault(int lxwError) {
    switch (lxwError) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("no hay memoria suficiente para hacer la hoja de cálculo");
    case LXW_ERROR_CREATING_XLSX_FILE:
        return QStringLiteral("no se ha podido crear el archivo de la hoja de cálculo");
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("no se ha podido usar un archivo temporal de la hoja de cálculo");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return QStringLiteral("no se ha podido escribir el archivo comprimido de la hoja de "
                              "cálculo (¿queda espacio en el disco?)");
    default:
        return QStringLiteral("la hoja de cálculo no se ha podido escribir (error %1)")
            .arg(lxwError);
    }
}

// make writes a real file by name into a fresh temporary folder, under the target's own file name.
// Its bytes are then saved with saveBytes, and the folder and its contents are removed when temp
// goes out of scope.
bool saveFileMadeByName(const QString& path, const MakeFileByName& make, QString* error) {
    // The file is made in a folder of its own and its bytes then saved as
    // every export saves its file (same replacing, same mode).
    QTemporaryDir temp;
    if (!temp.isValid())
        return failed(error, cannotWrite(path, temp.errorString()));
    const QString tempName = temp.filePath(QFileInfo(path).fileName());
    QString why;
    if (!make(tempName, &why))
        return failed(error, cannotWrite(path, why));
    QFile written(tempName);
    if (!written.open(QIODevice::ReadOnly))
        return failed(error, cannotWrite(path, written.errorString()));
    return saveBytes(path, written.readAll(), error);
}

namespace {

// The spreadsheet, written by libxlsxwriter to the file of that name.
bool writeXlsxFile(const std::vector<PreparedPage>& pages, const QString& fileName, QString* why,
                   const ExportOptions& o) {
    // The name is passed in the platform's file-name encoding. libxlsxwriter writes the file only
    // at workbook_close, so most write errors appear there.
    lxw_workbook* book = workbook_new(QFile::encodeName(fileName).constData());
    if (!book) {
        *why = spreadsheetWriterFault(LXW_ERROR_CREATING_XLSX_FILE);
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    QHash<QString, lxw_format*> formats;
    // Every cell has its text's size: the sheet's own default is another.
    auto formatFor = [&](const DisplayItem& it, const QString& numberFormat) -> lxw_format* {
        // The cache key is the style key plus the number format. Formats are created by the
        // workbook and belong to it.
        lxw_format*& f = formats[sheetStyleKey(it) + QLatin1Char('|') + numberFormat];
        if (!f) {
            f = workbook_add_format(book);
            format_set_font_size(f, it.fontSize);
            if (it.fontStyle & 1)
                format_set_bold(f);
            if (it.fontStyle & 2)
                format_set_italic(f);
            if (it.fontStyle & 4)
                format_set_underline(f, LXW_UNDERLINE_SINGLE);
            // Only text that is not black sets a font colour.
            if (const QColor c = textColorOf(it); c != QColor(Qt::black))
                format_set_font_color(f, lxw_color_t(c.rgb() & 0xffffff));
            if (it.fill.isValid()) {
                format_set_pattern(f, LXW_PATTERN_SOLID);
                // 0 stands for no colour in the library: black has a code of its own.
                const lxw_color_t fill = it.fill.rgb() & 0xffffff;
                format_set_bg_color(f, fill ? fill : lxw_color_t(LXW_COLOR_BLACK));
            }
            if (it.hAlign == 1)
                format_set_align(f, LXW_ALIGN_RIGHT);
            else if (it.hAlign == 2)
                format_set_align(f, LXW_ALIGN_CENTER);
            if (!numberFormat.isEmpty())
                format_set_num_format(f, numberFormat.toUtf8().constData());
        }
        return f;
    };
    const Grid g = gridOf(pages, o.spreadsheetPageRows);
    for (int c = 0; c < g.columns; ++c) {
        // A column's width is the distance to the next column's left edge, in page pixels divided
        // by 7, and at least 4. The last column uses 100 pixels. Lefts 0 and 70 give 10 for the
        // first column; the last gets about 14.3.
        const double width = c + 1 < g.columns ? g.lefts[size_t(c + 1)] - g.lefts[size_t(c)] : 100;
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::max(4.0, width / 7.0),
                             nullptr);
    }
    for (const Cell& cell : g.cells) {
        const SheetValue v = sheetValue(*cell.item);
        lxw_format* format = formatFor(*cell.item, v.format);
        const auto row = lxw_row_t(cell.row);
        const auto column = lxw_col_t(cell.column);
        // Times, dates and date-times are written as day numbers, and their format makes the sheet
        // show them as dates.
        switch (v.type) {
        case SheetValue::Text:
            worksheet_write_string(sheet, row, column, v.text.toUtf8().constData(), format);
            break;
        case SheetValue::Boolean:
            worksheet_write_boolean(sheet, row, column, v.number != 0, format);
            break;
        default: // numbers, and dates as their day numbers, which the sheet counts alike
            worksheet_write_number(sheet, row, column, v.number, format);
        }
    }
    // Writes the whole workbook to the file. book is not used after this call, whether or not it
    // succeeds.
    const lxw_error e = workbook_close(book);
    if (e != LXW_NO_ERROR) {
        *why = spreadsheetWriterFault(e);
        return false;
    }
    return true;
}

// Progress is reported once. The workbook is then made in a temporary folder, so the target is
// replaced only when the file is complete.
bool exportXlsx(const std::vector<PreparedPage>& pages, const QString& path, QString* error,
                const ExportOptions& o) {
    if (!step(o, 1, int(pages.size())))
        return failed(error, cancelledText());
    return saveFileMadeByName(
        path,
        [&](const QString& fileName, QString* why) {
            return writeXlsxFile(pages, fileName, why, o);
        },
        error);
}

// Writes one file per page under the names from imageFileNames, each page rendered at o.imageDpi.
// GIF goes through encodeGif and other formats through QImageWriter by format name. A failure
// stops at that page, and files already committed for earlier pages stay.
bool writeImages(const std::vector<PreparedPage>& pages, const char* format, const QString& path,
                 QString* error, const ExportOptions& o) {
    const QStringList names = imageFileNames(path, int(pages.size()));
    for (int i = 0; i < int(pages.size()); ++i) {
        if (!step(o, i + 1, int(pages.size())))
            return failed(error, cancelledText());
        QSaveFile file(names[i]);
        if (!file.open(QIODevice::WriteOnly))
            return failed(error, cannotWrite(names[i], file.errorString()));
        const QImage image = renderPage(pages[size_t(i)], o.imageDpi);
        if (qstrcmp(format, "GIF") == 0) {
            QByteArray gif;
            QString why;
            // why is empty when encoding succeeded but the write came out short, so the file's own
            // error is reported.
            if (!encodeGif(image, &gif, &why) || file.write(gif) != gif.size()) {
                file.cancelWriting();
                return failed(error,
                              cannotWrite(names[i], why.isEmpty() ? file.errorString() : why));
            }
        } else {
            QImageWriter writer(&file, format);
            if (!writer.write(image)) {
                file.cancelWriting();
                return failed(error, cannotWrite(names[i], writer.errorString()));
            }
        }
        if (!file.commit())
            return failed(error, cannotWrite(names[i], file.errorString()));
    }
    return true;
}

// The table's writers of images and of texts (in UTF-8).
constexpr char kBmp[] = "BMP", kJpeg[] = "JPEG", kTiff[] = "TIFF", kGif[] = "GIF", kPng[] = "PNG";

// Each instantiation binds one format name and gives a plain function with the writer signature
// the table needs. The name arrays are at namespace scope because a template argument has to point
// at an object with linkage.
template <const char* format>
bool imagesAs(const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
    return writeImages(pages, format, path, error, o);
}

// toText is a template argument, so the lambda captures nothing and converts to the function
// pointer that writeAtOnce takes.
template <QString (*toText)(const Pages&)>
bool textAs(const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
    return writeAtOnce(
        pages, [](const Pages& p) { return toText(p).toUtf8(); }, path, error, o);
}

} // namespace

// A single page, or none, uses path as it is. More pages add _n before the suffix, counting from
// 1: "informe.png" for 3 pages gives informe_1.png, informe_2.png and informe_3.png. A path
// without a suffix gets just _n.
QStringList imageFileNames(const QString& path, int pageCount) {
    if (pageCount <= 1)
        return {path};
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base = path.left(path.size() - suffix.size());
    QStringList out;
    for (int i = 1; i <= pageCount; ++i)
        out << base + QLatin1Char('_') + QString::number(i) + suffix;
    return out;
}

// Writes one line per grid row, with one ;-separated field per column, so empty cells keep the
// columns aligned. Because the cells are sorted by row, k passes once through all of them. Items
// that land in the same cell are joined with a space. Lines end with CRLF.
QString csvText(const std::vector<PreparedPage>& pages) {
    const Grid g = gridOf(pages);
    QString out;
    size_t k = 0;
    for (int r = 0; r < g.rows; ++r) {
        QStringList fields(g.columns);
        for (; k < g.cells.size() && g.cells[k].row == r; ++k) {
            QString& f = fields[g.cells[k].column];
            f += (f.isEmpty() ? QString() : QStringLiteral(" ")) + g.cells[k].item->text;
        }
        for (QString& f : fields)
            f = csvField(f);
        out += fields.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    }
    return out;
}

// Each page's texts are grouped by snapped top into lines, ordered by left edge, and separated
// from the next page by a form feed.
QString plainText(const std::vector<PreparedPage>& pages) {
    // One character per 8 page pixels across (a 10 point fixed font).
    constexpr double charWidth = 8.0;
    QString out;
    for (size_t p = 0; p < pages.size(); ++p) {
        if (p > 0)
            out += QLatin1Char('\f');
        std::map<double, std::vector<const DisplayItem*>> rows;
        for (const DisplayItem& it : pages[p].items)
            if (it.kind == DisplayItem::Text && !it.text.isEmpty())
                rows[snap(it.rect.top())].push_back(&it);
        for (auto& [top, items] : rows) {
            std::stable_sort(items.begin(), items.end(),
                             [](auto* a, auto* b) { return a->rect.left() < b->rect.left(); });
            QString line;
            for (const DisplayItem* it : items) {
                // The column is left / 8, rounded, but at least one past the current end of the
                // line, so texts never overlap. "Cliente" at left 0 followed by a text at left 40
                // gives column max(5, 8) = 8.
                int column = int(std::lround(it->rect.left() / charWidth));
                if (!line.isEmpty())
                    column = std::max(column, int(line.size()) + 1);
                line = line.leftJustified(column, QLatin1Char(' ')) + oneLine(it->text);
            }
            out += line + QStringLiteral("\r\n");
        }
    }
    return out;
}

QString matrixText(const std::vector<PreparedPage>& pages) {
    // 10 characters per inch and 6 lines per inch, in page pixels of 1/96 inch.
    constexpr double charWidth = 9.6, lineHeight = 16;
    QString out;
    for (size_t p = 0; p < pages.size(); ++p) {
        if (p > 0)
            out += QLatin1Char('\f');
        QStringList lines;
        for (const DisplayItem& it : pages[p].items) {
            if (it.kind != DisplayItem::Text || it.text.isEmpty())
                continue;
            const int column = std::max(0, int(std::lround(it.rect.left() / charWidth)));
            const int top = std::max(0, int(std::lround(it.rect.top() / lineHeight)));
            // The width is truncated and the height rounded, each to at least 1. Only as many
            // lines as the height allows are placed, each cut to the width.
            const int width = std::max(1, int(it.rect.width() / charWidth));
            const int height = std::max(1, int(std::lround(it.rect.height() / lineHeight)));
            // The text's lines, wrapped at blanks to the box's width when it wraps.
            QStringList parts;
            for (const QString& paragraph : it.text.split(QLatin1Char('\n'))) {
                QString rest = paragraph.trimmed();
                while (it.wordWrap && rest.size() > width) {
                    // Searches backward from position width, so a blank exactly at the width still
                    // gives a part of full width. With no blank after the start, the text is cut
                    // hard at the width.
                    int cut = int(rest.lastIndexOf(QLatin1Char(' '), width));
                    if (cut <= 0)
                        cut = width;
                    parts << rest.left(cut);
                    rest = rest.mid(cut).trimmed();
                }
                parts << rest;
            }
            for (int i = 0; i < std::min(height, int(parts.size())); ++i) {
                const QString text = parts[i].left(width);
                const int pad = width - int(text.size());
                // Right alignment shifts the text by the whole spare space and centring by half of
                // it, rounded down.
                const int shift = it.hAlign == 1 ? pad : it.hAlign == 2 ? pad / 2 : 0;
                // Missing lines above the target line are added as empty lines.
                while (lines.size() <= top + i)
                    lines << QString();
                QString& line = lines[top + i];
                const int at = column + shift;
                if (line.size() < at + text.size())
                    line = line.leftJustified(at + int(text.size()), QLatin1Char(' '));
                line.replace(at, text.size(), text);
            }
        }
        for (const QString& line : lines)
            out += line + QStringLiteral("\r\n");
    }
    return out;
}

QString htmlText(const std::vector<PreparedPage>& pages) {
    // Each page becomes a relatively positioned div of its size in pixels, and every item is
    // placed absolutely by its rectangle.
    QString out = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Informe</title>\n"
        "<style>body{background:#808080;margin:0;padding:8px}"
        ".page{position:relative;background:#fff;margin:0 auto 8px auto;overflow:hidden}"
        ".page div,.page img,.page svg{position:absolute;box-sizing:border-box}"
        ".page div{padding:1px 2px;overflow:hidden}</style></head><body>\n");
    for (const PreparedPage& p : pages) {
        out += QStringLiteral("<div class=\"page\" style=\"width:%1px;height:%2px\">\n")
                   .arg(p.size.width(), 0, 'f', 1)
                   .arg(p.size.height(), 0, 'f', 1);
        for (const DisplayItem& it : p.items) {
            const QString box = QStringLiteral("left:%1px;top:%2px;width:%3px;height:%4px;")
                                    .arg(it.rect.left(), 0, 'f', 1)
                                    .arg(it.rect.top(), 0, 'f', 1)
                                    .arg(it.rect.width(), 0, 'f', 1)
                                    .arg(it.rect.height(), 0, 'f', 1);
            QString style = box;
            if (it.fill.isValid() && it.kind != DisplayItem::Line)
                style += QStringLiteral("background:") + cssColor(it.fill) + QLatin1Char(';');
            const QString border =
                QStringLiteral("%1px solid %2").arg(it.frameWidth).arg(cssColor(it.frameColor));
            static const char* sides[] = {"left", "right", "top", "bottom"};
            // Frame bits 0 to 3 stand for the left, right, top and bottom sides. Lines take no
            // fill and no border, since they are drawn as SVG.
            if (it.kind != DisplayItem::Line)
                for (int s = 0; s < 4; ++s)
                    if (it.frameSides & (1 << s))
                        style +=
                            QStringLiteral("border-%1:%2;").arg(QLatin1String(sides[s]), border);
            switch (it.kind) {
            case DisplayItem::Text: {
                style += QStringLiteral("font-family:'%1';font-size:%2pt;color:%3;")
                             .arg(it.fontFamily.toHtmlEscaped())
                             .arg(it.fontSize)
                             .arg(cssColor(it.textColor));
                style += fontStyleMarks(it.fontStyle, {"font-weight:bold;", "font-style:italic;",
                                                       "text-decoration:underline;", nullptr});
                static const char* align[] = {"left", "right", "center", "justify"};
                // Only the two low bits of hAlign pick the alignment, so the index stays within
                // the four entries.
                style += QStringLiteral("text-align:%1;").arg(QLatin1String(align[it.hAlign & 3]));
                if (!it.wordWrap)
                    style += QStringLiteral("white-space:nowrap;");
                out +=
                    QStringLiteral("<div style=\"%1\">%2</div>\n").arg(style, htmlEscape(it.text));
                break;
            }
            case DisplayItem::Rect:
            case DisplayItem::Ellipse:
                if (it.kind == DisplayItem::Ellipse)
                    style += QStringLiteral("border-radius:50%;");
                out += QStringLiteral("<div style=\"%1\"></div>\n").arg(style);
                break;
            case DisplayItem::Line: {
                // The SVG sits at the normalized rectangle, and the line's end points are given
                // relative to its corner, so lines drawn right to left or bottom to top keep their
                // direction. A size of at least 1, with overflow visible, keeps horizontal and
                // vertical lines showing.
                const QRectF r = it.rect.normalized();
                out += QStringLiteral(
                           "<svg style=\"left:%1px;top:%2px;overflow:visible\" width=\"%3\" "
                           "height=\"%4\"><line x1=\"%5\" y1=\"%6\" x2=\"%7\" y2=\"%8\" "
                           "stroke=\"%9\" stroke-width=\"%10\"/></svg>\n")
                           .arg(r.left())
                           .arg(r.top())
                           .arg(std::max(1.0, r.width()))
                           .arg(std::max(1.0, r.height()))
                           .arg(it.rect.left() - r.left())
                           .arg(it.rect.top() - r.top())
                           .arg(it.rect.right() - r.left())
                           .arg(it.rect.bottom() - r.top())
                           .arg(cssColor(it.frameColor))
                           .arg(it.frameWidth);
                break;
            }
            case DisplayItem::Picture: {
                // The picture is embedded as a base64 PNG data URL, so the page needs no separate
                // files.
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                it.picture.save(&buffer, "PNG");
                out +=
                    QStringLiteral(
                        "<img style=\"%1object-fit:contain\" src=\"data:image/png;base64,%2\">\n")
                        .arg(style, QString::fromLatin1(png.toBase64()));
                break;
            }
            }
        }
        out += QStringLiteral("</div>\n");
    }
    out += QStringLiteral("</body></html>\n");
    return out;
}

// The table is a function-local static, built once on first use. The same exporters() reference is
// shared by every caller.
const std::vector<Exporter>& exporters() {
    auto row = [](const char* id, const char* name, const char* suffix, const char* filter,
                  ExportWriter write) {
        return Exporter{QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(suffix),
                        QString::fromUtf8(filter), write};
    };
    static const std::vector<Exporter> table = {
        row("pdf", "Documento PDF", "pdf", "Documento PDF (*.pdf)", writePdf),
        row("html", "Página web", "html", "Página web (*.html *.htm)", textAs<htmlText>),
        row("xlsx", "Libro de Excel", "xlsx", "Libro de Excel (*.xlsx)", exportXlsx),
        row("xml", "Hoja de cálculo XML", "xml", "Hoja de cálculo XML 2003 (*.xml)",
            writeXmlSpreadsheet),
        row("rtf", "Documento RTF", "rtf", "Documento RTF (*.rtf)", writeRtf),
        row("bmp", "Imagen BMP", "bmp", "Imagen BMP (*.bmp)", imagesAs<kBmp>),
        row("jpeg", "Imagen JPEG", "jpg", "Imagen JPEG (*.jpg *.jpeg)", imagesAs<kJpeg>),
        row("tiff", "Imagen TIFF", "tif", "Imagen TIFF (*.tif *.tiff)", imagesAs<kTiff>),
        row("gif", "Imagen GIF", "gif", "Imagen GIF (*.gif)", imagesAs<kGif>),
        row("png", "Imagen PNG", "png", "Imagen PNG (*.png)", imagesAs<kPng>),
        row("txt", "Texto sin formato", "txt", "Texto sin formato (*.txt)", textAs<plainText>),
        row("csv", "Valores separados por \";\"", "csv", "Valores separados por \";\" (*.csv)",
            textAs<csvText>),
        // The report as a PDF attached to a new message; path names the attachment.
        row("email", "Correo electrónico", "pdf", "", writeMail),
        row("prn", "Texto para impresora matricial", "prn",
            "Texto para impresora matricial (*.prn *.txt)", textAs<matrixText>),
        row("ods", "Hoja de cálculo OpenDocument", "ods", "Hoja de cálculo OpenDocument (*.ods)",
            writeOds),
        row("odt", "Documento de texto OpenDocument", "odt",
            "Documento de texto OpenDocument (*.odt)", writeOdt),
    };
    return table;
}

// A linear search by exact id, with case taken into account. The pointer refers to the static
// table and stays valid for the life of the program.
const Exporter* findExporter(QStringView id) {
    for (const Exporter& e : exporters())
        if (e.id == id)
            return &e;
    return nullptr;
}

// An id not in the table fails with a message naming it; otherwise the writer's own result is
// returned.
bool exportPages(const std::vector<PreparedPage>& pages, QStringView id, const QString& path,
                 QString* error, const ExportOptions& options) {
    const Exporter* e = findExporter(id);
    if (!e)
        return failed(error, QStringLiteral("No existe la exportación «%1».").arg(id));
    return e->write(pages, path, error, options);
}

} // namespace qev::report
