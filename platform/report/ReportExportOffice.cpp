// The office documents: the XML spreadsheet (Excel 2003's SpreadsheetML),
// OpenDocument spreadsheet and text, and RTF. The spreadsheets hold the grid
// of the text items as one sheet of typed cells; the text documents hold each
// page as a table of the boxes of its texts, a page break between pages.

#include "ReportExportSupport.h"
#include "ReportPdf.h"

#include <QBuffer>
#include <QHash>

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace qev::report::exporting {

namespace {

// Turns page pixels at 96 per inch into centimetres with three decimals and the unit, so 96 pixels
// give "2.540cm" and the 24-pixel narrowest column gives "0.635cm".
QString cm(double pixels) {
    return QString::number(pixels * 2.54 / 96.0, 'f', 3) + QStringLiteral("cm");
}

// Turns page pixels into points with two decimals and no unit, as the XML spreadsheet's ss:Width
// takes them: 96 pixels give "72.00" and 24 pixels give "18.00".
QString points(double pixels) {
    return QString::number(pixels * 72.0 / 96.0, 'f', 2);
}

// The text of the items that fall in one cell, joined by a blank.
struct Joined {
    // The item that opened the cell; its look styles the whole cell, and when it is alone its own
    // value gives the cell's type.
    const DisplayItem* first;
    // The texts of all the cell's items in the order the grid lists them, one blank between each.
    QString text;
};

// The cells of each row in column order, items of one cell joined.
std::vector<std::vector<std::pair<int, Joined>>> rowsOf(const Grid& g) {
    // One list per grid row, so every cell's row must lie in 0 to g.rows - 1; rows no cell falls
    // in stay empty lists, which each writer handles itself.
    std::vector<std::vector<std::pair<int, Joined>>> rows(size_t(g.rows));
    for (const Cell& c : g.cells) {
        auto& row = rows[size_t(c.row)];
        // Items are joined only when they come one after the other in g.cells for the same column,
        // so the rows come out in the grid's cell order: (row 0, column 2, "A") then (row 0,
        // column 2, "B") give one entry, column 2 with "A B".
        if (!row.empty() && row.back().first == c.column)
            row.back().second.text += QLatin1Char(' ') + c.item->text;
        else
            row.push_back({c.column, {c.item, c.item->text}});
    }
    return rows;
}

// A cell's value; a cell holding several items is text.
SheetValue valueOf(const Joined& j) {
    // A joined text that differs from its first item's text means a second item was added, even
    // one of empty text ("A" becomes "A "); such a cell is plain text with no format.
    if (j.text != j.first->text) {
        SheetValue v;
        v.text = j.text;
        return v;
    }
    // A lone item keeps the type and number format sheetValue gives it.
    return sheetValue(*j.first);
}

// The moment as ISO 8601 text, a date without its time.
QString isoMoment(const SheetValue& v) {
    // A Date gives only "yyyy-MM-dd"; every other type gives the date and time to the second, with
    // no fraction and no time zone.
    return v.type == SheetValue::Date ? v.moment.date().toString(Qt::ISODate)
                                      : v.moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Seventeen significant digits in 'g' form carry a double exactly through the text, so 0.1 is
// written as 0.10000000000000001 and reads back as the same number.
QString number(double n) {
    return QString::number(n, 'g', 17);
}

// Styles numbered in the order first asked for, by what sets them apart.
class StyleNames {
public:
    // The prefix starts every name this object hands out.
    explicit StyleNames(QString prefix) : prefix_(std::move(prefix)) {}
    // The name for the key; new: true when the key was not seen before.
    QString name(const QString& key, bool* isNew = nullptr) {
        auto it = names_.find(key);
        if (isNew)
            *isNew = it == names_.end();
        // The number is the count of keys before this one plus one: the first key gets prefix +
        // "1", the second prefix + "2", and asking again for a key returns the name it already
        // has.
        if (it == names_.end())
            it = names_.insert(key, prefix_ + QString::number(names_.size() + 1));
        return *it;
    }

private:
    QString prefix_;
    // Key to name; this only grows, so a name once given never changes.
    QHash<QString, QString> names_;
};

// ---- XML spreadsheet

template <bool pageRows>
QByteArray xmlSpreadsheet(const Pages& pages) {
    // Both the column widths and the cells come from this one grid, built with the pageRows the
    // template was instantiated with.
    const Grid g = gridOf(pages, pageRows);
    StyleNames styles(QStringLiteral("s"));
    // Styles and body are gathered apart because the Styles element has to come before the
    // Worksheet in the file, while a style is only known once a cell asks for it.
    QString styleText, body;
    // The number format is Excel's own code, which this format takes as it is.
    auto styleFor = [&](const DisplayItem& it, const QString& format) -> QString {
        // A style is keyed by the item's look and the number format together, so one look with two
        // formats yields two styles.
        const QString key = sheetStyleKey(it) + QLatin1Char('/') + format;
        // An item of default look with no format gets no style, and its cell falls back on the
        // Default style written in the header.
        if (key == sheetStyleKey(DisplayItem()) + QLatin1Char('/'))
            return QString();
        // Only a key not seen before writes its Style element; every later cell of that key reuses
        // the name.
        bool isNew = false;
        const QString name = styles.name(key, &isNew);
        if (isNew) {
            styleText += QStringLiteral("<Style ss:ID=\"%1\">").arg(name);
            // hAlign 1 is right and 2 centre; every other value writes no Alignment and keeps the
            // reader's default.
            if (it.hAlign == 1 || it.hAlign == 2)
                styleText +=
                    QStringLiteral("<Alignment ss:Horizontal=\"%1\"/>")
                        .arg(it.hAlign == 1 ? QStringLiteral("Right") : QStringLiteral("Center"));
            styleText += QStringLiteral("<Font ss:Size=\"%1\"").arg(it.fontSize);
            // Bold, italic and underline have marks here; the fourth mark is null, so that style
            // bit writes nothing in this format.
            styleText += fontStyleMarks(it.fontStyle, {" ss:Bold=\"1\"", " ss:Italic=\"1\"",
                                                       " ss:Underline=\"Single\"", nullptr});
            // Black, the Default font's colour, is left out; any other colour goes as upper-case
            // "#RRGGBB".
            if (const QColor c = textColorOf(it); c != QColor(Qt::black))
                styleText += QStringLiteral(" ss:Color=\"%1\"").arg(c.name().toUpper());
            styleText += QStringLiteral("/>");
            if (it.fill.isValid())
                styleText += QStringLiteral("<Interior ss:Color=\"%1\" ss:Pattern=\"Solid\"/>")
                                 .arg(it.fill.name().toUpper());
            // The format is escaped for XML, since codes like "\"€\"" hold quotes.
            if (!format.isEmpty())
                styleText +=
                    QStringLiteral("<NumberFormat ss:Format=\"%1\"/>").arg(xmlText(format));
            styleText += QStringLiteral("</Style>\n");
        }
        return name;
    };
    // One Column per grid column, numbered from 1, none narrower than 24 pixels, so an empty grid
    // column stays visible.
    for (int c = 0; c < g.columns; ++c)
        body += QStringLiteral("<Column ss:Index=\"%1\" ss:Width=\"%2\"/>\n")
                    .arg(c + 1)
                    .arg(points(std::max(g.widths[size_t(c)], 24.0)));
    const auto rows = rowsOf(g);
    for (size_t r = 0; r < rows.size(); ++r) {
        // Empty rows are skipped and the ss:Index of the next row keeps its place: rows 0 and 2
        // filled are written as Index 1 and 3.
        if (rows[r].empty())
            continue;
        body += QStringLiteral("<Row ss:Index=\"%1\">").arg(r + 1);
        for (const auto& [column, joined] : rows[r]) {
            const SheetValue v = valueOf(joined);
            // Every number names its format: a number cell without one takes,
            // in some readers, the format of the date before it in the row.
            const QString style =
                styleFor(*joined.first, v.type == SheetValue::Number && v.format.isEmpty()
                                            ? QStringLiteral("General")
                                            : v.format);
            // The cell's ss:Index keeps its column, so empty cells before it need no elements of
            // their own.
            body += QStringLiteral("<Cell ss:Index=\"%1\"").arg(column + 1);
            if (!style.isEmpty())
                body += QStringLiteral(" ss:StyleID=\"%1\"").arg(style);
            body += QLatin1Char('>');
            // Text and Number cells are escaped or written as doubles; Boolean gives 1 for any
            // non-zero value and 0 otherwise.
            switch (v.type) {
            case SheetValue::Text:
                body += QStringLiteral("<Data ss:Type=\"String\">%1</Data>").arg(xmlText(v.text));
                break;
            case SheetValue::Number:
                body += QStringLiteral("<Data ss:Type=\"Number\">%1</Data>").arg(number(v.number));
                break;
            case SheetValue::Boolean:
                body += QStringLiteral("<Data ss:Type=\"Boolean\">%1</Data>")
                            .arg(v.number != 0 ? 1 : 0);
                break;
            // Date, DateTime and Time all arrive here; a Date is written with its time, whatever
            // it is, and a Time on 1899-12-31, so 14:05 goes as "1899-12-31T14:05:00.000".
            default:
                // A time of day on Excel's day 0, as Excel writes it.
                body += QStringLiteral("<Data ss:Type=\"DateTime\">%1.000</Data>")
                            .arg(v.type == SheetValue::Time
                                     ? QStringLiteral("1899-12-31T") +
                                           v.moment.time().toString(QStringLiteral("HH:mm:ss"))
                                     : v.moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
            }
            body += QStringLiteral("</Cell>");
        }
        body += QStringLiteral("</Row>\n");
    }
    const QString out =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<?mso-application progid=\"Excel.Sheet\"?>\n"
            "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
            "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
            "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
            "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\" "
            "xmlns:html=\"http://www.w3.org/TR/REC-html40\">\n"
            "<Styles>\n<Style ss:ID=\"Default\" ss:Name=\"Normal\"><Font ss:Size=\"10\"/>"
            "</Style>\n") +
        styleText + QStringLiteral("</Styles>\n<Worksheet ss:Name=\"Informe\">\n<Table>\n") + body +
        QStringLiteral("</Table>\n</Worksheet>\n</Workbook>\n");
    // UTF-8, as the XML declaration at the head of the text says.
    return out.toUtf8();
}

// ---- OpenDocument

const char* const kOdfNamespaces =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "office:version=\"1.2\"";

// The XML declaration and the opening tag of the root element with every namespace used in these
// documents; each caller writes the closing tag itself.
QString odfHead(const char* root) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:%1 %2>\n")
        .arg(QLatin1String(root), QLatin1String(kOdfNamespaces));
}

// The package of an OpenDocument: its content, styles and the files it
// names (pictures: "Pictures/imagen1.png" and its PNG bytes).
QByteArray odfPackage(const char* mediaType, const QString& content, const QString& styles,
                      const std::vector<std::pair<QString, QByteArray>>& files = {}) {
    // Every extra file is listed as image/png, so only PNG pictures may be passed in files.
    QString entries;
    for (const auto& [name, bytes] : files)
        entries += QStringLiteral("<manifest:file-entry manifest:full-path=\"%1\" "
                                  "manifest:media-type=\"image/png\"/>\n")
                       .arg(xmlText(name));
    const QString manifest =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<manifest:manifest "
                       "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                       "manifest:version=\"1.2\">\n"
                       "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
                       "manifest:media-type=\"%1\"/>\n"
                       "<manifest:file-entry manifest:full-path=\"content.xml\" "
                       "manifest:media-type=\"text/xml\"/>\n"
                       "<manifest:file-entry manifest:full-path=\"styles.xml\" "
                       "manifest:media-type=\"text/xml\"/>\n%2"
                       "</manifest:manifest>\n")
            .arg(QLatin1String(mediaType), entries);
    // The mimetype entry has to be first: zipArchive stores its first entry uncompressed and
    // deflates the rest, which is how OpenDocument wants the mimetype.
    std::vector<std::pair<QString, QByteArray>> zip{
        {QStringLiteral("mimetype"), QByteArray(mediaType)},
        {QStringLiteral("content.xml"), content.toUtf8()},
        {QStringLiteral("styles.xml"), styles.toUtf8()}};
    zip.insert(zip.end(), files.begin(), files.end());
    // The manifest goes last, after the content, the styles and the pictures it names.
    zip.push_back({QStringLiteral("META-INF/manifest.xml"), manifest.toUtf8()});
    return zipArchive(zip);
}

// Text properties of an item: font, size, weight, slant, underline, colour;
// kerned: its pairs of letters kerned by the font, as the pages draw them.
QString odfTextProperties(const DisplayItem& it, bool kerned = false) {
    // The font size is taken as points as it stands, with no conversion from pixels.
    QString p = QStringLiteral("<style:text-properties fo:font-size=\"%1pt\"").arg(it.fontSize);
    if (kerned)
        p += QStringLiteral(" style:letter-kerning=\"true\"");
    // The family goes in as given, both as the style's font name and, quoted, as its font family.
    if (!it.fontFamily.isEmpty())
        p += QStringLiteral(" style:font-name=\"%1\" fo:font-family=\"'%1'\"")
                 .arg(xmlText(it.fontFamily));
    // fontStyle bit 1 is bold, 2 italic and 4 underline; other bits write nothing here.
    if (it.fontStyle & 1)
        p += QStringLiteral(" fo:font-weight=\"bold\"");
    if (it.fontStyle & 2)
        p += QStringLiteral(" fo:font-style=\"italic\"");
    if (it.fontStyle & 4)
        p += QStringLiteral(" style:text-underline-style=\"solid\" "
                            "style:text-underline-width=\"auto\" "
                            "style:text-underline-color=\"font-color\"");
    // An invalid or black colour writes no fo:color, which leaves the reader's default text
    // colour.
    if (it.textColor.isValid() && it.textColor != QColor(Qt::black))
        p += QStringLiteral(" fo:color=\"%1\"").arg(it.textColor.name());
    return p + QStringLiteral("/>");
}

QString odfAlign(const DisplayItem& it) {
    // The mask keeps the index in the table: hAlign 0 start, 1 end, 2 center, 3 justify, and any
    // higher bits are ignored.
    static const char* align[] = {"start", "end", "center", "justify"};
    return QStringLiteral("<style:paragraph-properties fo:text-align=\"%1\"/>")
        .arg(QLatin1String(align[it.hAlign & 3]));
}

// Lines of a text as paragraph content.
QString odfLines(const QString& s) {
    // The text is escaped before the newlines are replaced, so the line-break tags themselves are
    // not escaped.
    return xmlText(s).replace(QLatin1Char('\n'), QStringLiteral("<text:line-break/>"));
}

QString odfPageLayout(const Pages& pages) {
    // With no pages the size is 794 × 1123 pixels, which is 21.008cm × 29.713cm; otherwise the
    // first page sets the size for all, and zero margins let page pixels land where the pages put
    // them.
    const QSizeF size = pages.empty() ? QSizeF(794, 1123) : pages.front().size;
    return QStringLiteral("<office:automatic-styles><style:page-layout style:name=\"pm1\">"
                          "<style:page-layout-properties fo:page-width=\"%1\" "
                          "fo:page-height=\"%2\" fo:margin-top=\"0cm\" fo:margin-bottom=\"0cm\" "
                          "fo:margin-left=\"0cm\" fo:margin-right=\"0cm\"/></style:page-layout>"
                          "</office:automatic-styles>\n<office:master-styles>"
                          "<style:master-page style:name=\"Standard\" "
                          "style:page-layout-name=\"pm1\"/></office:master-styles>\n")
        .arg(cm(size.width()), cm(size.height()));
}

// An OpenDocument data style named `name` from the spreadsheet number format
// of the value ("#,##0.00\\ \"€\"", "dd/mm/yyyy hh:mm"): each code as its
// element, anything else as text.
QString odsDataStyle(const QString& name, const SheetValue& v) {
    // The number format string of the value; an empty one yields a style holding no elements.
    const QString& f = v.format;
    // parts holds the finished elements; pending holds literal text not yet written, so
    // neighbouring literals become one number:text.
    QString parts, pending;
    auto text = [&](const QString& t) { pending += t; };
    auto flush = [&] {
        if (!pending.isEmpty())
            parts += QStringLiteral("<number:text>%1</number:text>").arg(xmlText(pending));
        pending.clear();
    };
    // Each element first flushes the pending text, keeping literals and codes in the order of the
    // format.
    auto element = [&](const QString& e) {
        flush();
        parts += e;
    };
    if (v.type == SheetValue::Number) {
        // Text around one number: its grouping, decimals and exponent.
        bool numberDone = false;
        for (qsizetype i = 0; i < f.size();) {
            const QChar c = f.at(i);
            // A quoted literal runs to the next quote; an unmatched quote takes the rest of the
            // format as text.
            if (c == QLatin1Char('"')) {
                const qsizetype end = f.indexOf(QLatin1Char('"'), i + 1);
                text(f.mid(i + 1, (end < 0 ? f.size() : end) - i - 1));
                i = end < 0 ? f.size() : end + 1;
            } else if (c == QLatin1Char('\\') && i + 1 < f.size()) {
                text(f.at(i + 1));
                i += 2;
            } else if (!numberDone && QStringLiteral("#0,.").contains(c)) {
                qsizetype j = i;
                while (j < f.size() && QStringLiteral("#0,.E+-").contains(f.at(j)))
                    ++j;
                const QString code = f.mid(i, j - i);
                const qsizetype point = code.indexOf(QLatin1Char('.'));
                const qsizetype exponent = code.indexOf(QLatin1Char('E'));
                // The fraction lies between the point and any exponent: for "0.00E+00" point is 1,
                // exponent 4 and the fraction "00", so 2 decimal places, 1 integer digit and a
                // scientific number.
                const QString fraction =
                    point < 0 ? QString()
                              : code.mid(point + 1, exponent < 0 ? -1 : exponent - point - 1);
                // Only zeros count as fixed places; '#' digits in the fraction or the integer part
                // add none.
                const int decimals = int(fraction.count(QLatin1Char('0')));
                const QString integer = code.left(point >= 0      ? point
                                                  : exponent >= 0 ? exponent
                                                                  : code.size());
                // At least one integer digit, so a format such as ".00" still shows "0.50" and not
                // ".50".
                const int digits = std::max(1, int(integer.count(QLatin1Char('0'))));
                element(
                    exponent >= 0
                        ? QStringLiteral("<number:scientific-number number:decimal-places=\"%1\" "
                                         "number:min-integer-digits=\"%2\" "
                                         "number:min-exponent-digits=\"2\"/>")
                              .arg(decimals)
                              .arg(digits)
                        : QStringLiteral("<number:number number:decimal-places=\"%1\" "
                                         "number:min-integer-digits=\"%2\"%3/>")
                              .arg(decimals)
                              .arg(digits)
                              .arg(integer.contains(QLatin1Char(','))
                                       ? QStringLiteral(" number:grouping=\"true\"")
                                       : QString()));
                // Once the number is written, any later digit codes fall to the literal branch
                // below.
                numberDone = true;
                i = j;
            } else if (f.mid(i, 7) == QLatin1String("General")) {
                element(QStringLiteral("<number:number number:min-integer-digits=\"1\"/>"));
                numberDone = true;
                i += 7;
            } else {
                // Every other character, '%' too, is literal text in the style.
                text(c);
                ++i;
            }
        }
        flush();
        return QStringLiteral("<number:number-style style:name=\"%1\">%2</number:number-style>")
            .arg(name, parts);
    }
    // Dates and times: d, m, y, h, s runs; m next to h or s is minutes.
    bool afterHour = false;
    // Date and time codes: quoted text and AM/PM first, then each run of one letter, compared
    // without case, is one element.
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f.at(i).toLower();
        if (f.at(i) == QLatin1Char('"')) {
            const qsizetype end = f.indexOf(QLatin1Char('"'), i + 1);
            text(f.mid(i + 1, (end < 0 ? f.size() : end) - i - 1));
            i = end < 0 ? f.size() : end + 1;
            continue;
        }
        // "AM/PM" in any case takes five characters and gives the 12-hour marker.
        if (f.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            element(QStringLiteral("<number:am-pm/>"));
            i += 5;
            continue;
        }
        // Tracing "dd/mm/yyyy hh:mm": "dd" is a long day, "mm" followed by "/" and not after an
        // hour is a long month, "yyyy" a long year, "hh" long hours, and the last "mm", after an
        // hour, long minutes.
        qsizetype run = 1;
        while (i + run < f.size() && f.at(i + run).toLower() == c)
            ++run;
        const QString style = run > 1 ? QStringLiteral(" number:style=\"long\"") : QString();
        // An m is minutes when it follows an hour or is itself followed by ':', so "mm:ss" reads
        // as minutes and "hh/mm" as hours then month.
        const bool minutes =
            c == QLatin1Char('m') && (afterHour || f.mid(i + run).startsWith(QLatin1Char(':')));
        // One or two d's are the day, three the short weekday name and four or more the long one.
        if (c == QLatin1Char('d'))
            element(run >= 3
                        ? QStringLiteral("<number:day-of-week%1/>")
                              .arg(run > 3 ? QStringLiteral(" number:style=\"long\"") : QString())
                        : QStringLiteral("<number:day%1/>").arg(style));
        else if (minutes)
            element(QStringLiteral("<number:minutes%1/>").arg(style));
        else if (c == QLatin1Char('m'))
            element(run >= 3
                        ? QStringLiteral("<number:month number:textual=\"true\"%1/>")
                              .arg(run > 3 ? QStringLiteral(" number:style=\"long\"") : QString())
                        : QStringLiteral("<number:month%1/>").arg(style));
        else if (c == QLatin1Char('y'))
            element(QStringLiteral("<number:year%1/>")
                        .arg(run > 2 ? QStringLiteral(" number:style=\"long\"") : QString()));
        else if (c == QLatin1Char('h'))
            element(QStringLiteral("<number:hours%1/>").arg(style));
        else if (c == QLatin1Char('s'))
            element(QStringLiteral("<number:seconds%1/>").arg(style));
        else
            text(f.mid(i, run));
        // A ':' or a blank leaves afterHour as it is; an hour sets it, minutes after an hour keep
        // it, and anything else clears it, so seconds end the hour's reach.
        if (c != QLatin1Char(':') && c != QLatin1Char(' '))
            afterHour = c == QLatin1Char('h') || (afterHour && minutes);
        i += run;
    }
    flush();
    // Only a Time gives a time style; Date, DateTime and all else give a date style, which holds
    // the time codes too.
    const char* kind = v.type == SheetValue::Time ? "time-style" : "date-style";
    return QStringLiteral("<number:%1 style:name=\"%2\">%3</number:%1>")
        .arg(QLatin1String(kind), name, parts);
}

// pageRows picks which grid gridOf builds; writeOds chooses the instance from the export options.
template <bool pageRows>
QByteArray ods(const Pages& pages) {
    const Grid g = gridOf(pages, pageRows);
    // styles gathers column, data and cell styles for the automatic styles; columns holds the
    // column elements written before the rows.
    QString styles, columns, body;
    // A column style per column, named co1, co2 and so on, none narrower than 24 pixels.
    for (int c = 0; c < g.columns; ++c) {
        styles += QStringLiteral("<style:style style:name=\"co%1\" style:family=\"table-column\">"
                                 "<style:table-column-properties style:column-width=\"%2\"/>"
                                 "</style:style>\n")
                      .arg(c + 1)
                      .arg(cm(std::max(g.widths[size_t(c)], 24.0)));
        columns += QStringLiteral("<table:table-column table:style-name=\"co%1\"/>").arg(c + 1);
    }
    StyleNames dataNames(QStringLiteral("N")), names(QStringLiteral("ce"));
    auto styleFor = [&](const DisplayItem& it, const SheetValue& v) {
        QString data;
        // Only a value with a format gets a data style; its key starts with the type, so one
        // format used for a number and for a date makes two data styles of different kinds.
        if (!v.format.isEmpty()) {
            bool isNew = false;
            data = dataNames.name(QString::number(v.type) + QLatin1Char('/') + v.format, &isNew);
            if (isNew)
                styles += odsDataStyle(data, v) + QLatin1Char('\n');
        }
        // The cell style's key joins the look with the data style name, so cells share a style
        // only when both match; every cell gets a name, even of default look.
        const QString key = sheetStyleKey(it) + QLatin1Char('/') + data;
        bool isNew = false;
        const QString name = names.name(key, &isNew);
        if (isNew) {
            styles += QStringLiteral("<style:style style:name=\"%1\" style:family=\"table-cell\"")
                          .arg(name);
            if (!data.isEmpty())
                styles += QStringLiteral(" style:data-style-name=\"%1\"").arg(data);
            styles += QLatin1Char('>');
            if (it.fill.isValid())
                styles +=
                    QStringLiteral("<style:table-cell-properties fo:background-color=\"%1\"/>")
                        .arg(it.fill.name());
            // Only right and centre are written; left, the default, and justify are left out.
            if (it.hAlign == 1 || it.hAlign == 2)
                styles += odfAlign(it);
            styles += odfTextProperties(it) + QStringLiteral("</style:style>\n");
        }
        return name;
    };
    // None for zero or fewer, a plain cell for one, and one repeated cell for more.
    auto emptyCells = [](int n) {
        return n <= 0   ? QString()
               : n == 1 ? QStringLiteral("<table:table-cell/>")
                        : QStringLiteral("<table:table-cell table:number-columns-repeated=\"%1\"/>")
                              .arg(n);
    };
    // Every grid row is written, empty ones too, since these rows carry no index and keep their
    // place only by their order.
    for (const auto& row : rowsOf(g)) {
        body += QStringLiteral("<table:table-row>");
        int next = 0;
        for (const auto& [column, joined] : row) {
            // next is one past the last column written, so the empty cells fill the gap before
            // this one: cells at columns 0 and 3 put two empty cells between them.
            body += emptyCells(column - next);
            next = column + 1;
            const SheetValue v = valueOf(joined);
            body += QStringLiteral("<table:table-cell table:style-name=\"%1\" ")
                        .arg(styleFor(*joined.first, v));
            switch (v.type) {
            case SheetValue::Text:
                body += QStringLiteral("office:value-type=\"string\"");
                break;
            case SheetValue::Number:
                body += QStringLiteral("office:value-type=\"float\" office:value=\"%1\"")
                            .arg(number(v.number));
                break;
            case SheetValue::Boolean:
                body += QStringLiteral("office:value-type=\"boolean\" office:boolean-value=\"%1\"")
                            .arg(v.number != 0 ? QStringLiteral("true") : QStringLiteral("false"));
                break;
            case SheetValue::Time:
                // A time of day goes as a duration: 14:05:09 is "PT14H05M09S".
                body += QStringLiteral("office:value-type=\"time\" office:time-value=\"%1\"")
                            .arg(v.moment.time().toString(QStringLiteral("'PT'HH'H'mm'M'ss'S'")));
                break;
            default:
                body += QStringLiteral("office:value-type=\"date\" office:date-value=\"%1\"")
                            .arg(isoMoment(v));
            }
            // The paragraph shows the cell's joined text as the report has it, whatever the typed
            // value says.
            body += QStringLiteral("><text:p>%1</text:p></table:table-cell>")
                        .arg(odfLines(joined.text));
        }
        // A row of no cells gets one repeated empty cell over every column, at least one, so the
        // row element is never empty.
        if (next == 0)
            body += emptyCells(std::max(1, g.columns));
        body += QStringLiteral("</table:table-row>\n");
    }
    const QString content =
        odfHead("document-content") + QStringLiteral("<office:automatic-styles>\n") + styles +
        QStringLiteral("</office:automatic-styles>\n<office:body><office:spreadsheet>\n"
                       "<table:table table:name=\"Informe\">") +
        columns + QLatin1Char('\n') + body +
        QStringLiteral("</table:table>\n</office:spreadsheet></office:body>\n"
                       "</office:document-content>\n");
    // The styles document holds only the page layout, shared by every page.
    const QString styleDoc = odfHead("document-styles") + odfPageLayout(pages) +
                             QStringLiteral("</office:document-styles>\n");
    return odfPackage("application/vnd.oasis.opendocument.spreadsheet", content, styleDoc);
}

// Where a page's table has its column or row boundaries: at the edges given,
// edges less than a pixel apart taken as one (the first of them).
std::vector<double> boundaries(std::vector<double> edges) {
    // An edge is kept only if it lies at least a pixel past the last one kept, not the one before
    // it: {10, 10.4, 10.9, 12} gives {10, 12}.
    std::sort(edges.begin(), edges.end());
    std::vector<double> out;
    for (const double e : edges)
        if (out.empty() || e - out.back() >= 1)
            out.push_back(e);
    return out;
}

// The boundary an edge falls on.
int boundaryOf(const std::vector<double>& b, double edge) {
    // The index of the last boundary at or before the edge, and 0 for an edge before the first:
    // with {10, 12, 30}, 10.9 falls on 0 and 30 on 2.
    return std::max(0, int(std::upper_bound(b.begin(), b.end(), edge) - b.begin()) - 1);
}

// A page of a text document as a table: a column boundary at the left and the
// right of every text's box, a row boundary at its top and its bottom, and each
// box spanning the cells between its own edges; cells no box covers stay
// empty. Rows have their heights exactly and a box holds the lines the PDF
// shows of its text, so nothing pushes the rest of the page down or onto
// another page.
struct PageTable {
    struct Box {
        // The box's top-left cell and how many rows and columns it spans, each at least one.
        int row, column, rows, columns;
        const DisplayItem* item;
        QString text; // the lines shown, separated by line breaks
    };
    std::vector<double> xs, ys; // boundaries of the columns and of the rows, page pixels
    std::vector<Box> boxes;     // in the page's order of its texts
    // Of every row and column: the box spanning it, -1 for none.
    std::vector<std::vector<int>> owner;
    // n boundaries make n - 1 cells between them, and no boundaries make none.
    int rows() const { return std::max(0, int(ys.size()) - 1); }
    int columns() const { return std::max(0, int(xs.size()) - 1); }
};

PageTable pageTable(const PreparedPage& page, PdfTextLines& shown) {
    PageTable t;
    // Only texts with something to show, whether text, a fill or a drawn frame, get a box and
    // edges; the rest leave no boundary.
    std::vector<const DisplayItem*> texts;
    std::vector<double> xs, ys;
    // The table stays on its page: a box past the page's edge ends at it.
    const double right = page.size.width(), bottom = std::max(1.0, page.size.height() - 1);
    for (const DisplayItem& it : page.items)
        if (it.kind == DisplayItem::Text &&
            (!it.text.isEmpty() || it.fill.isValid() || (it.frameSides && it.frameWidth > 0))) {
            // Normalised so a box of negative width or height still gives its left, right, top and
            // bottom.
            const QRectF r = it.rect.normalized();
            texts.push_back(&it);
            xs.insert(xs.end(),
                      {std::clamp(r.left(), 0.0, right), std::clamp(r.right(), 0.0, right)});
            ys.insert(ys.end(),
                      {std::clamp(r.top(), 0.0, bottom), std::clamp(r.bottom(), 0.0, bottom)});
        }
    t.xs = boundaries(std::move(xs));
    t.ys = boundaries(std::move(ys));
    // Every cell starts with no owner; boxes then claim cells in the page's order.
    t.owner.assign(size_t(t.rows()), std::vector<int>(size_t(t.columns()), -1));
    for (const DisplayItem* it : texts) {
        const QRectF r = it->rect.normalized();
        // The first cell from the left and top edges, the last from the right and bottom edges
        // minus one: with xs {0, 50, 100}, a box from 0 to 100 spans columns 0 and 1.
        const int column = boundaryOf(t.xs, std::clamp(r.left(), 0.0, right));
        const int row = boundaryOf(t.ys, std::clamp(r.top(), 0.0, bottom));
        const int last = boundaryOf(t.xs, std::clamp(r.right(), 0.0, right)) - 1;
        const int down = boundaryOf(t.ys, std::clamp(r.bottom(), 0.0, bottom)) - 1;
        if (last < column || down < row)
            continue; // a box of no width or height shows nothing
        // shown is shared by all the pages of one document, so the lines come from the same
        // PdfTextLines for every box.
        const QString text = shown.of(*it).join(QLatin1Char('\n'));
        auto& origin = t.owner[size_t(row)][size_t(column)];
        // The later box gives up its own look, frame and fill, and only its text is kept, after a
        // blank.
        if (origin >= 0) {
            // A box that starts inside another: its text goes with that box's.
            QString& other = t.boxes[size_t(origin)].text;
            if (!text.isEmpty())
                other += (other.isEmpty() ? QString() : QStringLiteral(" ")) + text;
            continue;
        }
        // A box over part of another takes the cells left to it.
        auto free = [&](int i, int c) { return t.owner[size_t(i)][size_t(c)] < 0; };
        // The box grows right over free cells up to its own last column, stopping at the first
        // taken one: when an earlier box holds column 1 of this row, a box meant for columns 0 and
        // 1 keeps column 0 only.
        int end = column;
        while (end < last && free(row, end + 1))
            ++end;
        // It then grows down one row at a time while every cell of its width in the next row is
        // free, so earlier boxes always keep their cells.
        int below = row;
        for (; below < down; ++below) {
            bool open = true;
            for (int c = column; c <= end && open; ++c)
                open = free(below + 1, c);
            if (!open)
                break;
        }
        const int k = int(t.boxes.size());
        t.boxes.push_back({row, column, below - row + 1, end - column + 1, it, text});
        // All the cells the box spans point to it, which the writers use to place covered and
        // merged cells.
        for (int i = row; i <= below; ++i)
            for (int c = column; c <= end; ++c)
                t.owner[size_t(i)][size_t(c)] = k;
    }
    return t;
}

// The room a text's cell leaves inside at its left and its right (page
// pixels): the 2 pixels the page leaves on the side the text keeps to, none on
// the other (a centred text: none either side), so that a line the page fits
// in its box still fits where a word processor measures it a little wider.
std::pair<double, double> cellRoom(const DisplayItem& it) {
    // hAlign 1 (right) keeps 2 pixels on the right, 2 (centre) none, and every other value 2
    // pixels on the left, which is 0.053cm or 30 twips.
    return it.hAlign == 1   ? std::pair(0.0, 2.0)
           : it.hAlign == 2 ? std::pair(0.0, 0.0)
                            : std::pair(2.0, 0.0);
}

// The drawings of a page (pictures, lines, rectangles, ellipses), which the
// text documents place on the page over the table of its texts.
std::vector<const DisplayItem*> drawingsOf(const PreparedPage& page) {
    // Pictures with an image, every line, and rectangles or ellipses with a fill or a frame width;
    // texts never, since they go in the table.
    std::vector<const DisplayItem*> out;
    for (const DisplayItem& it : page.items)
        if ((it.kind == DisplayItem::Picture && !it.picture.isNull()) ||
            it.kind == DisplayItem::Line ||
            ((it.kind == DisplayItem::Rect || it.kind == DisplayItem::Ellipse) &&
             (it.fill.isValid() || it.frameWidth > 0)))
            out.push_back(&it);
    return out;
}

QByteArray pngOf(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded as PNG into memory; its bytes both fill the OpenDocument picture files
    // and are hex-encoded for RTF.
    image.save(&buffer, "PNG");
    return png;
}

QString frameColor(const DisplayItem& it) {
    // A frame of no valid colour is drawn black, given as "#rrggbb".
    return (it.frameColor.isValid() ? it.frameColor : QColor(Qt::black)).name();
}

QByteArray odt(const Pages& pages) {
    // One PdfTextLines for the whole document, handed to the table of every page.
    PdfTextLines shown;
    QString styles, body, drawings;
    // Each kind of style has its own prefix, so names of different families never collide.
    StyleNames names(QStringLiteral("P")), cellNames(QStringLiteral("ce")),
        rowNames(QStringLiteral("ro")), gapNames(QStringLiteral("Hueco")),
        drawNames(QStringLiteral("gr")), columnNames(QStringLiteral("co")),
        tableNames(QStringLiteral("Tabla"));
    // The properties text is the key, so two items of identical properties share one style,
    // written the first time it is asked for.
    auto styleOf = [&](StyleNames& n, const char* family, const QString& properties) {
        bool isNew = false;
        const QString name = n.name(properties, &isNew);
        if (isNew)
            styles += QStringLiteral("<style:style style:name=\"%1\" style:family=\"%2\">%3"
                                     "</style:style>\n")
                          .arg(name, QLatin1String(family), properties);
        return name;
    };
    auto paragraphStyle = [&](const DisplayItem& it) {
        // Paragraphs are kerned as the PDF draws them, so a line that fits there fits here too.
        return styleOf(names, "paragraph", odfAlign(it) + odfTextProperties(it, true));
    };
    // A cell's room inside (as the pages leave it), frame, fill and vertical place.
    auto cellStyle = [&](const DisplayItem& it) {
        // vAlign & 3: 0 top, 1 bottom, 2 middle, and 3 top as well.
        static const char* vertical[] = {"top", "bottom", "middle", "top"};
        const auto [left, right] = cellRoom(it);
        QString p = QStringLiteral("<style:table-cell-properties fo:padding-top=\"0cm\" "
                                   "fo:padding-bottom=\"0cm\" fo:padding-left=\"%1\" "
                                   "fo:padding-right=\"%2\" style:vertical-align=\"%3\"")
                        .arg(cm(left), cm(right), QLatin1String(vertical[it.vAlign & 3]));
        // frameSides bit 1 is the left side, 2 the right, 4 the top and 8 the bottom; a side shows
        // only with its bit set and a frame width above 0.
        static const char* sides[] = {"left", "right", "top", "bottom"};
        for (int k = 0; k < 4; ++k)
            p += QStringLiteral(" fo:border-%1=\"%2\"")
                     .arg(QLatin1String(sides[k]),
                          it.frameSides & (1 << k) && it.frameWidth > 0
                              ? cm(it.frameWidth) + QStringLiteral(" solid ") + frameColor(it)
                              : QStringLiteral("none"));
        if (it.fill.isValid())
            p += QStringLiteral(" fo:background-color=\"%1\"").arg(it.fill.name());
        return styleOf(cellNames, "table-cell", p + QStringLiteral("/>"));
    };
    // Before each page's table: its page break and the room above its first row.
    auto gapStyle = [&](double height, bool breakBefore) {
        // The gap paragraph's line height is the room above the first row, never under 0.1 pixels
        // ("0.003cm"); its 1pt font keeps the text from making the line taller.
        return styleOf(
            gapNames, "paragraph",
            QStringLiteral("<style:paragraph-properties fo:line-height=\"%1\" "
                           "fo:margin-top=\"0cm\" fo:margin-bottom=\"0cm\"%2/>"
                           "<style:text-properties fo:font-size=\"1pt\"/>")
                .arg(cm(std::max(0.1, height)),
                     breakBefore ? QStringLiteral(" fo:break-before=\"page\"") : QString()));
    };
    std::vector<std::pair<QString, QByteArray>> pictures;
    // Pictures of the same cacheKey share one file in the package.
    QHash<qint64, QString> pictureNames;
    // z counts over the whole document, so each drawing lies above the ones before it, as on the
    // page.
    int z = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        // The page's drawings, anchored to it.
        for (const DisplayItem* d : drawingsOf(pages[p])) {
            // Pictures and shapes of no frame have no outline; a frame thinner than 0.1 pixels is
            // drawn at 0.1.
            const QString stroke =
                d->kind == DisplayItem::Picture || d->frameWidth <= 0
                    ? QStringLiteral("draw:stroke=\"none\"")
                    : QStringLiteral("draw:stroke=\"solid\" svg:stroke-color=\"%1\" "
                                     "svg:stroke-width=\"%2\"")
                          .arg(frameColor(*d), cm(std::max(0.1, d->frameWidth)));
            const QString fill = d->kind != DisplayItem::Picture && d->fill.isValid()
                                     ? QStringLiteral("draw:fill=\"solid\" draw:fill-color=\"%1\"")
                                           .arg(d->fill.name())
                                     : QStringLiteral("draw:fill=\"none\"");
            // The stroke and fill go into the graphic style's key, so drawings alike in both share
            // one style.
            const QString style =
                styleOf(drawNames, "graphic",
                        QStringLiteral(
                            "<style:graphic-properties %1 %2 style:wrap=\"run-through\" "
                            "style:run-through=\"foreground\" style:horizontal-pos=\"from-left\" "
                            "style:horizontal-rel=\"page\" style:vertical-pos=\"from-top\" "
                            "style:vertical-rel=\"page\"/>")
                            .arg(stroke, fill));
            // Each drawing is anchored to its page by number, which lets all of them sit in the
            // text before the first table.
            const QString anchor =
                QStringLiteral(
                    "draw:style-name=\"%1\" draw:z-index=\"%2\" text:anchor-type=\"page\" "
                    "text:anchor-page-number=\"%3\"")
                    .arg(style)
                    .arg(z++)
                    .arg(p + 1);
            // A line runs from its rect's left-top to its right-bottom as given, not normalised,
            // so its direction is kept.
            if (d->kind == DisplayItem::Line) {
                drawings +=
                    QStringLiteral("<draw:line %1 svg:x1=\"%2\" svg:y1=\"%3\" svg:x2=\"%4\" "
                                   "svg:y2=\"%5\"/>\n")
                        .arg(anchor, cm(d->rect.left()), cm(d->rect.top()), cm(d->rect.right()),
                             cm(d->rect.bottom()));
                continue;
            }
            const QRectF r = d->kind == DisplayItem::Picture ? pictureBox(*d) : d->rect;
            const QString box = QStringLiteral("svg:x=\"%1\" svg:y=\"%2\" svg:width=\"%3\" "
                                               "svg:height=\"%4\"")
                                    .arg(cm(r.left()), cm(r.top()), cm(r.width()), cm(r.height()));
            if (d->kind == DisplayItem::Picture) {
                // Looking the key up makes an empty name the first time, which is then set and the
                // PNG added.
                QString& name = pictureNames[d->picture.cacheKey()];
                if (name.isEmpty()) {
                    // Files are numbered in order of first use: Pictures/imagen1.png,
                    // Pictures/imagen2.png and so on.
                    name = QStringLiteral("Pictures/imagen%1.png").arg(pictures.size() + 1);
                    pictures.push_back({name, pngOf(d->picture)});
                }
                drawings += QStringLiteral("<draw:frame %1 %2><draw:image xlink:href=\"%3\" "
                                           "xlink:type=\"simple\" xlink:show=\"embed\" "
                                           "xlink:actuate=\"onLoad\"/></draw:frame>\n")
                                .arg(anchor, box, name);
            } else {
                drawings += QStringLiteral("<draw:%1 %2 %3/>\n")
                                .arg(d->kind == DisplayItem::Rect ? QStringLiteral("rect")
                                                                  : QStringLiteral("ellipse"),
                                     anchor, box);
            }
        }
        const PageTable t = pageTable(pages[p], shown);
        // The gap paragraph puts the first row where the highest text starts, and from the second
        // page on it carries the page break.
        body += QStringLiteral("<text:p text:style-name=\"%1\"/>\n")
                    .arg(gapStyle(t.ys.empty() ? 0 : t.ys.front(), p > 0));
        // A page of no texts writes only its gap paragraph; its drawings are already placed.
        if (t.rows() == 0 || t.columns() == 0)
            continue; // a page without text keeps its place by its break
        // The table is as wide as its first to last column boundary and starts at the first one,
        // so it sits on the page where its texts are.
        body += QStringLiteral("<table:table table:name=\"Pagina%1\" table:style-name=\"%2\">")
                    .arg(p + 1)
                    .arg(styleOf(tableNames, "table",
                                 QStringLiteral("<style:table-properties style:width=\"%1\" "
                                                "table:align=\"left\" fo:margin-left=\"%2\" "
                                                "fo:margin-top=\"0cm\" fo:margin-bottom=\"0cm\"/>")
                                     .arg(cm(t.xs.back() - t.xs.front()), cm(t.xs.front()))));
        for (int c = 0; c < t.columns(); ++c)
            body += QStringLiteral("<table:table-column table:style-name=\"%1\"/>")
                        .arg(styleOf(columnNames, "table-column",
                                     QStringLiteral("<style:table-column-properties "
                                                    "style:column-width=\"%1\"/>")
                                         .arg(cm(t.xs[size_t(c) + 1] - t.xs[size_t(c)]))));
        // Every row gets its exact height between its two boundaries, which with zero padding top
        // and bottom keeps the page's vertical layout.
        for (int i = 0; i < t.rows(); ++i) {
            body += QStringLiteral("<table:table-row table:style-name=\"%1\">")
                        .arg(styleOf(rowNames, "table-row",
                                     QStringLiteral("<style:table-row-properties "
                                                    "style:row-height=\"%1\"/>")
                                         .arg(cm(t.ys[size_t(i) + 1] - t.ys[size_t(i)]))));
            for (int c = 0; c < t.columns(); ++c) {
                const int k = t.owner[size_t(i)][size_t(c)];
                // Every empty cell of a run is passed over by advancing c, and the run goes as one
                // repeated cell.
                if (k < 0) {
                    // A run of empty cells as one.
                    int run = 1;
                    while (c + 1 < t.columns() && t.owner[size_t(i)][size_t(c) + 1] < 0) {
                        ++run;
                        ++c;
                    }
                    body += run == 1 ? QStringLiteral("<table:table-cell/>")
                                     : QStringLiteral("<table:table-cell "
                                                      "table:number-columns-repeated=\"%1\"/>")
                                           .arg(run);
                    continue;
                }
                const PageTable::Box& b = t.boxes[size_t(k)];
                // A cell of a spanning box other than its top-left is a covered cell, as
                // OpenDocument wants under a span.
                if (b.row != i || b.column != c) {
                    body += QStringLiteral("<table:covered-table-cell/>");
                    continue;
                }
                const DisplayItem& it = *b.item;
                body += QStringLiteral("<table:table-cell table:style-name=\"%1\" "
                                       "office:value-type=\"string\"")
                            .arg(cellStyle(it));
                if (b.columns > 1)
                    body += QStringLiteral(" table:number-columns-spanned=\"%1\"").arg(b.columns);
                if (b.rows > 1)
                    body += QStringLiteral(" table:number-rows-spanned=\"%1\"").arg(b.rows);
                body += QStringLiteral("><text:p text:style-name=\"%1\">%2</text:p>"
                                       "</table:table-cell>")
                            .arg(paragraphStyle(it), odfLines(b.text));
            }
            body += QStringLiteral("</table:table-row>\n");
        }
        body += QStringLiteral("</table:table>\n");
    }
    // The document ends with a paragraph (a table cannot): one that takes no room.
    body += QStringLiteral("<text:p text:style-name=\"%1\"/>").arg(gapStyle(0, false));
    // The drawings come before the body, all ahead of the first table, each anchored to its own
    // page.
    const QString content =
        odfHead("document-content") + QStringLiteral("<office:automatic-styles>\n") + styles +
        QStringLiteral("</office:automatic-styles>\n<office:body><office:text>\n") + drawings +
        body + QStringLiteral("</office:text></office:body>\n</office:document-content>\n");
    // Paragraphs of no text (empty cells) take no room.
    const QString styleDoc =
        odfHead("document-styles") +
        QStringLiteral("<office:styles><style:default-style style:family=\"paragraph\">"
                       "<style:text-properties fo:font-size=\"1pt\"/></style:default-style>"
                       "</office:styles>\n") +
        odfPageLayout(pages) + QStringLiteral("</office:document-styles>\n");
    // The pictures gathered across all pages go into the package with the manifest entries that
    // name them.
    return odfPackage("application/vnd.oasis.opendocument.text", content, styleDoc, pictures);
}

// ---- RTF

int twips(double pixels) {
    // The rounding is half away from zero: 1.5 pixels are 22.5 and become 23 twips.
    return int(std::lround(pixels * 15)); // 1440 per inch, 96 pixels per inch
}

// RTF text: the control characters escaped, anything past ASCII as \uN?.
QString rtfText(const QString& s) {
    QString out;
    for (const QChar c : s) {
        const ushort u = c.unicode();
        // Backslash and braces carry meaning in RTF and are escaped with a backslash.
        if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}'))
            out += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\line ");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\tab ");
        else if (u < 0x20)
            continue;
        else if (u < 0x80)
            out += c;
        else
            out += QStringLiteral("\\u%1?").arg(short(u)); // signed 16 bits, as RTF reads it
    }
    return out;
}

// A colour as the drawing properties of RTF take it: red + green * 256 + blue * 65536.
QString rtfShapeColor(const QColor& c) {
    // #FF8000 gives 255 + 128 × 256 = 33023.
    return QString::number(c.red() + c.green() * 256 + c.blue() * 65536);
}

// A drawing placed on its page (it goes in a paragraph of that page).
QString rtfShape(const DisplayItem& d, int id) {
    auto property = [](const char* name, const QString& value) {
        // Each property is a name and value group inside the shape's instance.
        return QStringLiteral("{\\sp{\\sn %1}{\\sv %2}}").arg(QLatin1String(name), value);
    };
    // The shape's position comes from the normalised box; a line's direction is restored below
    // with flips.
    const QRectF r = (d.kind == DisplayItem::Picture ? pictureBox(d) : d.rect).normalized();
    static const int shapeTypes[] = {0, 1, 3, 20, 75}; // by kind: rectangle, ellipse, line, picture
    // The box is in twips relative to the page; id counts up over the document, setting both the z
    // order and the shape's id, 1025 + id.
    QString out =
        QStringLiteral("{\\shp{\\*\\shpinst\\shpleft%1\\shptop%2\\shpright%3\\shpbottom%4"
                       "\\shpfhdr0\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3"
                       "\\shpwrk0\\shpfblwtxt0\\shpz%5\\shplid%6")
            .arg(twips(r.left()))
            .arg(twips(r.top()))
            .arg(twips(r.right()))
            .arg(twips(r.bottom()))
            .arg(id)
            .arg(1025 + id) +
        property("shapeType", QString::number(shapeTypes[d.kind])) +
        property("posrelh", QStringLiteral("1")) + property("posrelv", QStringLiteral("1"));
    // The picture goes in as PNG in hex, 128 characters a line; picw and pich give the image's
    // pixel size, the goal sizes its box in twips.
    if (d.kind == DisplayItem::Picture) {
        const QByteArray hex = pngOf(d.picture).toHex();
        QString lines;
        for (qsizetype at = 0; at < hex.size(); at += 128)
            lines += QLatin1Char('\n') + QString::fromLatin1(hex.mid(at, 128));
        out += property("pib", QStringLiteral("{\\pict\\pngblip\\picw%1\\pich%2\\picwgoal%3"
                                              "\\pichgoal%4%5}")
                                   .arg(d.picture.width())
                                   .arg(d.picture.height())
                                   .arg(twips(r.width()))
                                   .arg(twips(r.height()))
                                   .arg(lines)) +
               property("fLine", QStringLiteral("0"));
    } else {
        if (d.kind == DisplayItem::Line) {
            // The position was taken from the normalised box, so a line drawn right to left or
            // bottom to top is flipped back.
            if (d.rect.width() < 0)
                out += property("fFlipH", QStringLiteral("1"));
            if (d.rect.height() < 0)
                out += property("fFlipV", QStringLiteral("1"));
        }
        // A line always has an outline; a rectangle or ellipse only with a frame width above 0.
        const bool line = d.kind == DisplayItem::Line || d.frameWidth > 0;
        out += property("fLine", line ? QStringLiteral("1") : QStringLiteral("0"));
        if (line)
            out += property("lineColor",
                            rtfShapeColor(d.frameColor.isValid() ? d.frameColor : Qt::black)) +
                   // EMU: 12700 a point, 9525 a pixel
                   property("lineWidth",
                            QString::number(std::lround(std::max(0.1, d.frameWidth) * 9525)));
        // Lines are never filled; other shapes are filled only with a valid fill colour.
        const bool filled = d.kind != DisplayItem::Line && d.fill.isValid();
        out += property("fFilled", filled ? QStringLiteral("1") : QStringLiteral("0"));
        if (filled)
            out += property("fillColor", rtfShapeColor(d.fill));
    }
    // The two groups opened at the start, the shape and its instance, are closed.
    return out + QStringLiteral("}}");
}

QByteArray rtf(const Pages& pages) {
    PdfTextLines shown;
    // The first font, index 0, is the document's default font (\deff0), and texts of no family use
    // it.
    QStringList fonts{QStringLiteral("DejaVu Sans")};
    QList<QColor> colors{QColor(Qt::black)};
    // Fonts are numbered in the order the texts first use them.
    auto fontIndex = [&](const QString& family) {
        const QString f = family.isEmpty() ? fonts.front() : family;
        qsizetype i = fonts.indexOf(f);
        if (i < 0) {
            fonts << f;
            i = fonts.size() - 1;
        }
        return int(i);
    };
    // The list holds black from the start, so black is \cf1 and new colours follow in order of
    // first use.
    auto colorIndex = [&](const QColor& c) {
        qsizetype i = colors.indexOf(c.isValid() ? c : QColor(Qt::black));
        if (i < 0) {
            colors << c;
            i = colors.size() - 1;
        }
        return int(i) + 1; // entry 0 is the automatic colour
    };
    // No room between the cells (a word processor takes it off the table's
    // left) nor inside them but the room each text's cell sets.
    const QString rowHead =
        QStringLiteral("\\trowd\\trgaph0\\trleft%1\\trpaddl0\\trpaddr0\\trpaddt0\\trpaddb0"
                       "\\trpaddfl3\\trpaddfr3\\trpaddft3\\trpaddfb3");
    // A cell's room inside, frame, fill and vertical place.
    auto cellLook = [&](const DisplayItem& it) {
        static const char* vertical[] = {"\\clvertalt", "\\clvertalb", "\\clvertalc",
                                         "\\clvertalt"};
        const auto [left, right] = cellRoom(it);
        // Word, and the readers that follow it, take \clpadt for the left room
        // and \clpadl for the top.
        QString out = QLatin1String(vertical[it.vAlign & 3]) +
                      QStringLiteral("\\clpadt%1\\clpadft3\\clpadr%2\\clpadfr3\\clpadl0\\clpadfl3")
                          .arg(twips(left))
                          .arg(twips(right));
        static const char* sides[] = {"l", "r", "t", "b"};
        // A frame's width is kept between 1 and 75 twips: 0.05 pixels give 1 and 10 pixels give
        // 75.
        for (int k = 0; k < 4; ++k)
            if (it.frameSides & (1 << k) && it.frameWidth > 0)
                out += QStringLiteral("\\clbrdr%1\\brdrs\\brdrw%2\\brdrcf%3")
                           .arg(QLatin1String(sides[k]))
                           .arg(std::clamp(twips(it.frameWidth), 1, 75))
                           .arg(colorIndex(it.frameColor.isValid() ? it.frameColor : Qt::black));
        // The cell's fill is a colour table index like the text colours.
        if (it.fill.isValid())
            out += QStringLiteral("\\clcbpat%1").arg(colorIndex(it.fill));
        return out;
    };
    // Paragraphs of no text take no room.
    const QString empty = QStringLiteral("\\pard\\intbl\\plain\\fs2\\cell\n");
    QString body;
    // Counts the drawings over the whole document; each shape takes the next number as its id.
    int shapes = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        // The table is built first, since its first row boundary sets the height of the paragraph
        // before it.
        const PageTable t = pageTable(pages[p], shown);
        // The page's break, the room above its first row and its drawings.
        body += QStringLiteral("\\pard\\plain%1\\sl-%2\\slmult0\\fs2 ")
                    .arg(p > 0 ? QStringLiteral("\\pagebb") : QString())
                    .arg(std::max(1, t.ys.empty() ? 0 : twips(t.ys.front())));
        for (const DisplayItem* d : drawingsOf(pages[p]))
            body += rtfShape(*d, ++shapes) + QLatin1Char('\n');
        body += QStringLiteral("\\par\n");
        // A page with no columns writes only that paragraph.
        if (t.columns() == 0)
            continue;
        // One row head for the page, with its left offset in twips.
        const QString head = rowHead.arg(twips(t.xs.front()));
        for (int i = 0; i < t.rows(); ++i) {
            QString cells, contents;
            for (int c = 0; c < t.columns();) {
                const int k = t.owner[size_t(i)][size_t(c)];
                if (k < 0) {
                    // A run of empty cells as one.
                    while (c + 1 < t.columns() && t.owner[size_t(i)][size_t(c) + 1] < 0)
                        ++c;
                    // The run ends at the right boundary of its last cell, and c moves past it.
                    cells += QStringLiteral("\\cellx%1").arg(twips(t.xs[size_t(++c)]));
                    contents += empty;
                    continue;
                }
                const PageTable::Box& b = t.boxes[size_t(k)];
                const DisplayItem& it = *b.item;
                // c jumps past the box, whose right boundary ends this cell, so the next cell
                // starts where the box ends.
                c = b.column + b.columns;
                // A box spanning several rows is met in each of them: its first row starts the
                // vertical merge, later rows merge into it, repeat its look and width, and hold an
                // empty paragraph.
                const bool origin = b.row == i;
                cells +=
                    (b.rows > 1 ? (origin ? QStringLiteral("\\clvmgf") : QStringLiteral("\\clvmrg"))
                                : QString()) +
                    cellLook(it) + QStringLiteral("\\cellx%1").arg(twips(t.xs[size_t(c)]));
                if (!origin) {
                    contents += empty;
                    continue;
                }
                static const char* align[] = {"\\ql", "\\qr", "\\qc", "\\qj"};
                // The same alignment table as OpenDocument; \fs is in half points, so 10.5pt is
                // 21.
                contents += QStringLiteral("\\pard\\intbl\\plain") +
                            QLatin1String(align[it.hAlign & 3]) +
                            QStringLiteral("{\\f%1\\fs%2\\cf%3\\kerning1")
                                .arg(fontIndex(it.fontFamily))
                                .arg(int(std::lround(it.fontSize * 2)))
                                .arg(colorIndex(it.textColor));
                contents += fontStyleMarks(it.fontStyle, {"\\b", "\\i", "\\ul", "\\strike"});
                contents += QLatin1Char(' ') + rtfText(b.text) + QStringLiteral("}\\cell\n");
            }
            // From the boundaries in twips: the rounding does not add up down the page.
            const int height = twips(t.ys[size_t(i) + 1]) - twips(t.ys[size_t(i)]);
            // A negative row height is exact, so a row never grows with its text.
            body += head + QStringLiteral("\\trrh-%1").arg(height) + cells + QLatin1Char('\n') +
                    contents + QStringLiteral("\\row\n");
        }
    }
    // The document ends with a paragraph (a table cannot): one that takes no room.
    body += QStringLiteral("\\pard\\plain\\sl-1\\slmult0\\fs2\\par\n");
    // The paper size is the first page's, or 794 × 1123 pixels, which is 11910 × 16845 twips.
    const QSizeF size = pages.empty() ? QSizeF(794, 1123) : pages.front().size;
    // The header is written after the body, since the font and colour tables are only complete
    // once every cell is written.
    QString head = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl");
    for (int i = 0; i < fonts.size(); ++i)
        head += QStringLiteral("{\\f%1\\fnil %2;}").arg(i).arg(rtfText(fonts[i]));
    // The table starts with an empty entry, the automatic colour, which is why colour indexes
    // start at 1.
    head += QStringLiteral("}\n{\\colortbl;");
    for (const QColor& c : colors)
        head +=
            QStringLiteral("\\red%1\\green%2\\blue%3;").arg(c.red()).arg(c.green()).arg(c.blue());
    head += QStringLiteral("}\n\\paperw%1\\paperh%2\\margl0\\margr0\\margt0\\margb0\n")
                .arg(twips(size.width()))
                .arg(twips(size.height()));
    return (head + body + QStringLiteral("}\n")).toLatin1();
}

// ---- ZIP

void put16(QByteArray& b, quint32 v) {
    // Little-endian, as ZIP stores its numbers.
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

void put32(QByteArray& b, quint32 v) {
    // The low half first, keeping the four bytes little-endian.
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

QByteArray deflated(const QByteArray& data) {
    z_stream z{};
    // A negative window size gives raw deflate data with no zlib header or trailer, as ZIP's
    // method 8 takes it.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized by deflateBound, so the single Z_FINISH call has room for the whole
    // output.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // The buffer is cut to what deflate wrote.
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

QByteArray zipArchive(const std::vector<std::pair<QString, QByteArray>>& entries) {
    QByteArray out, directory;
    for (size_t i = 0; i < entries.size(); ++i) {
        const QByteArray name = entries[i].first.toUtf8();
        const QByteArray& data = entries[i].second;
        // The first entry is stored (method 0) and every other one deflated (method 8); the
        // OpenDocument package relies on this for its mimetype.
        const bool stored = i == 0;
        const QByteArray body = stored ? data : deflated(data);
        // The CRC is of the data before compression, as both headers record it.
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        // Where the local header starts, recorded in the central directory entry.
        const quint32 offset = quint32(out.size());
        // One lambda writes both headers, so their shared fields always agree; the central one
        // adds the maker version and, after the sizes, the fields that point to its local header.
        auto header = [&](QByteArray& b, bool central) {
            put32(b, central ? 0x02014b50 : 0x04034b50);
            if (central)
                put16(b, 20); // made by
            put16(b, 20);     // needed to extract
            put16(b, 0x0800); // names in UTF-8
            put16(b, stored ? 0 : 8);
            put16(b, 0);    // time
            put16(b, 0x21); // 1 January 1980
            put32(b, crc);
            put32(b, quint32(body.size()));
            put32(b, quint32(data.size()));
            put16(b, quint32(name.size()));
            put16(b, 0); // extra
            if (central) {
                put16(b, 0); // comment
                put16(b, 0); // disk
                put16(b, 0); // internal attributes
                put32(b, 0); // external attributes
                put32(b, offset);
            }
            b += name;
        };
        // The local header and the data go into the archive now; the central entry is kept for the
        // directory at the end.
        header(out, false);
        out += body;
        header(directory, true);
    }
    const quint32 start = quint32(out.size());
    out += directory;
    // The end record: disk numbers 0, the entry count for this disk and in all, the directory's
    // size and its offset, and no comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, start);
    put16(out, 0);
    return out;
}

bool writeXmlSpreadsheet(const Pages& pages, const QString& path, QString* error,
                         const ExportOptions& o) {
    // The option picks the template instance, and writeAtOnce gets that builder with the pages and
    // the path.
    return writeAtOnce(pages, o.spreadsheetPageRows ? xmlSpreadsheet<true> : xmlSpreadsheet<false>,
                       path, error, o);
}

bool writeOds(const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
    // As for the XML spreadsheet, the option picks the grid the builder uses.
    return writeAtOnce(pages, o.spreadsheetPageRows ? ods<true> : ods<false>, path, error, o);
}

bool writeOdt(const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
    // The text document has no grid option; each page becomes its own table.
    return writeAtOnce(pages, odt, path, error, o);
}

bool writeRtf(const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
    // RTF, like the OpenDocument text, lays out each page as a table of its texts with its
    // drawings placed on it.
    return writeAtOnce(pages, rtf, path, error, o);
}

} // namespace qev::report::exporting
