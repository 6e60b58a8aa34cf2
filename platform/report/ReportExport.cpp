#include "ReportExport.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextStream>

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace qev::report {

namespace {

using Pages = std::vector<PreparedPage>;

bool failed(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

QString cannotWrite(const QString& path, const QString& why) {
    return QStringLiteral("No se ha podido escribir el archivo «%1»: %2")
        .arg(QDir::toNativeSeparators(path), why);
}

QString cancelledText() {
    return QStringLiteral("Exportación cancelada.");
}

bool step(const ExportOptions& o, int page, int pages) {
    return !o.progress || o.progress(page, pages);
}

// The grid of the tabular exports.
struct Cell {
    int row, column;
    const DisplayItem* item;
};

struct Grid {
    int rows = 0, columns = 0;
    std::vector<Cell> cells; // by row, then column
    std::vector<double> lefts;
};

// Positions closer than this are one row or column.
double snap(double v) {
    return std::round(v * 2) / 2;
}

Grid gridOf(const std::vector<PreparedPage>& pages) {
    Grid g;
    std::map<double, int> tops, lefts;
    double offset = 0;
    struct Placed {
        double top, left;
        const DisplayItem* item;
    };
    std::vector<Placed> placed;
    for (const PreparedPage& p : pages) {
        for (const DisplayItem& it : p.items)
            if (it.kind == DisplayItem::Text) {
                placed.push_back({snap(offset + it.rect.top()), snap(it.rect.left()), &it});
                tops[placed.back().top] = 0;
                lefts[placed.back().left] = 0;
            }
        offset += p.size.height();
    }
    for (auto& [top, index] : tops)
        index = g.rows++;
    for (auto& [left, index] : lefts) {
        index = g.columns++;
        g.lefts.push_back(left);
    }
    for (const Placed& p : placed)
        g.cells.push_back({tops[p.top], lefts[p.left], p.item});
    std::stable_sort(g.cells.begin(), g.cells.end(), [](const Cell& a, const Cell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    return g;
}

QString oneLine(const QString& s) {
    QString out = s;
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    out.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return out;
}

QString csvField(const QString& s) {
    if (!s.contains(QLatin1Char(';')) && !s.contains(QLatin1Char('"')) &&
        !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString htmlEscape(const QString& s) {
    return s.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

QString cssColor(const QColor& c) {
    return c.name(QColor::HexRgb);
}

// Writes through a temporary file that replaces the target when done.
bool saveBytes(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return failed(error, cannotWrite(path, f.errorString()));
    f.write(bytes);
    if (!f.commit())
        return failed(error, cannotWrite(path, f.errorString()));
    return true;
}

// The text exports: the whole text at once, in UTF-8.
bool writeText(const std::vector<PreparedPage>& pages,
               QString (*toText)(const std::vector<PreparedPage>&), const QString& path,
               QString* error, const ExportOptions& o) {
    if (!step(o, 1, int(pages.size())))
        return failed(error, cancelledText());
    return saveBytes(path, toText(pages).toUtf8(), error);
}

bool exportPdf(const std::vector<PreparedPage>& pages, const QString& path, QString* error,
               const ExportOptions& o) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(error, cannotWrite(path, file.errorString()));
    {
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("Qevtrak"));
        pdf.setResolution(300);
        QPainter painter;
        for (int i = 0; i < int(pages.size()); ++i) {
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
            paintPage(painter, page, pdf.resolution() / 96.0);
        }
        if (painter.isActive())
            painter.end();
    }
    if (!file.commit())
        return failed(error, cannotWrite(path, file.errorString()));
    return true;
}

bool exportXlsx(const std::vector<PreparedPage>& pages, const QString& path, QString* error,
                const ExportOptions& o) {
    if (!step(o, 1, int(pages.size())))
        return failed(error, cancelledText());
    // libxlsxwriter writes a file by name: a temporary one in the same folder.
    QTemporaryFile temp(QFileInfo(path).absolutePath() + QStringLiteral("/.qevexport-XXXXXX.xlsx"));
    if (!temp.open())
        return failed(error, cannotWrite(path, temp.errorString()));
    const QString tempName = temp.fileName();
    temp.close();
    lxw_workbook* book = workbook_new(QFile::encodeName(tempName).constData());
    if (!book)
        return failed(error, cannotWrite(path, QStringLiteral("XLSX")));
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    QHash<int, lxw_format*> formats;
    auto formatFor = [&](const DisplayItem& it) -> lxw_format* {
        const int key = (it.fontStyle & 3) | (it.hAlign << 2);
        if (!key)
            return nullptr;
        lxw_format*& f = formats[key];
        if (!f) {
            f = workbook_add_format(book);
            if (it.fontStyle & 1)
                format_set_bold(f);
            if (it.fontStyle & 2)
                format_set_italic(f);
            if (it.hAlign == 1)
                format_set_align(f, LXW_ALIGN_RIGHT);
            else if (it.hAlign == 2)
                format_set_align(f, LXW_ALIGN_CENTER);
        }
        return f;
    };
    const Grid g = gridOf(pages);
    for (int c = 0; c < g.columns; ++c) {
        const double width = c + 1 < g.columns ? g.lefts[size_t(c + 1)] - g.lefts[size_t(c)] : 100;
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::max(4.0, width / 7.0),
                             nullptr);
    }
    for (const Cell& cell : g.cells) {
        const QString text = cell.item->text;
        bool isNumber = false;
        const double n = text.trimmed().toDouble(&isNumber);
        if (isNumber && std::isfinite(n))
            worksheet_write_number(sheet, lxw_row_t(cell.row), lxw_col_t(cell.column), n,
                                   formatFor(*cell.item));
        else
            worksheet_write_string(sheet, lxw_row_t(cell.row), lxw_col_t(cell.column),
                                   text.toUtf8().constData(), formatFor(*cell.item));
    }
    const lxw_error e = workbook_close(book);
    if (e != LXW_NO_ERROR) {
        QFile::remove(tempName);
        return failed(error, cannotWrite(path, QString::fromUtf8(lxw_strerror(e))));
    }
    if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(path).constData()) !=
        0) {
        QFile::remove(tempName);
        return failed(error, cannotWrite(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    return true;
}

bool writeImages(const std::vector<PreparedPage>& pages, const char* format, const QString& path,
                 QString* error, const ExportOptions& o) {
    const QStringList names = imageFileNames(path, int(pages.size()));
    for (int i = 0; i < int(pages.size()); ++i) {
        if (!step(o, i + 1, int(pages.size())))
            return failed(error, cancelledText());
        QSaveFile file(names[i]);
        if (!file.open(QIODevice::WriteOnly))
            return failed(error, cannotWrite(names[i], file.errorString()));
        QImageWriter writer(&file, format);
        if (!writer.write(renderPage(pages[size_t(i)], o.imageDpi))) {
            file.cancelWriting();
            return failed(error, cannotWrite(names[i], writer.errorString()));
        }
        if (!file.commit())
            return failed(error, cannotWrite(names[i], file.errorString()));
    }
    return true;
}

} // namespace

bool printPages(QPrinter& printer, const std::vector<PreparedPage>& pages, int from, int to,
                const std::function<bool(int, int)>& progress, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (pages.empty())
        return fail(QStringLiteral("El informe no tiene páginas que imprimir."));
    if (from <= 0 && to <= 0) {
        from = 1;
        to = int(pages.size());
    }
    from = std::clamp(from, 1, int(pages.size()));
    to = std::clamp(to <= 0 ? int(pages.size()) : to, from, int(pages.size()));
    const int count = to - from + 1;

    // Each sheet takes its page's size; the page is drawn from the sheet's corner.
    auto layoutFor = [](const PreparedPage& page) {
        const QSizeF mm = page.size / kPixelsPerMm;
        return QPageLayout(QPageSize(mm, QPageSize::Millimeter), QPageLayout::Portrait,
                           QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    };
    printer.setFullPage(true);
    printer.setPageLayout(layoutFor(pages[size_t(from - 1)]));
    QPainter painter;
    for (int n = from; n <= to; ++n) {
        if (progress && !progress(n - from, count)) {
            if (painter.isActive())
                printer.abort();
            return fail(QStringLiteral("Impresión cancelada."));
        }
        const PreparedPage& page = pages[size_t(n - 1)];
        if (n == from) {
            if (!painter.begin(&printer))
                return fail(QStringLiteral("No se pudo iniciar la impresión en la impresora «%1».")
                                .arg(printer.printerName().isEmpty() ? printer.outputFileName()
                                                                     : printer.printerName()));
        } else {
            printer.setPageLayout(layoutFor(page));
            if (!printer.newPage()) {
                printer.abort();
                return fail(QStringLiteral("La impresora no aceptó la página %1.").arg(n));
            }
        }
        paintPage(painter, page, printer.resolution() / 96.0);
    }
    if (!painter.end())
        return fail(QStringLiteral("No se pudo terminar la impresión."));
    if (progress)
        progress(count, count);
    return true;
}

bool printPages(const std::vector<PreparedPage>& pages, QPrinter& printer, QString* error,
                const ExportOptions& o) {
    int from = 0, to = 0;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    std::function<bool(int, int)> progress;
    if (o.progress) // called with the page's number, from 1
        progress = [&o](int done, int count) {
            return done >= count || o.progress(done + 1, count);
        };
    return printPages(printer, pages, from, to, progress, error);
}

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

QString htmlText(const std::vector<PreparedPage>& pages) {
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
                if (it.fontStyle & 1)
                    style += QStringLiteral("font-weight:bold;");
                if (it.fontStyle & 2)
                    style += QStringLiteral("font-style:italic;");
                if (it.fontStyle & 4)
                    style += QStringLiteral("text-decoration:underline;");
                static const char* align[] = {"left", "right", "center", "justify"};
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

const std::vector<Exporter>& exporters() {
    static const std::vector<Exporter> table = {
        {QStringLiteral("pdf"), QStringLiteral("Documento PDF"), QStringLiteral("pdf"),
         QStringLiteral("Documento PDF (*.pdf)"), exportPdf},
        {QStringLiteral("html"), QStringLiteral("Página web"), QStringLiteral("html"),
         QStringLiteral("Página web (*.html *.htm)"),
         [](const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
             return writeText(pages, htmlText, path, error, o);
         }},
        {QStringLiteral("xlsx"), QStringLiteral("Libro de Excel"), QStringLiteral("xlsx"),
         QStringLiteral("Libro de Excel (*.xlsx)"), exportXlsx},
        {QStringLiteral("png"), QStringLiteral("Imagen PNG"), QStringLiteral("png"),
         QStringLiteral("Imagen PNG (*.png)"),
         [](const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
             return writeImages(pages, "PNG", path, error, o);
         }},
        {QStringLiteral("bmp"), QStringLiteral("Imagen BMP"), QStringLiteral("bmp"),
         QStringLiteral("Imagen BMP (*.bmp)"),
         [](const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
             return writeImages(pages, "BMP", path, error, o);
         }},
        {QStringLiteral("jpeg"), QStringLiteral("Imagen JPEG"), QStringLiteral("jpg"),
         QStringLiteral("Imagen JPEG (*.jpg *.jpeg)"),
         [](const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
             return writeImages(pages, "JPEG", path, error, o);
         }},
        {QStringLiteral("tiff"), QStringLiteral("Imagen TIFF"), QStringLiteral("tif"),
         QStringLiteral("Imagen TIFF (*.tif *.tiff)"),
         [](const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
             return writeImages(pages, "TIFF", path, error, o);
         }},
        {QStringLiteral("txt"), QStringLiteral("Texto sin formato"), QStringLiteral("txt"),
         QStringLiteral("Texto sin formato (*.txt)"),
         [](const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
             return writeText(pages, plainText, path, error, o);
         }},
        {QStringLiteral("csv"), QStringLiteral("Valores separados por \";\""),
         QStringLiteral("csv"), QStringLiteral("Valores separados por \";\" (*.csv)"),
         [](const Pages& pages, const QString& path, QString* error, const ExportOptions& o) {
             return writeText(pages, csvText, path, error, o);
         }},
    };
    return table;
}

const Exporter* findExporter(QStringView id) {
    for (const Exporter& e : exporters())
        if (e.id == id)
            return &e;
    return nullptr;
}

bool exportPages(const std::vector<PreparedPage>& pages, QStringView id, const QString& path,
                 QString* error, const ExportOptions& options) {
    const Exporter* e = findExporter(id);
    if (!e)
        return failed(error, QStringLiteral("No existe la exportación «%1».").arg(id));
    return e->write(pages, path, error, options);
}

} // namespace qev::report
