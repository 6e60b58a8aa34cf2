#include "ReportPages.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <QTextOption>
#include <optional>

namespace qev::report {

namespace {

QFont fontOf(const DisplayItem& it, const QPaintDevice* device) {
    QFont f(it.fontFamily.isEmpty() ? QStringLiteral("Arial") : it.fontFamily);
    // Point sizes are relative to the page (96 pixels per inch); the painter's
    // scale takes them to the device.
    const double dpi = device ? device->logicalDpiY() : 96.0;
    f.setPointSizeF(std::max(1.0, it.fontSize) * 96.0 / dpi);
    f.setBold(it.fontStyle & 1);
    f.setItalic(it.fontStyle & 2);
    f.setUnderline(it.fontStyle & 4);
    f.setStrikeOut(it.fontStyle & 8);
    return f;
}

void drawFrame(QPainter& p, const DisplayItem& it) {
    if (!it.frameSides || it.frameWidth <= 0)
        return;
    QPen pen(it.frameColor.isValid() ? it.frameColor : QColor(Qt::black));
    pen.setWidthF(it.frameWidth);
    p.setPen(pen);
    const QRectF& r = it.rect;
    if (it.frameSides & 1)
        p.drawLine(r.topLeft(), r.bottomLeft());
    if (it.frameSides & 2)
        p.drawLine(r.topRight(), r.bottomRight());
    if (it.frameSides & 4)
        p.drawLine(r.topLeft(), r.topRight());
    if (it.frameSides & 8)
        p.drawLine(r.bottomLeft(), r.bottomRight());
}

} // namespace

void paintPage(QPainter& p, const PreparedPage& page, double scale) {
    p.save();
    // Consecutive texts mostly share a font; setting it again costs the PDF engine.
    QString lastFamily;
    double lastSize = -1;
    int lastStyle = -1;
    std::optional<QFontMetricsF> metrics;
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRectF(QPointF(0, 0), page.size), Qt::white);
    for (const DisplayItem& it : page.items) {
        switch (it.kind) {
        case DisplayItem::Text: {
            if (it.fill.isValid())
                p.fillRect(it.rect, it.fill);
            if (it.fontFamily != lastFamily || it.fontSize != lastSize ||
                it.fontStyle != lastStyle) {
                p.setFont(fontOf(it, p.device()));
                lastFamily = it.fontFamily;
                lastSize = it.fontSize;
                lastStyle = it.fontStyle;
                metrics.emplace(p.font(), p.device());
            }
            p.setPen(it.textColor.isValid() ? it.textColor : QColor(Qt::black));
            Qt::Alignment a = it.hAlign == 1   ? Qt::AlignRight
                              : it.hAlign == 2 ? Qt::AlignHCenter
                              : it.hAlign == 3 ? Qt::AlignJustify
                                               : Qt::AlignLeft;
            a |= it.vAlign == 1   ? Qt::AlignBottom
                 : it.vAlign == 2 ? Qt::AlignVCenter
                                  : Qt::AlignTop;
            QTextOption option(a);
            option.setWrapMode(it.wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
            // A little room inside the frame, as texts are laid out in the designer.
            // Texts that do not fit are cut at their box; the clip is only set
            // then, since every clip costs the PDF a graphics state.
            const QRectF inner = it.rect.adjusted(2, 1, -2, -1);
            const bool fits = !it.text.contains(QLatin1Char('\n')) &&
                              !it.text.contains(QLatin1Char('\t')) &&
                              metrics->horizontalAdvance(it.text) <= inner.width() &&
                              metrics->height() <= inner.height() + 1;
            if (fits) {
                // One line that fits: placed by its metrics, without a text layout.
                const double advance = metrics->horizontalAdvance(it.text);
                const double x = it.hAlign == 1   ? inner.right() - advance
                                 : it.hAlign == 2 ? inner.left() + (inner.width() - advance) / 2
                                                  : inner.left();
                const double y = it.vAlign == 1   ? inner.bottom() - metrics->descent()
                                 : it.vAlign == 2 ? inner.center().y() +
                                                        (metrics->ascent() - metrics->descent()) / 2
                                                  : inner.top() + metrics->ascent();
                p.drawText(QPointF(x, y), it.text);
            } else {
                p.save();
                p.setClipRect(it.rect);
                p.drawText(inner, it.text, option);
                p.restore();
            }
            drawFrame(p, it);
            break;
        }
        case DisplayItem::Rect:
        case DisplayItem::Ellipse: {
            QPen pen(it.frameColor.isValid() ? it.frameColor : QColor(Qt::black));
            pen.setWidthF(it.frameWidth);
            p.setPen(it.frameWidth > 0 ? pen : QPen(Qt::NoPen));
            p.setBrush(it.fill.isValid() ? QBrush(it.fill) : QBrush(Qt::NoBrush));
            if (it.kind == DisplayItem::Rect)
                p.drawRect(it.rect);
            else
                p.drawEllipse(it.rect);
            p.setBrush(Qt::NoBrush);
            break;
        }
        case DisplayItem::Line: {
            QPen pen(it.frameColor.isValid() ? it.frameColor : QColor(Qt::black));
            pen.setWidthF(std::max(0.1, it.frameWidth));
            p.setPen(pen);
            p.drawLine(it.rect.topLeft(), it.rect.bottomRight());
            break;
        }
        case DisplayItem::Picture: {
            if (it.fill.isValid())
                p.fillRect(it.rect, it.fill);
            if (!it.picture.isNull()) {
                QRectF target = it.rect;
                if (it.keepAspectRatio) {
                    QSizeF s =
                        QSizeF(it.picture.size()).scaled(it.rect.size(), Qt::KeepAspectRatio);
                    target =
                        QRectF(it.rect.topLeft() + QPointF((it.rect.width() - s.width()) / 2,
                                                           (it.rect.height() - s.height()) / 2),
                               s);
                }
                p.drawImage(target, it.picture);
            }
            drawFrame(p, it);
            break;
        }
        }
    }
    p.restore();
}

QImage renderPage(const PreparedPage& page, double dpi) {
    const double scale = dpi / 96.0;
    QImage img(QSize(int(std::ceil(page.size.width() * scale)),
                     int(std::ceil(page.size.height() * scale))),
               QImage::Format_RGB32);
    img.setDotsPerMeterX(int(dpi / 0.0254));
    img.setDotsPerMeterY(int(dpi / 0.0254));
    img.fill(Qt::white);
    QPainter p(&img);
    paintPage(p, page, scale);
    return img;
}

double textHeight(const DisplayItem& item) {
    if (item.text.isEmpty())
        return 0;
    // Measured on a device of the page's own resolution, as the painter lays
    // the text out inside its box (2 pixels each side, 1 above and below).
    static const QImage device = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        img.setDotsPerMeterX(int(96 / 0.0254));
        img.setDotsPerMeterY(int(96 / 0.0254));
        return img;
    }();
    const QFontMetricsF metrics(fontOf(item, &device), &device);
    const double width = std::max(1.0, item.rect.width() - 4);
    const int flags = Qt::AlignLeft | Qt::AlignTop | (item.wordWrap ? Qt::TextWordWrap : 0);
    return metrics.boundingRect(QRectF(0, 0, width, 1e6), flags, item.text).height() + 2;
}

} // namespace qev::report
