/*
 * Turns a report page's design into display items for its design view. designColor unpacks stored
 * colours. viewItem maps one view object to a positioned item by its class's view kind. pageSizeOf
 * and pageBodyOf give the sheet and the area inside its margins, in pixels. designView walks the
 * page's bands and, for each, adds a shaded strip, a caption and then the band's views placed
 * relative to it.
 */
#include "ReportViews.h"

namespace qev::report {

QColor designColor(qlonglong v) {
    // Colours are packed with red in the low byte, then green, then blue; for example 0x0000FF
    // gives pure red. clNone and negative values give an invalid QColor.
    if (v == clNone || v < 0)
        return QColor();
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

bool viewItem(const ReportObject& v, double x, double y, DisplayItem& it) {
    if (v.role() != Role::View || v.classInfo().view == ViewKind::None)
        return false;
    // The item is reset first so that no field from an earlier use survives.
    it = DisplayItem();
    it.source = v.name();
    // Left and Top are offsets from the x and y the caller passes, which designView sets to the
    // band's origin in the page body.
    it.rect = QRectF(x + v.number(QStringLiteral("Left")), y + v.number(QStringLiteral("Top")),
                     v.number(QStringLiteral("Width")), v.number(QStringLiteral("Height")));
    it.fill = designColor(v.integer(QStringLiteral("Color")));
    it.frameSides = int(v.integer(QStringLiteral("Frame.Typ")));
    it.frameWidth = v.number(QStringLiteral("Frame.Width"));
    it.frameColor = designColor(v.integer(QStringLiteral("Frame.Color")));
    switch (v.classInfo().view) {
    case ViewKind::Text:
    case ViewKind::SystemText:
        it.kind = DisplayItem::Text;
        it.fontFamily = v.text(QStringLiteral("Font.Name"));
        it.fontSize = double(v.integer(QStringLiteral("Font.Size")));
        it.fontStyle = int(v.integer(QStringLiteral("Font.Style")));
        it.textColor = designColor(v.integer(QStringLiteral("Font.Color")));
        it.hAlign = v.value(QStringLiteral("HAlign")).toInt();
        it.vAlign = v.value(QStringLiteral("VAlign")).toInt();
        it.wordWrap = v.flag(QStringLiteral("WordWrap"));
        it.formatKind = quint8(v.value(QStringLiteral("DisplayFormat.Kind")).toInt());
        it.format = v.text(QStringLiteral("DisplayFormat.FormatStr"));
        break;
    case ViewKind::Line:
        it.kind = DisplayItem::Line;
        // Lines take no fill even when a Color is set.
        it.fill = QColor();
        break;
    case ViewKind::Shape:
        it.kind = v.value(QStringLiteral("Shape")).toInt() == 2 ? DisplayItem::Ellipse
                                                                : DisplayItem::Rect;
        // Shapes always get frame sides 15, whatever Frame.Typ holds.
        it.frameSides = 15;
        break;
    case ViewKind::Picture:
        it.kind = DisplayItem::Picture;
        it.picture.loadFromData(v.value(QStringLiteral("Picture")).toByteArray());
        it.keepAspectRatio = v.flag(QStringLiteral("KeepAspectRatio"));
        break;
    case ViewKind::None:
        return false;
    }
    return true;
}

QSizeF pageSizeOf(const ReportObject& page) {
    double w = page.number(QStringLiteral("PaperWidth"));
    double h = page.number(QStringLiteral("PaperHeight"));
    // Orientation 1 swaps the sizes only when they are taller than wide, so 210 by 297 becomes 297
    // by 210; sizes that are already wider stay as they are.
    if (page.value(QStringLiteral("Orientation")).toInt() == 1 && w < h)
        std::swap(w, h);
    return QSizeF(w * kPixelsPerMm, h * kPixelsPerMm);
}

QRectF pageBodyOf(const ReportObject& page) {
    const QSizeF size = pageSizeOf(page);
    const double l = page.number(QStringLiteral("LeftMargin")) * kPixelsPerMm;
    const double r = page.number(QStringLiteral("RightMargin")) * kPixelsPerMm;
    const double t = page.number(QStringLiteral("TopMargin")) * kPixelsPerMm;
    const double b = page.number(QStringLiteral("BottomMargin")) * kPixelsPerMm;
    // Margins larger than the paper leave a negative width or height.
    return QRectF(l, t, size.width() - l - r, size.height() - t - b);
}

PreparedPage designView(const ReportObject& page) {
    PreparedPage out;
    out.size = pageSizeOf(page);
    const QRectF body = pageBodyOf(page);
    for (const auto& c : page.children()) {
        const ReportObject& band = *c;
        if (band.role() != Role::Band)
            continue;
        const double y = body.top() + band.number(QStringLiteral("Top"));
        DisplayItem strip;
        strip.kind = DisplayItem::Rect;
        strip.source = band.name();
        strip.rect = QRectF(body.left(), y, body.width(), band.number(QStringLiteral("Height")));
        strip.fill = QColor(0xF4, 0xF1, 0xE8);
        strip.frameColor = QColor(0xB0, 0xA8, 0x90);
        strip.frameWidth = 0.5;
        out.items.push_back(strip);
        DisplayItem caption;
        caption.kind = DisplayItem::Text;
        caption.source = band.name();
        // The caption sits at the right end of the strip, 200 wide and 14 high.
        caption.rect = QRectF(body.right() - 200, y, 200, 14);
        caption.text = band.classInfo().description + QStringLiteral(": ") + band.name();
        caption.fontFamily = QStringLiteral("DejaVu Sans");
        caption.fontSize = 7;
        caption.textColor = QColor(0x80, 0x78, 0x60);
        caption.hAlign = 1;
        caption.wordWrap = false;
        out.items.push_back(caption);
        for (const auto& v : band.children()) {
            DisplayItem it;
            // Children that are not views, or whose view kind is None, are skipped.
            if (!viewItem(*v, body.left() + band.number(QStringLiteral("Left")), y, it))
                continue;
            // The design view shows the Text property as stored, not an evaluated value.
            if (it.kind == DisplayItem::Text)
                it.text = v->text(QStringLiteral("Text"));
            out.items.push_back(std::move(it));
        }
    }
    return out;
}

} // namespace qev::report
