// The office documents: the XML spreadsheet (Excel 2003's SpreadsheetML),
// OpenDocument spreadsheet and text, and RTF. The spreadsheets hold the grid
// of the text items as one sheet of typed cells; the text documents hold each
// page as a table of the grid's rows on that page, a page break between pages.

#include "ReportExportSupport.h"

#include <QHash>

#include <zlib.h>

#include <cmath>

namespace qev::report::exporting {

namespace {

QString cm(double pixels) {
    return QString::number(pixels * 2.54 / 96.0, 'f', 3) + QStringLiteral("cm");
}

QString points(double pixels) {
    return QString::number(pixels * 72.0 / 96.0, 'f', 2);
}

// The text of the items that fall in one cell, joined by a blank.
struct Joined {
    const DisplayItem* first;
    QString text;
};

// The cells of each row in column order, items of one cell joined.
std::vector<std::vector<std::pair<int, Joined>>> rowsOf(const Grid& g) {
    std::vector<std::vector<std::pair<int, Joined>>> rows(size_t(g.rows));
    for (const Cell& c : g.cells) {
        auto& row = rows[size_t(c.row)];
        if (!row.empty() && row.back().first == c.column)
            row.back().second.text += QLatin1Char(' ') + c.item->text;
        else
            row.push_back({c.column, {c.item, c.item->text}});
    }
    return rows;
}

// A cell's value; a cell holding several items is text.
SheetValue valueOf(const Joined& j) {
    if (j.text != j.first->text) {
        SheetValue v;
        v.text = j.text;
        return v;
    }
    return sheetValue(*j.first);
}

// The moment as ISO 8601 text, a date without its time.
QString isoMoment(const SheetValue& v) {
    return v.type == SheetValue::Date ? v.moment.date().toString(Qt::ISODate)
                                      : v.moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString number(double n) {
    return QString::number(n, 'g', 17);
}

// Styles numbered in the order first asked for, by what sets them apart.
class StyleNames {
public:
    explicit StyleNames(QString prefix) : prefix_(std::move(prefix)) {}
    // The name for the key; new: true when the key was not seen before.
    QString name(const QString& key, bool* isNew = nullptr) {
        auto it = names_.find(key);
        if (isNew)
            *isNew = it == names_.end();
        if (it == names_.end())
            it = names_.insert(key, prefix_ + QString::number(names_.size() + 1));
        return *it;
    }

private:
    QString prefix_;
    QHash<QString, QString> names_;
};

// ---- XML spreadsheet

template <bool pageRows>
QByteArray xmlSpreadsheet(const Pages& pages) {
    const Grid g = gridOf(pages, pageRows);
    StyleNames styles(QStringLiteral("s"));
    QString styleText, body;
    // The number format is Excel's own code, which this format takes as it is.
    auto styleFor = [&](const DisplayItem& it, const QString& format) -> QString {
        const QString key =
            QStringLiteral("%1/%2/%3").arg(it.fontStyle & 3).arg(it.hAlign).arg(format);
        if (key == QStringLiteral("0/0/"))
            return QString();
        bool isNew = false;
        const QString name = styles.name(key, &isNew);
        if (isNew) {
            styleText += QStringLiteral("<Style ss:ID=\"%1\">").arg(name);
            if (it.fontStyle & 3)
                styleText +=
                    QStringLiteral("<Font%1%2/>")
                        .arg(it.fontStyle & 1 ? QStringLiteral(" ss:Bold=\"1\"") : QString(),
                             it.fontStyle & 2 ? QStringLiteral(" ss:Italic=\"1\"") : QString());
            if (it.hAlign == 1 || it.hAlign == 2)
                styleText +=
                    QStringLiteral("<Alignment ss:Horizontal=\"%1\"/>")
                        .arg(it.hAlign == 1 ? QStringLiteral("Right") : QStringLiteral("Center"));
            if (!format.isEmpty())
                styleText +=
                    QStringLiteral("<NumberFormat ss:Format=\"%1\"/>").arg(xmlText(format));
            styleText += QStringLiteral("</Style>\n");
        }
        return name;
    };
    for (int c = 0; c < g.columns; ++c)
        body += QStringLiteral("<Column ss:Index=\"%1\" ss:Width=\"%2\"/>\n")
                    .arg(c + 1)
                    .arg(points(std::max(g.widths[size_t(c)], 24.0)));
    const auto rows = rowsOf(g);
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].empty())
            continue;
        body += QStringLiteral("<Row ss:Index=\"%1\">").arg(r + 1);
        for (const auto& [column, joined] : rows[r]) {
            const SheetValue v = valueOf(joined);
            const QString style = styleFor(*joined.first, v.format);
            body += QStringLiteral("<Cell ss:Index=\"%1\"").arg(column + 1);
            if (!style.isEmpty())
                body += QStringLiteral(" ss:StyleID=\"%1\"").arg(style);
            body += QLatin1Char('>');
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
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<?mso-application progid=\"Excel.Sheet\"?>\n"
                       "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                       "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                       "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
                       "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                       "xmlns:html=\"http://www.w3.org/TR/REC-html40\">\n"
                       "<Styles>\n<Style ss:ID=\"Default\" ss:Name=\"Normal\"/>\n") +
        styleText + QStringLiteral("</Styles>\n<Worksheet ss:Name=\"Informe\">\n<Table>\n") + body +
        QStringLiteral("</Table>\n</Worksheet>\n</Workbook>\n");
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
    "office:version=\"1.2\"";

QString odfHead(const char* root) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:%1 %2>\n")
        .arg(QLatin1String(root), QLatin1String(kOdfNamespaces));
}

QByteArray odfPackage(const char* mediaType, const QString& content, const QString& styles) {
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
                       "manifest:media-type=\"text/xml\"/>\n"
                       "</manifest:manifest>\n")
            .arg(QLatin1String(mediaType));
    return zipArchive({{QStringLiteral("mimetype"), QByteArray(mediaType)},
                       {QStringLiteral("content.xml"), content.toUtf8()},
                       {QStringLiteral("styles.xml"), styles.toUtf8()},
                       {QStringLiteral("META-INF/manifest.xml"), manifest.toUtf8()}});
}

// Text properties of an item: font, size, weight, slant, underline, colour.
QString odfTextProperties(const DisplayItem& it) {
    QString p = QStringLiteral("<style:text-properties fo:font-size=\"%1pt\"").arg(it.fontSize);
    if (!it.fontFamily.isEmpty())
        p += QStringLiteral(" style:font-name=\"%1\" fo:font-family=\"'%1'\"")
                 .arg(xmlText(it.fontFamily));
    if (it.fontStyle & 1)
        p += QStringLiteral(" fo:font-weight=\"bold\"");
    if (it.fontStyle & 2)
        p += QStringLiteral(" fo:font-style=\"italic\"");
    if (it.fontStyle & 4)
        p += QStringLiteral(" style:text-underline-style=\"solid\" "
                            "style:text-underline-width=\"auto\" "
                            "style:text-underline-color=\"font-color\"");
    if (it.textColor.isValid() && it.textColor != QColor(Qt::black))
        p += QStringLiteral(" fo:color=\"%1\"").arg(it.textColor.name());
    return p + QStringLiteral("/>");
}

QString odfAlign(const DisplayItem& it) {
    static const char* align[] = {"start", "end", "center", "justify"};
    return QStringLiteral("<style:paragraph-properties fo:text-align=\"%1\"/>")
        .arg(QLatin1String(align[it.hAlign & 3]));
}

// Lines of a text as paragraph content.
QString odfLines(const QString& s) {
    return xmlText(s).replace(QLatin1Char('\n'), QStringLiteral("<text:line-break/>"));
}

QString odfPageLayout(const Pages& pages) {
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
    const QString& f = v.format;
    QString parts, pending;
    auto text = [&](const QString& t) { pending += t; };
    auto flush = [&] {
        if (!pending.isEmpty())
            parts += QStringLiteral("<number:text>%1</number:text>").arg(xmlText(pending));
        pending.clear();
    };
    auto element = [&](const QString& e) {
        flush();
        parts += e;
    };
    if (v.type == SheetValue::Number) {
        // Text around one number: its grouping, decimals and exponent.
        bool numberDone = false;
        for (qsizetype i = 0; i < f.size();) {
            const QChar c = f.at(i);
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
                const QString fraction =
                    point < 0 ? QString()
                              : code.mid(point + 1, exponent < 0 ? -1 : exponent - point - 1);
                const int decimals = int(fraction.count(QLatin1Char('0')));
                const QString integer = code.left(point >= 0      ? point
                                                  : exponent >= 0 ? exponent
                                                                  : code.size());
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
                numberDone = true;
                i = j;
            } else if (f.mid(i, 7) == QLatin1String("General")) {
                element(QStringLiteral("<number:number number:min-integer-digits=\"1\"/>"));
                numberDone = true;
                i += 7;
            } else {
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
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f.at(i).toLower();
        if (f.at(i) == QLatin1Char('"')) {
            const qsizetype end = f.indexOf(QLatin1Char('"'), i + 1);
            text(f.mid(i + 1, (end < 0 ? f.size() : end) - i - 1));
            i = end < 0 ? f.size() : end + 1;
            continue;
        }
        if (f.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            element(QStringLiteral("<number:am-pm/>"));
            i += 5;
            continue;
        }
        qsizetype run = 1;
        while (i + run < f.size() && f.at(i + run).toLower() == c)
            ++run;
        const QString style = run > 1 ? QStringLiteral(" number:style=\"long\"") : QString();
        const bool minutes =
            c == QLatin1Char('m') && (afterHour || f.mid(i + run).startsWith(QLatin1Char(':')));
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
        if (c != QLatin1Char(':') && c != QLatin1Char(' '))
            afterHour = c == QLatin1Char('h') || (afterHour && minutes);
        i += run;
    }
    flush();
    const char* kind = v.type == SheetValue::Time ? "time-style" : "date-style";
    return QStringLiteral("<number:%1 style:name=\"%2\">%3</number:%1>")
        .arg(QLatin1String(kind), name, parts);
}

template <bool pageRows>
QByteArray ods(const Pages& pages) {
    const Grid g = gridOf(pages, pageRows);
    QString styles, columns, body;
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
        if (!v.format.isEmpty()) {
            bool isNew = false;
            data = dataNames.name(QString::number(v.type) + QLatin1Char('/') + v.format, &isNew);
            if (isNew)
                styles += odsDataStyle(data, v) + QLatin1Char('\n');
        }
        const QString key =
            QStringLiteral("%1/%2/%3").arg(it.fontStyle & 7).arg(it.hAlign).arg(data);
        bool isNew = false;
        const QString name = names.name(key, &isNew);
        if (isNew) {
            styles += QStringLiteral("<style:style style:name=\"%1\" style:family=\"table-cell\"")
                          .arg(name);
            if (!data.isEmpty())
                styles += QStringLiteral(" style:data-style-name=\"%1\"").arg(data);
            styles += QLatin1Char('>');
            if (it.hAlign == 1 || it.hAlign == 2)
                styles += odfAlign(it);
            styles +=
                QStringLiteral("<style:text-properties%1%2%3/></style:style>\n")
                    .arg(it.fontStyle & 1 ? QStringLiteral(" fo:font-weight=\"bold\"") : QString(),
                         it.fontStyle & 2 ? QStringLiteral(" fo:font-style=\"italic\"") : QString(),
                         it.fontStyle & 4 ? QStringLiteral(" style:text-underline-style="
                                                           "\"solid\"")
                                          : QString());
        }
        return name;
    };
    auto emptyCells = [](int n) {
        return n <= 0   ? QString()
               : n == 1 ? QStringLiteral("<table:table-cell/>")
                        : QStringLiteral("<table:table-cell table:number-columns-repeated=\"%1\"/>")
                              .arg(n);
    };
    for (const auto& row : rowsOf(g)) {
        body += QStringLiteral("<table:table-row>");
        int next = 0;
        for (const auto& [column, joined] : row) {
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
                body += QStringLiteral("office:value-type=\"time\" office:time-value=\"%1\"")
                            .arg(v.moment.time().toString(QStringLiteral("'PT'HH'H'mm'M'ss'S'")));
                break;
            default:
                body += QStringLiteral("office:value-type=\"date\" office:date-value=\"%1\"")
                            .arg(isoMoment(v));
            }
            body += QStringLiteral("><text:p>%1</text:p></table:table-cell>")
                        .arg(odfLines(joined.text));
        }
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
    const QString styleDoc = odfHead("document-styles") + odfPageLayout(pages) +
                             QStringLiteral("</office:document-styles>\n");
    return odfPackage("application/vnd.oasis.opendocument.spreadsheet", content, styleDoc);
}

// The rows of each page: page index -> rows of the grid in order.
std::vector<std::vector<int>> rowsByPage(const Grid& g, size_t pageCount) {
    std::vector<std::vector<int>> out(pageCount);
    int last = -1;
    for (const Cell& c : g.cells)
        if (c.row != last) {
            out[size_t(c.page)].push_back(c.row);
            last = c.row;
        }
    return out;
}

QByteArray odt(const Pages& pages) {
    const Grid g = gridOf(pages);
    const auto rows = rowsOf(g);
    QString styles, body;
    double width = 0;
    for (int c = 0; c < g.columns; ++c) {
        const double w = std::max(g.widths[size_t(c)], 24.0);
        width += w;
        styles += QStringLiteral("<style:style style:name=\"co%1\" style:family=\"table-column\">"
                                 "<style:table-column-properties style:column-width=\"%2\"/>"
                                 "</style:style>\n")
                      .arg(c + 1)
                      .arg(cm(w));
    }
    const double left = g.lefts.empty() ? 0 : g.lefts.front();
    for (const char* name : {"tabla", "tablasalto"})
        styles += QStringLiteral("<style:style style:name=\"%1\" style:family=\"table\">"
                                 "<style:table-properties style:width=\"%2\" table:align=\"left\" "
                                 "fo:margin-left=\"%3\"%4/></style:style>\n")
                      .arg(QLatin1String(name), cm(width), cm(left),
                           name[5] ? QStringLiteral(" fo:break-before=\"page\"") : QString());
    StyleNames names(QStringLiteral("P"));
    auto styleFor = [&](const DisplayItem& it) {
        const QString properties = odfAlign(it) + odfTextProperties(it);
        bool isNew = false;
        const QString name = names.name(properties, &isNew);
        if (isNew)
            styles += QStringLiteral("<style:style style:name=\"%1\" style:family=\"paragraph\">%2"
                                     "</style:style>\n")
                          .arg(name, properties);
        return name;
    };
    const auto pageRows = rowsByPage(g, pages.size());
    bool first = true;
    for (size_t p = 0; p < pages.size(); ++p) {
        body += QStringLiteral("<table:table table:name=\"Pagina%1\" table:style-name=\"%2\">")
                    .arg(p + 1)
                    .arg(first ? QStringLiteral("tabla") : QStringLiteral("tablasalto"));
        first = false;
        for (int c = 0; c < g.columns; ++c)
            body += QStringLiteral("<table:table-column table:style-name=\"co%1\"/>").arg(c + 1);
        if (pageRows[p].empty()) // a page without text keeps its place
            body += QStringLiteral("<table:table-row><table:table-cell "
                                   "table:number-columns-repeated=\"%1\"/></table:table-row>")
                        .arg(std::max(1, g.columns));
        for (int r : pageRows[p]) {
            body += QStringLiteral("<table:table-row>");
            auto cell = rows[size_t(r)].begin();
            for (int c = 0; c < g.columns; ++c) {
                if (cell != rows[size_t(r)].end() && cell->first == c) {
                    body += QStringLiteral("<table:table-cell office:value-type=\"string\">"
                                           "<text:p text:style-name=\"%1\">%2</text:p>"
                                           "</table:table-cell>")
                                .arg(styleFor(*cell->second.first), odfLines(cell->second.text));
                    ++cell;
                } else {
                    body += QStringLiteral("<table:table-cell/>");
                }
            }
            body += QStringLiteral("</table:table-row>\n");
        }
        body += QStringLiteral("</table:table>\n");
    }
    if (pages.empty())
        body = QStringLiteral("<text:p/>");
    const QString content =
        odfHead("document-content") + QStringLiteral("<office:automatic-styles>\n") + styles +
        QStringLiteral("</office:automatic-styles>\n<office:body><office:text>\n") + body +
        QStringLiteral("</office:text></office:body>\n</office:document-content>\n");
    const QString styleDoc = odfHead("document-styles") + odfPageLayout(pages) +
                             QStringLiteral("</office:document-styles>\n");
    return odfPackage("application/vnd.oasis.opendocument.text", content, styleDoc);
}

// ---- RTF

int twips(double pixels) {
    return int(std::lround(pixels * 15)); // 1440 per inch, 96 pixels per inch
}

// RTF text: the control characters escaped, anything past ASCII as \uN?.
QString rtfText(const QString& s) {
    QString out;
    for (const QChar c : s) {
        const ushort u = c.unicode();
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

QByteArray rtf(const Pages& pages) {
    const Grid g = gridOf(pages);
    const auto rows = rowsOf(g);
    QStringList fonts{QStringLiteral("DejaVu Sans")};
    QList<QColor> colors{QColor(Qt::black)};
    auto fontIndex = [&](const QString& family) {
        const QString f = family.isEmpty() ? fonts.front() : family;
        qsizetype i = fonts.indexOf(f);
        if (i < 0) {
            fonts << f;
            i = fonts.size() - 1;
        }
        return int(i);
    };
    auto colorIndex = [&](const QColor& c) {
        qsizetype i = colors.indexOf(c.isValid() ? c : QColor(Qt::black));
        if (i < 0) {
            colors << c;
            i = colors.size() - 1;
        }
        return int(i) + 1; // entry 0 is the automatic colour
    };
    QString rowHead = QStringLiteral("\\trowd\\trgaph30\\trleft%1")
                          .arg(twips(g.lefts.empty() ? 0 : g.lefts.front()));
    double right = g.lefts.empty() ? 0 : g.lefts.front();
    for (int c = 0; c < g.columns; ++c) {
        right += std::max(g.widths[size_t(c)], 24.0);
        rowHead += QStringLiteral("\\cellx%1").arg(twips(right));
    }
    QString body;
    const auto pageRows = rowsByPage(g, pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        if (p > 0)
            // Out of the table with an empty paragraph, so the break is not taken
            // as part of the table and the next page starts with its own rows.
            body += QStringLiteral("\\pard\\plain\\par\\page\n");
        for (int r : pageRows[p]) {
            body += rowHead + QStringLiteral("\\trrh%1\n").arg(twips(g.heights[size_t(r)]));
            auto cell = rows[size_t(r)].begin();
            for (int c = 0; c < g.columns; ++c) {
                body += QStringLiteral("\\pard\\intbl");
                if (cell != rows[size_t(r)].end() && cell->first == c) {
                    const DisplayItem& it = *cell->second.first;
                    static const char* align[] = {"\\ql", "\\qr", "\\qc", "\\qj"};
                    body += QLatin1String(align[it.hAlign & 3]) +
                            QStringLiteral("{\\f%1\\fs%2\\cf%3")
                                .arg(fontIndex(it.fontFamily))
                                .arg(int(std::lround(it.fontSize * 2)))
                                .arg(colorIndex(it.textColor));
                    if (it.fontStyle & 1)
                        body += QStringLiteral("\\b");
                    if (it.fontStyle & 2)
                        body += QStringLiteral("\\i");
                    if (it.fontStyle & 4)
                        body += QStringLiteral("\\ul");
                    body += QLatin1Char(' ') + rtfText(cell->second.text) + QLatin1Char('}');
                    ++cell;
                }
                body += QStringLiteral("\\cell\n");
            }
            body += QStringLiteral("\\row\n");
        }
    }
    const QSizeF size = pages.empty() ? QSizeF(794, 1123) : pages.front().size;
    QString head = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl");
    for (int i = 0; i < fonts.size(); ++i)
        head += QStringLiteral("{\\f%1\\fnil %2;}").arg(i).arg(rtfText(fonts[i]));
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
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

void put32(QByteArray& b, quint32 v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

QByteArray deflated(const QByteArray& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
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
        const bool stored = i == 0;
        const QByteArray body = stored ? data : deflated(data);
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        const quint32 offset = quint32(out.size());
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
        header(out, false);
        out += body;
        header(directory, true);
    }
    const quint32 start = quint32(out.size());
    out += directory;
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
    return writeAtOnce(pages, o.spreadsheetPageRows ? xmlSpreadsheet<true> : xmlSpreadsheet<false>,
                       path, error, o);
}

bool writeOds(const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
    return writeAtOnce(pages, o.spreadsheetPageRows ? ods<true> : ods<false>, path, error, o);
}

bool writeOdt(const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
    return writeAtOnce(pages, odt, path, error, o);
}

bool writeRtf(const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
    return writeAtOnce(pages, rtf, path, error, o);
}

} // namespace qev::report::exporting
