#include "ReportPages.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <QTextOption>

#include <algorithm>
#include <optional>

namespace qev::report {

QFont itemFont(const DisplayItem& it, const QPaintDevice* device) {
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

Qt::Alignment itemAlignment(const DisplayItem& it) {
    const Qt::Alignment a = it.hAlign == 1   ? Qt::AlignRight
                            : it.hAlign == 2 ? Qt::AlignHCenter
                            : it.hAlign == 3 ? Qt::AlignJustify
                                             : Qt::AlignLeft;
    return a | (it.vAlign == 1   ? Qt::AlignBottom
                : it.vAlign == 2 ? Qt::AlignVCenter
                                 : Qt::AlignTop);
}

QRectF textBox(const DisplayItem& it, double lineHeight) {
    // A little room inside the frame, as texts are laid out in the designer:
    // 2 pixels each side, 1 above and below while a line fits within the
    // rest. A box as high as one line (a design's default text box, for some
    // fonts) gives its line the whole height, so no glyph is cut.
    const double room = std::clamp((it.rect.height() - lineHeight) / 2, 0.0, 1.0);
    return it.rect.adjusted(2, room, -2, -room);
}

std::optional<QPointF> singleLineOrigin(const DisplayItem& it, const QFontMetricsF& metrics,
                                        double advance) {
    const QRectF inner = textBox(it, metrics.height());
    if (it.text.contains(QLatin1Char('\n')) || it.text.contains(QLatin1Char('\t')) ||
        advance > inner.width() || metrics.height() > inner.height())
        return std::nullopt;
    const double x = it.hAlign == 1   ? inner.right() - advance
                     : it.hAlign == 2 ? inner.left() + (inner.width() - advance) / 2
                                      : inner.left();
    const double y = it.vAlign == 1 ? inner.bottom() - metrics.descent()
                     : it.vAlign == 2
                         ? inner.center().y() + (metrics.ascent() - metrics.descent()) / 2
                         : inner.top() + metrics.ascent();
    return QPointF(x, y);
}

QRectF pictureBox(const DisplayItem& it) {
    if (!it.keepAspectRatio || it.picture.isNull())
        return it.rect;
    const QSizeF s = QSizeF(it.picture.size()).scaled(it.rect.size(), Qt::KeepAspectRatio);
    return QRectF(it.rect.topLeft() + QPointF((it.rect.width() - s.width()) / 2,
                                              (it.rect.height() - s.height()) / 2),
                  s);
}

namespace {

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
                p.setFont(itemFont(it, p.device()));
                lastFamily = it.fontFamily;
                lastSize = it.fontSize;
                lastStyle = it.fontStyle;
                metrics.emplace(p.font(), p.device());
            }
            p.setPen(it.textColor.isValid() ? it.textColor : QColor(Qt::black));
            // Texts that do not fit are cut at their box; the clip is only set
            // then, since every clip costs the PDF a graphics state.
            if (const auto origin =
                    singleLineOrigin(it, *metrics, metrics->horizontalAdvance(it.text))) {
                // One line that fits: placed by its metrics, without a text layout.
                p.drawText(*origin, it.text);
            } else {
                QTextOption option(itemAlignment(it));
                option.setWrapMode(it.wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
                p.save();
                p.setClipRect(it.rect);
                p.drawText(textBox(it, metrics->height()), it.text, option);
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
                const QRectF target = pictureBox(it);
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
    const QFontMetricsF metrics(itemFont(item, &device), &device);
    const double width = std::max(1.0, item.rect.width() - 4);
    const int flags = Qt::AlignLeft | Qt::AlignTop | (item.wordWrap ? Qt::TextWordWrap : 0);
    return metrics.boundingRect(QRectF(0, 0, width, 1e6), flags, item.text).height() + 2;
}

} // namespace qev::report
