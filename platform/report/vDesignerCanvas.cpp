/*
 * Paints the model's current page at the chosen zoom inside a fixed margin, and turns mouse, key
 * and drop events into edits of the shared DesignerModel. Every position passes through toPage or
 * toWidget, so page units stay independent of zoom. A left press picks a drag mode (rubber band,
 * move or resize) from the selection and the object hit; each move recomputes geometries from the
 * press point and the geometries saved at the press; the release ends the model's gesture or turns
 * the rubber band into a selection. Signals such as designChanged, selectionChanged, placed,
 * moving and failed tell the owning window what to rebuild after each edit.
 */
#include "vDesignerCanvas.h"

#include "ReportViews.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace qev::report {

namespace {

// Both conversions add or subtract this margin, so page point (0,0) sits at widget pixel (40,40),
// and sizeHint adds it on both sides.
constexpr double kOffset = 40; // widget pixels around the page (a dialog's caption bar fits)
// Side of the selection squares in widget pixels. It is not multiplied by zoom, so the handles
// keep their size at every zoom.
constexpr double kHandle = 7;

// A missing property (index below zero) and a value designColor cannot turn into a valid colour
// both give the fallback. The default fallback is itself invalid, which lets callers such as
// paintControl test isValid() to see whether any fill is set.
QColor colorOf(const ReportObject& o, const char* property, QColor fallback = QColor()) {
    const int i = o.propertyIndex(QString::fromLatin1(property));
    const QColor c = i < 0 ? QColor() : designColor(o.value(i).toLongLong());
    return c.isValid() ? c : fallback;
}

// Family and size override the fallback only when they are set (non-empty, above zero). The style
// bits are always applied (1 bold, 2 italic, 4 underline), so a style of 0 clears a bold inherited
// from the fallback; a style of 5 gives bold and underline.
QFont fontOf(const ReportObject& o, const QFont& fallback) {
    QFont f = fallback;
    const QString family = o.text(QStringLiteral("Font.Name"));
    if (!family.isEmpty())
        f.setFamily(family);
    const int size = int(o.integer(QStringLiteral("Font.Size")));
    if (size > 0)
        f.setPointSizeF(size);
    const int style = int(o.integer(QStringLiteral("Font.Style")));
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    return f;
}

} // namespace

// StrongFocus lets arrow keys and Escape reach keyPressEvent. Mouse tracking makes mouseMoveEvent
// run with no button held, so the cursor can change over the resize handle.
DesignerCanvas::DesignerCanvas(DesignerModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAutoFillBackground(false);
}

// Limits zoom to the range 0.25–4, so a request of 10 becomes 4, then resizes the widget to match.
void DesignerCanvas::setZoom(double zoom) {
    zoom_ = std::clamp(zoom, 0.25, 4.0);
    refresh();
}

// Page size times zoom, plus the margin on each side. When there is no page, or its size is empty,
// it uses 400×300; a 600×800 page at zoom 0.5 gives 380×480.
QSize DesignerCanvas::sizeHint() const {
    const ReportObject* page = model_.currentPage();
    QSizeF s = page ? model_.geometry(page).size() : QSizeF(400, 300);
    if (s.isEmpty())
        s = QSizeF(400, 300);
    return QSize(int(s.width() * zoom_ + 2 * kOffset), int(s.height() * zoom_ + 2 * kOffset));
}

// Drags must carry this format for dragEnterEvent and dragMoveEvent to accept them; dropEvent
// reads the payload as UTF-8 text in two newline-separated parts.
QString DesignerCanvas::fieldMimeType() {
    return QStringLiteral("application/x-qevtrak-report-field");
}

// Resizing to sizeHint lets an enclosing scroll area follow changes of zoom or page.
// updateGeometry tells the layout, and update repaints.
void DesignerCanvas::refresh() {
    resize(sizeHint());
    updateGeometry();
    update();
}

// Inverse of toWidget: at zoom 2, widget point (140,60) maps to page point (50,10).
QPointF DesignerCanvas::toPage(QPointF w) const {
    return (w - QPointF(kOffset, kOffset)) / zoom_;
}

QPointF DesignerCanvas::toWidget(QPointF p) const {
    return p * zoom_ + QPointF(kOffset, kOffset);
}

// A square centred on the rectangle's bottom-right corner, in widget coordinates. paintEvent draws
// it and mousePressEvent hit-tests it with the same call, so what is shown is what can be grabbed.
QRectF DesignerCanvas::handleRect(const QRectF& r) const {
    const QPointF c = toWidget(r.bottomRight());
    return QRectF(c - QPointF(kHandle / 2, kHandle / 2), QSizeF(kHandle, kHandle));
}

// When one grid cell would be under 6 widget pixels the step doubles, and dots then fall every two
// steps: grid 4 at zoom 1 gives step 8 and a dot every 16 page units.
void DesignerCanvas::paintGrid(QPainter& p, const QRectF& area) {
    const double step = model_.gridSize() * zoom_ < 6 ? model_.gridSize() * 2 : model_.gridSize();
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    for (double y = area.top(); y <= area.bottom(); y += step * 2)
        for (double x = area.left(); x <= area.right(); x += step * 2)
            p.drawPoint(toWidget(QPointF(x, y)));
}

// The shadow is drawn before the page, 3 pixels down and right. save/restore confines the
// translation to paintPage, so the grid, the dashed body outline and the frameless outlines that
// follow use plain toWidget coordinates.
void DesignerCanvas::paintReportPage(QPainter& p, const ReportObject& page) {
    const PreparedPage view = designView(page);
    const QRectF w(toWidget(QPointF(0, 0)), view.size * zoom_);
    p.fillRect(w.translated(3, 3), QColor(0, 0, 0, 70));
    p.save();
    p.translate(w.topLeft());
    paintPage(p, view, zoom_);
    p.restore();
    const QRectF body = pageBodyOf(page);
    paintGrid(p, body);
    p.setPen(QPen(QColor(0x9a, 0xa8, 0xb8), 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(toWidget(body.topLeft()), body.size() * zoom_));
    // Objects without a frame show their outline while designing; an empty
    // picture says what it is.
    for (const DisplayItem& it : view.items) {
        // Skips items whose source is not on the page, objects that are not views, lines, and
        // items that already draw a frame.
        const ReportObject* o = page.find(it.source);
        if (!o || o->role() != Role::View || it.kind == DisplayItem::Line || it.frameSides)
            continue;
        const QRectF r(toWidget(it.rect.topLeft()), it.rect.size() * zoom_);
        p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DotLine));
        p.drawRect(r);
        if (it.kind == DisplayItem::Picture && it.picture.isNull()) {
            p.setPen(QColor(0x80, 0x80, 0x80));
            p.drawText(r, Qt::AlignCenter, QStringLiteral("Imagen"));
        }
    }
}

// Draws a look-alike of each dialog control kind. The font is taken from the control, then the
// page, then the widget.
void DesignerCanvas::paintControl(QPainter& p, const ReportObject& c) {
    const QRectF r(toWidget(model_.geometry(&c).topLeft()), model_.geometry(&c).size() * zoom_);
    QFont f = fontOf(c, fontOf(*model_.currentPage(), font()));
    // Scales the font with zoom and corrects to 96 dpi, with a floor of 4 points: 8 pt at zoom 1.5
    // on a 96 dpi screen gives 12 pt, while at zoom 0.25 it would be 2 and becomes 4.
    f.setPointSizeF(std::max(4.0, f.pointSizeF() * zoom_ * 96.0 / logicalDpiY()));
    p.setFont(f);
    const QColor text = colorOf(c, "Font.Color", Qt::black);
    const QColor fill = colorOf(c, "Color");
    const QString caption = c.text(QStringLiteral("Caption"));
    // Text keeps 3 scaled units of padding from the left and right edges.
    const QRectF inner = r.adjusted(3 * zoom_, 0, -3 * zoom_, 0);
    // The tick box is 13 page units, scaled, but never taller than the control itself.
    const double box = std::min(13.0 * zoom_, r.height());
    auto sunken = [&](QColor bg) {
        p.setPen(QColor(0x7a, 0x7a, 0x7a));
        p.setBrush(bg);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    };
    switch (c.classInfo().control) {
    case ControlKind::Label:
        if (fill.isValid())
            p.fillRect(r, fill);
        p.setPen(text);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, caption);
        break;
    case ControlKind::Edit:
    case ControlKind::DateEdit:
    case ControlKind::ComboBox: {
        sunken(fill.isValid() ? fill : Qt::white);
        p.setPen(text);
        QString t = c.text(QStringLiteral("Text"));
        // Date edits show a fixed mask rather than their Text.
        if (c.classInfo().control == ControlKind::DateEdit)
            t = QStringLiteral("dd/mm/aaaa");
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, t);
        if (c.classInfo().control != ControlKind::Edit) {
            // The drop-down button is a square as wide as the control is tall, at the right edge,
            // inset 1 pixel top and bottom.
            const QRectF b(r.right() - r.height(), r.top() + 1, r.height() - 1, r.height() - 2);
            p.fillRect(b, QColor(0xe4, 0xe4, 0xe4));
            QPainterPath arrow;
            const QPointF m = b.center();
            const double a = 3 * zoom_;
            arrow.moveTo(m + QPointF(-a, -a / 2));
            arrow.lineTo(m + QPointF(a, -a / 2));
            arrow.lineTo(m + QPointF(0, a / 2));
            p.fillPath(arrow, QColor(0x40, 0x40, 0x40));
        }
        break;
    }
    case ControlKind::Memo:
    case ControlKind::ListBox:
    case ControlKind::Grid: {
        sunken(fill.isValid() ? fill : Qt::white);
        p.setPen(text);
        // Lines is used first and Items when Lines is empty; a grid replaces both with its DataSet
        // name, shown in a header strip 18 scaled units high.
        QString t = c.text(QStringLiteral("Lines"));
        if (t.isEmpty())
            t = c.text(QStringLiteral("Items"));
        if (c.classInfo().control == ControlKind::Grid) {
            const double h = 18 * zoom_;
            p.fillRect(QRectF(r.left() + 1, r.top() + 1, r.width() - 2, h),
                       QColor(0xe8, 0xe8, 0xe8));
            t = c.text(QStringLiteral("DataSet"));
            p.drawText(QRectF(r.left() + 4, r.top(), r.width() - 8, h), Qt::AlignVCenter, t);
        } else {
            p.drawText(inner.adjusted(0, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, t);
        }
        break;
    }
    case ControlKind::Button: {
        p.setPen(QColor(0x70, 0x70, 0x70));
        p.setBrush(fill.isValid() ? fill : QColor(0xe9, 0xe9, 0xe9));
        p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 2, 2);
        p.setPen(text);
        p.drawText(r, Qt::AlignCenter, caption);
        break;
    }
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
        if (fill.isValid())
            p.fillRect(r, fill);
        const QRectF b(r.left() + 1, r.center().y() - box / 2, box, box);
        p.setPen(QColor(0x50, 0x50, 0x50));
        p.setBrush(Qt::white);
        if (c.classInfo().control == ControlKind::CheckBox)
            p.drawRect(b);
        else
            p.drawEllipse(b);
        if (c.flag(QStringLiteral("Checked"))) {
            p.setBrush(QColor(0x30, 0x30, 0x30));
            if (c.classInfo().control == ControlKind::RadioButton) {
                p.drawEllipse(b.adjusted(box / 4, box / 4, -box / 4, -box / 4));
            } else {
                p.setPen(QPen(QColor(0x30, 0x30, 0x30), std::max(1.5, 2 * zoom_)));
                p.drawPolyline(QPolygonF{b.topLeft() + QPointF(box * 0.2, box * 0.5),
                                         b.topLeft() + QPointF(box * 0.42, box * 0.75),
                                         b.topLeft() + QPointF(box * 0.8, box * 0.25)});
            }
        }
        p.setPen(text);
        p.drawText(r.adjusted(box + 5 * zoom_, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
        break;
    }
    case ControlKind::GroupBox: {
        // The border starts half a text line down, so the caption sits across the top edge.
        const double top = p.fontMetrics().height() / 2.0;
        p.setPen(QColor(0xa0, 0xa0, 0xa0));
        p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
        p.drawRect(r.adjusted(0, top, -1, -1));
        const double w = p.fontMetrics().horizontalAdvance(caption) + 6;
        const QRectF label(r.left() + 8 * zoom_, r.top(), w, top * 2);
        // The label is filled with the page's colour (with the same default as paintDialogPage) so
        // the border line disappears behind the caption.
        p.fillRect(label, colorOf(*model_.currentPage(), "Color", QColor(0xf0, 0xf0, 0xf0)));
        p.setPen(text);
        p.drawText(label, Qt::AlignCenter, caption);
        break;
    }
    case ControlKind::Panel:
        p.setPen(QColor(0xa0, 0xa0, 0xa0));
        p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(text);
        p.drawText(r, Qt::AlignCenter, caption);
        break;
    case ControlKind::Image:
        p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("Imagen"));
        break;
    default: {
        // The program's own controls: their class's icon and name.
        p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1, Qt::DashLine));
        p.setBrush(QColor(255, 255, 255, 120));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(text);
        p.drawText(r, Qt::AlignCenter, c.name());
        break;
    }
    }
}

// The frame (4 pixels plus a 24-pixel caption bar) is not zoomed; the caption shows the page's
// Caption, or its name when Caption is empty. Descendants are painted in order, so later objects
// cover earlier ones.
void DesignerCanvas::paintDialogPage(QPainter& p, const ReportObject& page) {
    const QRectF client = model_.geometry(&page);
    const QRectF w(toWidget(client.topLeft()), client.size() * zoom_);
    // The window around the client area: its caption bar.
    const double bar = 24;
    const QRectF frame = w.adjusted(-4, -bar - 4, 4, 4);
    p.fillRect(frame.translated(3, 3), QColor(0, 0, 0, 70));
    p.fillRect(frame, QColor(0xd4, 0xdc, 0xe6));
    p.setPen(QColor(0x20, 0x2a, 0x36));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRectF(frame.left() + 8, frame.top(), frame.width() - 16, bar + 4),
               Qt::AlignVCenter | Qt::AlignLeft,
               page.text(QStringLiteral("Caption")).isEmpty()
                   ? page.name()
                   : page.text(QStringLiteral("Caption")));
    // The client area is filled after the frame, so the page's Color covers the frame colour
    // inside it.
    p.fillRect(w, colorOf(page, "Color", QColor(0xf0, 0xf0, 0xf0)));
    paintGrid(p, client);
    for (ReportObject* o : page.descendants(false))
        if (o->role() == Role::DialogControl)
            paintControl(p, *o);
        else if (o->role() == Role::DataSet) {
            // Dataset components sit on the page as small icons.
            const QRectF r(toWidget(QPointF(o->number(QStringLiteral("Left")),
                                            o->number(QStringLiteral("Top")))),
                           QSizeF(28, 28));
            p.setPen(QColor(0x80, 0x80, 0x80));
            p.setBrush(Qt::white);
            p.drawRect(r);
            if (!o->classInfo().icon.isNull())
                p.drawImage(r.adjusted(4, 4, -4, -4), o->classInfo().icon);
        }
}

// Any other page role is shown as a list of its children. The selection frames and the rubber band
// are drawn over every kind of page.
void DesignerCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x8a, 0x93, 0x9c));
    const ReportObject* page = model_.currentPage();
    if (!page) {
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("El diseño no tiene páginas."));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    if (page->role() == Role::ReportPage)
        paintReportPage(p, *page);
    else if (page->role() == Role::DialogPage)
        paintDialogPage(p, *page);
    else {
        p.setPen(Qt::white);
        QStringList names;
        for (const auto& c : page->children())
            names << c->name() + QStringLiteral(" (") + c->className() + QLatin1Char(')');
        p.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("Página de datos\n\n") + names.join(QLatin1Char('\n')));
    }
    // The selection: a frame with corners each; the last one selected has
    // the resize handle at its bottom right.
    const ReportObject* s = model_.selected();
    for (const ReportObject* o : model_.selection()) {
        const QRectF g = model_.geometry(o);
        // Objects with a null geometry get no selection frame.
        if (g.isNull())
            continue;
        const QRectF w(toWidget(g.topLeft()), g.size() * zoom_);
        p.setPen(QPen(QColor(0x1a, 0x6f, 0xd8), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(w.adjusted(-1, -1, 0, 0));
        p.setPen(QColor(0x1a, 0x6f, 0xd8));
        p.setBrush(o == s ? QBrush(Qt::white) : QBrush(QColor(0xc8, 0xdc, 0xf4)));
        // Only three corners get squares; the bottom-right is left for the resize handle of the
        // last-selected object, the one mousePressEvent tests.
        for (const QPointF& corner : {w.topLeft(), w.topRight(), w.bottomLeft()})
            p.drawRect(
                QRectF(corner - QPointF(kHandle / 2, kHandle / 2), QSizeF(kHandle, kHandle)));
        if (o == s) {
            p.setBrush(QColor(0x1a, 0x6f, 0xd8));
            p.drawRect(handleRect(g));
        }
    }
    if (drag_ == Drag::Rubber && !rubber_.isEmpty()) {
        p.setPen(QPen(QColor(0x1a, 0x6f, 0xd8), 1, Qt::DotLine));
        p.setBrush(QColor(0x1a, 0x6f, 0xd8, 40));
        p.drawRect(QRectF(toWidget(rubber_.topLeft()), rubber_.size() * zoom_));
    }
}

// Only the left button acts.
void DesignerCanvas::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    setFocus();
    const QPointF at = toPage(e->position());
    pressedBand_.clear();
    // A pending palette class is cleared before addObject, so a failed placement still ends
    // placing mode; placed, designChanged and selectionChanged are emitted either way.
    if (!placing_.isEmpty()) {
        QString error;
        const QString cls = placing_;
        placing_.clear();
        if (!model_.addObject(cls, at, nullptr, &error))
            emit failed(error);
        emit placed();
        emit designChanged();
        emit selectionChanged();
        refresh();
        return;
    }
    pressPoint_ = at;
    ReportObject* s = model_.selected();
    ReportObject* hit = model_.objectAt(at);
    // The order of the branches decides the mode: Shift toggles a non-band object or starts a
    // rubber band; the handle of a lone selected object (not the page) resizes; a press inside a
    // single selected band moves it; an empty spot or an unselected band starts a rubber band;
    // otherwise the object is selected if needed and moved.
    if (e->modifiers() & Qt::ShiftModifier) {
        if (hit && hit->role() != Role::Band) {
            model_.toggleSelected(hit);
            emit selectionChanged();
            update();
            return;
        }
        drag_ = Drag::Rubber;
    } else if (s && s != model_.currentPage() && model_.selection().size() <= 1 &&
               handleRect(model_.geometry(s)).contains(e->position())) {
        drag_ = Drag::Resize;
    } else if (s && s->role() == Role::Band && model_.selection().size() == 1 && hit != s &&
               model_.geometry(s).contains(at)) {
        // Inside the selected band: a drag moves the band, even over its
        // objects; a click without moving selects the object clicked.
        if (hit)
            pressedBand_ = hit->name();
        drag_ = Drag::Move;
    } else if (!hit || (hit->role() == Role::Band && !model_.isSelected(hit))) {
        // An empty place, or a band not selected yet: a rubber band, or the
        // band's selection when the mouse does not move.
        if (hit)
            pressedBand_ = hit->name();
        drag_ = Drag::Rubber;
    } else {
        if (!model_.isSelected(hit)) {
            model_.select(hit);
            emit selectionChanged();
        }
        drag_ = Drag::Move;
    }
    rubber_ = QRectF();
    startGeometries_.clear();
    // The start geometries are kept by name, because mouseMoveEvent looks the objects up again
    // with root().find. beginGesture is paired with endGesture in mouseReleaseEvent.
    if (drag_ == Drag::Move || drag_ == Drag::Resize) {
        startGeometry_ = model_.geometry(model_.selected());
        if (drag_ == Drag::Move) {
            // Children move with their parent; a band moves only on its own.
            const auto chosen = model_.outermostSelection();
            for (ReportObject* o : chosen)
                if (o->role() != Role::Band || chosen.size() == 1)
                    startGeometries_ << qMakePair(o->name(), model_.geometry(o));
        }
        model_.beginGesture();
    }
    update();
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent* e) {
    const ReportObject* s = model_.selected();
    // With no drag under way, a move only sets the cursor.
    if (drag_ == Drag::None) {
        const bool onHandle = s && s != model_.currentPage() && model_.selection().size() <= 1 &&
                              handleRect(model_.geometry(s)).contains(e->position());
        setCursor(!placing_.isEmpty() ? Qt::CrossCursor
                  : onHandle          ? Qt::SizeFDiagCursor
                                      : Qt::ArrowCursor);
        return;
    }
    // The offset is measured from the press point, not from the previous event, and every move
    // starts again from the saved geometries, so steps never accumulate.
    const QPointF d = toPage(e->position()) - pressPoint_;
    if (drag_ == Drag::Rubber) {
        rubber_ = QRectF(pressPoint_, toPage(e->position())).normalized();
        update();
        return;
    }
    if (drag_ == Drag::Move) {
        for (const auto& [name, start] : startGeometries_)
            model_.setGeometry(model_.root().find(name), start.translated(d));
    } else {
        QRectF r = startGeometry_;
        // The top-left corner stays fixed: a 100×20 start dragged by (10,-5) becomes 110×15.
        r.setSize(QSizeF(r.width() + d.x(), r.height() + d.y()));
        model_.setGeometry(model_.selected(), r);
    }
    emit moving();
    update();
}

void DesignerCanvas::mouseReleaseEvent(QMouseEvent* e) {
    if (drag_ == Drag::Rubber) {
        drag_ = Drag::None;
        // A plain click: the band under it, or nothing.
        if (rubber_.width() < 3 && rubber_.height() < 3)
            model_.select(model_.root().find(pressedBand_));
        else
            model_.selectArea(rubber_);
        rubber_ = QRectF();
        pressedBand_.clear();
        emit selectionChanged();
        update();
        return;
    }
    if (drag_ != Drag::None) {
        model_.endGesture();
        const QPointF d = toPage(e->position()) - pressPoint_;
        // A move that began inside a band but travelled under 3 units in each direction counts as
        // a click and selects the object pressed. designChanged is still emitted after any
        // gesture.
        if (!pressedBand_.isEmpty() && std::abs(d.x()) < 3 && std::abs(d.y()) < 3) {
            model_.select(model_.root().find(pressedBand_));
            emit selectionChanged();
        }
        pressedBand_.clear();
        drag_ = Drag::None;
        emit designChanged();
        update();
    }
}

// Escape works in two stages, first dropping the palette's choice and then the selection. Arrow
// keys step by one grid size, moving the selection, or resizing it when Shift is held.
void DesignerCanvas::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Escape lets go of the palette's choice, then of the selection.
        if (!placing_.isEmpty()) {
            placing_.clear();
            emit placed();
        } else {
            model_.select(nullptr);
            emit selectionChanged();
        }
        update();
        return;
    }
    const double step = model_.gridSize();
    QPointF d;
    switch (e->key()) {
    case Qt::Key_Left:
        d = QPointF(-step, 0);
        break;
    case Qt::Key_Right:
        d = QPointF(step, 0);
        break;
    case Qt::Key_Up:
        d = QPointF(0, -step);
        break;
    case Qt::Key_Down:
        d = QPointF(0, step);
        break;
    default:
        // Other keys, and arrows when nothing is selected, go to QWidget, which passes them to the
        // parent.
        QWidget::keyPressEvent(e);
        return;
    }
    if (model_.selection().isEmpty()) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (e->modifiers() & Qt::ShiftModifier)
        model_.resizeSelection(QSizeF(d.x(), d.y()));
    else
        model_.moveSelection(d);
    emit designChanged();
    update();
}

// Accepting in both the enter and the move events is what lets the drag end in a drop here.
void DesignerCanvas::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasFormat(fieldMimeType()))
        e->acceptProposedAction();
}

void DesignerCanvas::dragMoveEvent(QDragMoveEvent* e) {
    if (e->mimeData()->hasFormat(fieldMimeType()))
        e->acceptProposedAction();
}

void DesignerCanvas::dropEvent(QDropEvent* e) {
    const QStringList parts =
        QString::fromUtf8(e->mimeData()->data(fieldMimeType())).split(QLatin1Char('\n'));
    // A payload without exactly two parts is ignored and the drop is left unaccepted.
    if (parts.size() != 2)
        return;
    QString error;
    // The field is added at the drop point in page units; on failure the error is reported and the
    // drop is not accepted.
    if (!model_.addFieldText(parts[0], parts[1], toPage(e->position()), &error)) {
        emit failed(error);
        return;
    }
    e->acceptProposedAction();
    emit placed();
    emit designChanged();
    emit selectionChanged();
    refresh();
}

} // namespace qev::report
