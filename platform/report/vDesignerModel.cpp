/*
 * The designer's model: it keeps which page is on view and which objects are selected (by name, so
 * both survive a design being replaced), and makes every change to the report's object tree. Each
 * edit first calls checkpoint(), which pushes a clone of the whole design onto the undo list.
 * Inside beginGesture()/endGesture() only the first checkpoint saves, so a drag, an align or a
 * paste undoes in one step. A gesture's end also puts a dragged band back into the stack and moves
 * any shifted view into the band now under it. Positions come from each object's
 * Left/Top/Width/Height, taken relative to its parent's origin, and bands are restacked from the
 * top with a gap between them. The model also handles the clipboard, a preview run over sample
 * records when the host's datasets are empty, the pick lists of the property editor, and saving
 * through the host's callback.
 */
#include "vDesignerModel.h"

#include "ReportViews.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace qev::report {

namespace {

// pushUndo drops the oldest snapshot once more than this many are kept, so undo reaches back at
// most this many edits.
constexpr size_t kUndoDepth = 100;
// stack() adds this after each band's height: bands 40 and 20 high get Top 0 and Top 52.
constexpr double kBandGap = 12; // between stacked bands, room for their captions

// What copy and cut keep: copies of objects, for any design of the run.
std::vector<std::unique_ptr<ReportObject>>& clipboard() {
    // A function-local static, so it is one list shared by every model and it lives until the
    // program ends; copying in one design and pasting in another works through it.
    static std::vector<std::unique_ptr<ReportObject>> clips;
    return clips;
}

// The three data levels; blockOf treats only these as owners of headers, footers and nested data
// bands.
bool isDataBand(const ReportObject* b) {
    const BandKind k = b->classInfo().band;
    return k == BandKind::MasterData || k == BandKind::DetailData || k == BandKind::SubdetailData;
}

// Nesting depth, 1 to 3, and 0 for any band that is not a data band. blockOf compares levels to
// decide whether a data band that follows belongs to the one being moved.
int dataLevel(const ReportObject* b) {
    switch (b->classInfo().band) {
    case BandKind::MasterData:
        return 1;
    case BandKind::DetailData:
        return 2;
    case BandKind::SubdetailData:
        return 3;
    default:
        return 0;
    }
}

// Group and data headers; blockOf hands them to the data band below them.
bool isHeaderBand(const ReportObject* b) {
    return b->classInfo().band == BandKind::GroupHeader ||
           b->classInfo().band == BandKind::DataHeader;
}

// Group and data footers; blockOf hands them to the data band above them.
bool isFooterBand(const ReportObject* b) {
    return b->classInfo().band == BandKind::GroupFooter ||
           b->classInfo().band == BandKind::DataFooter;
}

// The bands that move with order[i]: a data band takes the headers right
// above it, and below it its footers, child bands and the nested data bands
// of deeper levels (with their own headers); any other band its child bands.
std::pair<int, int> blockOf(const std::vector<ReportObject*>& order, int i) {
    // first and last are inclusive indexes into order and only ever grow outwards from i.
    int first = i, last = i;
    const int n = int(order.size());
    // Extends last over any run of Child bands directly after it.
    auto childAfter = [&] {
        while (last + 1 < n && order[size_t(last + 1)]->classInfo().band == BandKind::Child)
            ++last;
    };
    // A band that is not a data band takes only the child bands right after it.
    if (!isDataBand(order[size_t(i)])) {
        childAfter();
        return {first, last};
    }
    const int level = dataLevel(order[size_t(i)]);
    // Every header directly above the data band moves with it.
    while (first > 0 && isHeaderBand(order[size_t(first - 1)]))
        --first;
    // Trace for [PageHeader, DataHeader, MasterData, Child, DetailData, DataFooter, PageFooter]
    // with i = 2. first goes back to 1, childAfter takes the Child (last 3), DetailData is level 2
    // > 1 so last becomes 4, the DataFooter is taken (last 5), and PageFooter is neither a footer
    // nor a deeper data band, so the loop stops and the result is {1, 5}.
    for (;;) {
        childAfter();
        if (last + 1 >= n)
            break;
        const ReportObject* next = order[size_t(last + 1)];
        if (isFooterBand(next)) {
            ++last;
            continue;
        }
        // Headers belong to the data band that follows them.
        int j = last + 1;
        while (j < n && isHeaderBand(order[size_t(j)]))
            ++j;
        // Only a deeper data band, together with any headers in front of it, joins the block. One
        // of the same or a shallower level ends the block, and its headers stay with it.
        if (j < n && isDataBand(order[size_t(j)]) && dataLevel(order[size_t(j)]) > level) {
            last = j;
            continue;
        }
        break;
    }
    return {first, last};
}

// The static regex is built once. A letter or underscore comes first, then letters, digits or
// underscores, so "Memo1" passes and "1Memo" or "Memo 1" fail.
bool isIdentifier(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// The three page roles; the root report and objects on pages are not pages.
bool isPage(const ReportObject* o) {
    return o->role() == Role::DialogPage || o->role() == Role::ReportPage ||
           o->role() == Role::DataPage;
}

// "TfrxMemoView" -> "Memo", "TfrxDialogPage" -> "DialogPage": the base of new names.
QString nameBase(const QString& className) {
    // A class name with only a "T" in front loses that letter: "TButton" gives "Button".
    QString s = className;
    if (s.startsWith(QLatin1String("Tfrx"), Qt::CaseInsensitive))
        s = s.mid(4);
    else if (s.startsWith(QLatin1Char('T')))
        s = s.mid(1);
    // A suffix is cut only when something is left: "TfrxView" stays "View". The result is empty
    // only when nothing followed the prefix, and then the fixed fallback is used.
    for (const char* tail : {"View", "Control"})
        if (s.endsWith(QLatin1String(tail)) && s.size() > int(strlen(tail)))
            s.chop(int(strlen(tail)));
    return s.isEmpty() ? QStringLiteral("Objeto") : s;
}

// Whether an object of the class may be a child of the parent.
bool fits(const ClassInfo& cls, const ReportObject& parent) {
    // The rules for what may hold what. addObject and pasteInto refuse any parent that fails here.
    // Among dialog controls only a GroupBox or a Panel can hold other controls, and datasets may
    // go on a dialog page as well as a data page.
    switch (cls.role) {
    case Role::View:
        return parent.role() == Role::Band;
    case Role::Band:
        return parent.role() == Role::ReportPage;
    case Role::DialogControl:
        return parent.role() == Role::DialogPage ||
               (parent.role() == Role::DialogControl &&
                (parent.classInfo().control == ControlKind::GroupBox ||
                 parent.classInfo().control == ControlKind::Panel));
    case Role::DataSet:
        return parent.role() == Role::DataPage || parent.role() == Role::DialogPage;
    case Role::DialogPage:
    case Role::ReportPage:
    case Role::DataPage:
    case Role::Variable:
        return parent.role() == Role::Report;
    default:
        return false;
    }
}

// The message shown when fits() refuses a parent, picked by the role of the object being placed.
QString roleText(Role role) {
    switch (role) {
    case Role::View:
        return QStringLiteral("Los objetos de informe van dentro de una banda.");
    case Role::Band:
        return QStringLiteral("Las bandas van en una página de informe.");
    case Role::DialogControl:
        return QStringLiteral("Los controles van en una página de diálogo, un marco o un panel.");
    case Role::DataSet:
        return QStringLiteral("Los conjuntos de datos van en la página de datos.");
    default:
        return QStringLiteral("El objeto no puede ir ahí.");
    }
}

} // namespace

// A design made only of data pages, or with no pages, gets a report page at once. Then the first
// page that is not a data page is put on view, and the saved text is taken as the baseline for
// isModified().
DesignerModel::DesignerModel(Report& report, DesignerOptions options)
    : report_(report), options_(std::move(options)) {
    // A new design starts with a report page to put bands on.
    const auto designPages = [this] {
        QList<ReportObject*> out;
        for (ReportObject* page : pages())
            if (page->role() != Role::DataPage)
                out << page;
        return out;
    };
    if (designPages().isEmpty())
        root().insertChild(ReportObject::create(QStringLiteral("TfrxReportPage"),
                                                uniqueName(QStringLiteral("Page"))));
    // value(0) gives null on an empty list, and setCurrentPage ignores null.
    setCurrentPage(designPages().value(0));
    // Taken after the page is added, so an untouched new design does not read as modified.
    savedText_ = report_.save();
}

// ---- pages and selection

QList<ReportObject*> DesignerModel::pages() const {
    // Only direct children of the root, in child order. currentPage's pageIndex_ counts in this
    // list.
    QList<ReportObject*> out;
    for (const auto& c : root().children())
        if (isPage(c.get()))
            out << c.get();
    return out;
}

ReportObject* DesignerModel::findPath(const QString& name) const {
    // Every lookup of a kept name goes through here. An empty name finds nothing, and a name that
    // no longer exists (deleted, or gone after undo) also gives null.
    return name.isEmpty() ? nullptr : root().find(name);
}

// By name first, so the page stays on view after undo or redo replace the tree. If that name is
// gone, the old index is used, clamped to the pages there are: index 3 with two pages gives the
// second page.
ReportObject* DesignerModel::currentPage() const {
    const auto p = pages();
    if (ReportObject* o = findPath(page_); o && isPage(o))
        return o;
    return p.isEmpty() ? nullptr : p.value(std::clamp(pageIndex_, 0, int(p.size()) - 1));
}

// Ignores null and objects that are not pages. Switching page always empties the selection.
void DesignerModel::setCurrentPage(ReportObject* page) {
    if (!page || !isPage(page))
        return;
    page_ = page->name();
    pageIndex_ = int(pages().indexOf(page));
    selected_.clear();
}

// The most recently added name that still exists; with no such name, the page on view. The result
// is null only when there is no page.
ReportObject* DesignerModel::selected() const {
    for (auto it = selected_.rbegin(); it != selected_.rend(); ++it)
        if (ReportObject* o = findPath(*it))
            return o;
    return currentPage();
}

// Names that no longer resolve are skipped, and so are pages and the root, so this list can be
// empty while selected() still returns the page.
QList<ReportObject*> DesignerModel::selection() const {
    QList<ReportObject*> out;
    for (const QString& name : selected_)
        if (ReportObject* o = findPath(name); o && !isPage(o) && o != &root())
            out << o;
    return out;
}

bool DesignerModel::isSelected(const ReportObject* object) const {
    // Objects with no name can never be selected, since the selection is a list of names.
    return object && !object->name().isEmpty() && selected_.contains(object->name());
}

// Replaces the whole selection. Selecting an object on another page, for example from the object
// tree, also brings that page into view without clearing the new selection.
void DesignerModel::select(ReportObject* object) {
    selected_.clear();
    if (object && !object->name().isEmpty())
        selected_ << object->name();
    if (object && object != &root())
        for (ReportObject* p = object; p; p = p->parent())
            if (isPage(p) && p != currentPage()) {
                page_ = p->name();
                pageIndex_ = int(pages().indexOf(p));
            }
}

// Shift-click. Pages, the root and objects with no name are ignored.
void DesignerModel::toggleSelected(ReportObject* object) {
    if (!object || object->name().isEmpty() || isPage(object) || object == &root())
        return;
    // Only objects of the page on view go together.
    ReportObject* page = currentPage();
    bool onPage = false;
    // Checks every ancestor, not only the direct parent, so a control inside a panel counts as
    // being on the page.
    for (ReportObject* p = object->parent(); p; p = p->parent())
        onPage = onPage || p == page;
    // An object from another page cannot join the current set; it becomes a plain selection, which
    // also switches the page.
    if (!onPage) {
        select(object);
        return;
    }
    // removeOne fails when the name is absent, and then the name is added: a second Shift-click on
    // an object takes it out again.
    if (!selected_.removeOne(object->name()))
        selected_ << object->name();
}

// Rubber-band selection in page coordinates. It always clears the selection first, so an empty
// area leaves nothing selected.
void DesignerModel::selectArea(const QRectF& area) {
    selected_.clear();
    ReportObject* page = currentPage();
    if (!page || area.isEmpty())
        return;
    for (ReportObject* o : page->descendants(false)) {
        if (o->role() == Role::Band || o->name().isEmpty())
            continue;
        const QRectF g = geometry(o);
        // Bands and objects without a place are never taken. An object whose rectangle holds the
        // whole area is skipped, so a rubber band dragged inside a large object selects what is in
        // it and not the object itself.
        if (g.isNull() || !g.intersects(area) || g.contains(area))
            continue;
        selected_ << o->name();
    }
}

// ---- undo

void DesignerModel::checkpoint() {
    // Inside a gesture only the first call saves: that snapshot is the state before the gesture,
    // so one undo reverts all of it.
    modified_ = true;
    if (gesture_ > 0) {
        if (gestureSaved_)
            return;
        gestureSaved_ = true;
    }
    pushUndo(root().clone());
}

// Any new undo step empties redo. Past kUndoDepth the oldest step is dropped.
void DesignerModel::pushUndo(std::unique_ptr<ReportObject> design) {
    undo_.push_back(std::move(design));
    if (undo_.size() > kUndoDepth)
        undo_.erase(undo_.begin());
    redo_.clear();
}

// Compares the saved text as well, so undoing back to the saved state reads as unmodified.
// modified_ skips the save() call when nothing has been edited.
bool DesignerModel::isModified() const {
    return modified_ && report_.save() != savedText_;
}

// Called after a successful save; the current text becomes the new baseline.
void DesignerModel::markSaved() {
    modified_ = false;
    savedText_ = report_.save();
}

// Replaces the whole tree. Page and selection are kept as names, so they follow into the restored
// design when those names exist there.
void DesignerModel::restore(std::unique_ptr<ReportObject> design) {
    report_.setDesign(std::move(design));
    modified_ = true;
}

// Undo and redo mirror each other: the current design goes onto the other list before the last
// snapshot of this list replaces it. An empty list returns false and changes nothing.
bool DesignerModel::step(std::vector<std::unique_ptr<ReportObject>>& from,
                         std::vector<std::unique_ptr<ReportObject>>& to) {
    if (from.empty())
        return false;
    to.push_back(root().clone());
    auto design = std::move(from.back());
    from.pop_back();
    restore(std::move(design));
    return true;
}

bool DesignerModel::undo() {
    return step(undo_, redo_);
}

bool DesignerModel::redo() {
    return step(redo_, undo_);
}

// Gestures nest through a counter; only the outermost begin resets the saved flag.
void DesignerModel::beginGesture() {
    if (gesture_++ == 0)
        gestureSaved_ = false;
}

// Only the outermost end finishes. The band move comes first, so views then settle against bands
// at their final places.
void DesignerModel::endGesture() {
    if (gesture_ > 0 && --gesture_ == 0) {
        finishBandMove();
        settleViews();
    }
}

// The list is copied and emptied before the work, so the next gesture starts with nothing queued.
void DesignerModel::settleViews() {
    const QStringList moved = movedViews_;
    movedViews_.clear();
    for (const QString& name : moved) {
        ReportObject* view = findPath(name);
        if (!view || view->role() != Role::View || !view->parent())
            continue;
        const QRectF g = geometry(view);
        ReportObject* band = containerAt(Role::View, g.center());
        // Skipped when no band holds the view's centre, when it is already its parent, or when the
        // band is not directly on a page.
        if (!band || band == view->parent() || !isPage(band->parent()))
            continue;
        // The page position is read before taking the view out, because geometry depends on the
        // parent. It is then written relative to the new band: a view at page y 130 dropped into a
        // band whose top is 100 gets Top 30.
        auto taken = view->parent()->takeChild(view);
        ReportObject* o = band->insertChild(std::move(taken));
        const QPointF local = g.topLeft() - geometry(band).topLeft();
        o->setValue(QStringLiteral("Left"), local.x());
        o->setValue(QStringLiteral("Top"), local.y());
    }
}

// ---- editing

QString DesignerModel::uniqueName(const QString& base) const {
    // base followed by the first number not in use: with Page1 and Page2 present, "Page" gives
    // Page3. Unbounded, since the design holds finitely many names.
    for (int n = 1;; ++n) {
        const QString name = base + QString::number(n);
        if (!root().find(name))
            return name;
    }
}

// Nearest multiple of kGrid; std::round sends halfway values away from zero.
double DesignerModel::snap(double v) const {
    return std::round(v / kGrid) * kGrid;
}

// Where the parent's frame starts in page coordinates. Bands count from the page body, views and
// controls from their parent's top left (which recurses through geometry), and anything else from
// the page corner.
QPointF DesignerModel::origin(const ReportObject* object) const {
    const ReportObject* parent = object->parent();
    if (!parent)
        return {};
    switch (parent->role()) {
    case Role::ReportPage:
        return pageBodyOf(*parent).topLeft();
    case Role::Band:
    case Role::DialogControl:
        return geometry(parent).topLeft();
    default:
        return {};
    }
}

// Page coordinates. A null rect means the object has no place (datasets, variables, data pages);
// callers use isNull() to skip those.
QRectF DesignerModel::geometry(const ReportObject* o) const {
    if (!o)
        return {};
    const QPointF at = origin(o);
    switch (o->role()) {
    // A band ignores Left and Width: it spans the page body, and its x is the body's left.
    case Role::Band: {
        const ReportObject* page = o->parent();
        const double width =
            page && page->role() == Role::ReportPage ? pageBodyOf(*page).width() : 0;
        return QRectF(at.x(), at.y() + o->number(QStringLiteral("Top")), width,
                      o->number(QStringLiteral("Height")));
    }
    case Role::View:
    case Role::DialogControl:
        return QRectF(
            at + QPointF(o->number(QStringLiteral("Left")), o->number(QStringLiteral("Top"))),
            QSizeF(o->number(QStringLiteral("Width")), o->number(QStringLiteral("Height"))));
    case Role::ReportPage:
        return QRectF(QPointF(0, 0), pageSizeOf(*o));
    case Role::DialogPage:
        return QRectF(0, 0, o->number(QStringLiteral("ClientWidth")),
                      o->number(QStringLiteral("ClientHeight")));
    default:
        return {};
    }
}

// Snapped to the grid; drags and align use place() with onGrid false so relative offsets are not
// rounded away.
void DesignerModel::setGeometry(ReportObject* o, const QRectF& rect) {
    place(o, rect, true);
}

// rect is in page coordinates and is turned into the parent's frame before it is stored. An object
// without a place is left alone.
void DesignerModel::place(ReportObject* o, const QRectF& rect, bool onGrid) {
    if (!o || geometry(o).isNull())
        return;
    const auto fit = [&](double v) { return onGrid ? snap(v) : v; };
    const QPointF at = origin(o);
    // Neither side can shrink below one grid step.
    const double minSize = kGrid;
    // Dialog controls keep whole numbers; the others keep doubles.
    const bool integer = o->role() == Role::DialogControl;
    auto put = [&](const char* name, double v) {
        const QVariant value = integer ? QVariant(qlonglong(std::lround(v))) : QVariant(v);
        o->setValue(QString::fromLatin1(name), value);
    };
    // Bands only store Top and Height. Top never goes below 0.
    if (o->role() == Role::Band) {
        const double top = std::max(0.0, fit(rect.top() - at.y()));
        const double height = std::max(minSize, fit(rect.height()));
        const bool moved = top != o->number(QStringLiteral("Top"));
        // An unchanged band returns before checkpoint, so no empty undo step is made.
        if (!moved && height == o->number(QStringLiteral("Height")))
            return;
        checkpoint();
        // The first move of a band in a gesture records the stack order as it was, once.
        // finishBandMove needs that order to find the block, because by then the Tops have
        // changed.
        if (moved && movingBand_ != o->name()) {
            movingBand_ = o->name();
            orderBeforeMove_.clear();
            for (ReportObject* b : bandOrder(o->parent()))
                orderBeforeMove_ << b->name();
        }
        put("Top", top);
        put("Height", height);
        // A dragged band finds its place when the drag ends; a taller or
        // shorter one pushes those below it at once.
        if (gesture_ == 0 && !movingBand_.isEmpty())
            finishBandMove();
        else if (movingBand_.isEmpty())
            stack(bandOrder(o->parent()));
        return;
    }
    // The old rectangle, compared below so that an unchanged place makes no undo step.
    const QRectF old = geometry(o);
    const QRectF r(
        QPointF(fit(rect.left() - at.x()), fit(rect.top() - at.y())),
        QSizeF(std::max(minSize, fit(rect.width())), std::max(minSize, fit(rect.height()))));
    if (r.translated(at) == old)
        return;
    checkpoint();
    put("Left", r.left());
    put("Top", r.top());
    put("Width", r.width());
    put("Height", r.height());
    // Only a view whose position changed is queued to settle; a resize alone never changes its
    // band.
    if (o->role() == Role::View && r.topLeft() != old.topLeft() - at) {
        if (!movedViews_.contains(o->name()))
            movedViews_ << o->name();
        // Outside a gesture the view settles at once; inside, it waits for endGesture.
        if (gesture_ == 0)
            settleViews();
    }
}

// Bands of the page by Top, which is their running order. The stable sort keeps child order for
// equal Tops.
std::vector<ReportObject*> DesignerModel::bandOrder(const ReportObject* page) const {
    std::vector<ReportObject*> out;
    if (!page)
        return out;
    for (const auto& c : page->children())
        if (c->role() == Role::Band)
            out.push_back(c.get());
    std::stable_sort(out.begin(), out.end(), [](const ReportObject* a, const ReportObject* b) {
        return a->number(QStringLiteral("Top")) < b->number(QStringLiteral("Top"));
    });
    return out;
}

// The order for the object tree: bands in stack order first, then the other children in child
// order.
QList<ReportObject*> DesignerModel::listedChildren(const ReportObject& object) const {
    QList<ReportObject*> out;
    for (ReportObject* band : bandOrder(&object))
        out << band;
    for (const auto& c : object.children())
        if (c->role() != Role::Band)
            out << c.get();
    return out;
}

// Lays the bands out from 0 with kBandGap after each one, whatever their old Tops were. Only Tops
// that differ are written.
void DesignerModel::stack(const std::vector<ReportObject*>& order) {
    double y = 0;
    for (ReportObject* b : order) {
        if (b->number(QStringLiteral("Top")) != y)
            b->setValue(QStringLiteral("Top"), y);
        y += b->number(QStringLiteral("Height")) + kBandGap;
    }
}

// State is cleared before the work, so a later band move starts fresh even if this one returns
// early.
void DesignerModel::finishBandMove() {
    if (movingBand_.isEmpty())
        return;
    ReportObject* band = findPath(movingBand_);
    const QStringList before = orderBeforeMove_;
    movingBand_.clear();
    orderBeforeMove_.clear();
    if (!band || !band->parent())
        return;
    std::vector<ReportObject*> old;
    // The order before the move, keeping only bands that still exist on the same page.
    for (const QString& name : before)
        if (ReportObject* b = findPath(name); b && b->parent() == band->parent())
            old.push_back(b);
    const auto it = std::find(old.begin(), old.end(), band);
    // A band that was not in the recorded order simply gets the stack closed up.
    if (it == old.end()) {
        stack(bandOrder(band->parent()));
        return;
    }
    // The band's block leaves its place and goes where the band's middle is
    // now, among the others (which have not moved).
    const auto [first, last] = blockOf(old, int(it - old.begin()));
    std::vector<ReportObject*> block(old.begin() + first, old.begin() + last + 1), order;
    for (int i = 0; i < int(old.size()); ++i)
        if (i < first || i > last)
            order.push_back(old[size_t(i)]);
    const double middle =
        band->number(QStringLiteral("Top")) + band->number(QStringLiteral("Height")) / 2;
    size_t at = 0;
    while (at < order.size() && order[at]->number(QStringLiteral("Top")) +
                                        order[at]->number(QStringLiteral("Height")) / 2 <
                                    middle)
        ++at;
    order.insert(order.begin() + long(at), block.begin(), block.end());
    stack(order);
}

// The search runs over the objects of the page on view only. Each rectangle is widened by 2 on
// every side, so thin lines and edges can still be hit.
ReportObject* DesignerModel::objectAt(QPointF point) const {
    ReportObject* page = currentPage();
    if (!page)
        return nullptr;
    // Children are drawn after their parents and later ones over earlier
    // ones: the last object in document order that holds the point wins.
    const auto all = page->descendants(false);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const QRectF g = geometry(*it);
        if (!g.isNull() && g.adjusted(-2, -2, 2, 2).contains(point))
            return *it;
    }
    return nullptr;
}

// The default parent for an object of the given role at point. Callers pass (-1, -1) when there is
// no point.
ReportObject* DesignerModel::containerAt(Role role, QPointF point) const {
    ReportObject* page = currentPage();
    if (!page)
        return nullptr;
    // For views, the last band in child order whose rectangle holds the point.
    if (role == Role::View) {
        ReportObject* best = nullptr;
        for (const auto& c : page->children())
            if (c->role() == Role::Band && geometry(c.get()).contains(point))
                best = c.get();
        return best;
    }
    if (role == Role::DialogControl) {
        // For controls, the last GroupBox or Panel in document order that holds the point, which
        // is also the innermost. Otherwise the dialog page, and null on other pages.
        ReportObject* best = page->role() == Role::DialogPage ? page : nullptr;
        for (ReportObject* o : page->descendants(false))
            if (o->role() == Role::DialogControl &&
                (o->classInfo().control == ControlKind::GroupBox ||
                 o->classInfo().control == ControlKind::Panel) &&
                geometry(o).contains(point))
                best = o;
        return best;
    }
    // A dataset goes on a data or dialog page on view; otherwise on the design's first data page,
    // and null if there is none.
    if (role == Role::DataSet) {
        if (page->role() == Role::DataPage || page->role() == Role::DialogPage)
            return page;
        for (const auto& c : root().children())
            if (c->role() == Role::DataPage)
                return c.get();
        return nullptr;
    }
    if (role == Role::Band)
        return page->role() == Role::ReportPage ? page : nullptr;
    // Pages and variables go on the root.
    return &root();
}

ReportObject* DesignerModel::addObject(const QString& className, std::optional<QPointF> at,
                                       ReportObject* parent, QString* error) {
    auto fail = [&](const QString& why) -> ReportObject* {
        if (error)
            *error = why;
        return nullptr;
    };
    const ClassInfo* cls = ClassRegistry::instance().find(className);
    // Abstract classes and the report itself cannot be placed.
    if (!cls || cls->role == Role::Abstract || cls->role == Role::Report)
        return fail(QStringLiteral("Clase de objeto desconocida: ") + className);
    // Without a point a view goes into the selected band.
    if (!parent && !at && cls->role == Role::View)
        parent = selected() ? selected()->ancestorOfRole(Role::Band) : nullptr;
    // Without a point, a control goes into the selected control if that can hold it, or else into
    // containerAt's default.
    if (!parent && !at && cls->role == Role::DialogControl)
        parent = selected() && selected()->role() == Role::DialogControl && fits(*cls, *selected())
                     ? selected()
                     : containerAt(cls->role, QPointF(-1, -1));
    if (!parent)
        parent = containerAt(cls->role, at.value_or(QPointF(-1, -1)));
    // checkpoint runs before the data page is made, so undo removes it along with the dataset.
    if (!parent && cls->role == Role::DataSet) {
        // The design has no data page yet: it gets one.
        checkpoint();
        parent = root().insertChild(ReportObject::create(QStringLiteral("TfrxDataPage"),
                                                         uniqueName(QStringLiteral("Data"))));
    }
    if (!parent || !fits(*cls, *parent))
        return fail(roleText(cls->role));
    auto object = ReportObject::create(cls->name, uniqueName(nameBase(cls->name)));
    if (!object)
        return fail(QStringLiteral("Clase de objeto desconocida: ") + className);
    // The band used as an anchor in the stack: the selected band itself, or the band that holds
    // the selected object.
    ReportObject* band =
        cls->role == Role::Band && selected() ? selected()->ancestorOfRole(Role::Band) : nullptr;
    if (band && selected()->role() == Role::Band)
        band = selected();
    checkpoint();
    // Taken before the insert, so the new band is not yet in the order it is placed into.
    std::vector<ReportObject*> order = bandOrder(parent);
    ReportObject* o = parent->insertChild(std::move(object));
    if (cls->role == Role::Band) {
        // By default a new band goes last.
        size_t index = order.size();
        // Moves an index past any child bands standing at it.
        const auto after = [&](size_t i) {
            while (i < order.size() && order[i]->classInfo().band == BandKind::Child)
                ++i;
            return i;
        };
        const BandKind kind = cls->band;
        const auto pos = band ? std::find(order.begin(), order.end(), band) : order.end();
        if (at) {
            // Band Tops count from the page body, so the click is converted first. The band goes
            // in front of the first band whose middle is below the click: with middles 20 and 72,
            // a click at 50 gives index 1.
            const double y = at->y() - pageBodyOf(*parent).top();
            index = 0;
            while (index < order.size() &&
                   order[index]->number(QStringLiteral("Top")) +
                           order[index]->number(QStringLiteral("Height")) / 2 <
                       y)
                ++index;
        } else if (pos != order.end()) {
            const size_t i = size_t(pos - order.begin());
            // A header goes right in front of the data band, so it sits innermost among any
            // headers already there.
            if (isDataBand(band) && (kind == BandKind::GroupHeader || kind == BandKind::DataHeader))
                index = i; // the data band's innermost header
            else if (isDataBand(band) && kind == BandKind::GroupFooter) {
                // A group footer goes after the data band, its children and any data footers with
                // their own children, so it closes around them.
                index = after(i + 1);
                while (index < order.size() &&
                       order[index]->classInfo().band == BandKind::DataFooter)
                    index = after(index + 1);
            } else
                index = after(i + 1);
        } else if (kind == BandKind::ReportTitle || kind == BandKind::PageHeader ||
                   kind == BandKind::ColumnHeader) {
            // A title, page header or column header with no anchor goes after the bands of those
            // three kinds at the top; any other kind without an anchor goes last.
            index = 0;
            while (index < order.size() &&
                   (order[index]->classInfo().band == BandKind::ReportTitle ||
                    order[index]->classInfo().band == BandKind::PageHeader ||
                    order[index]->classInfo().band == BandKind::ColumnHeader))
                ++index;
        }
        // stack() gives every band its Top from the new order.
        order.insert(order.begin() + long(index), o);
        stack(order);
    } else if (!geometry(o).isNull()) {
        // The point relative to the parent; without a point that is the parent's own origin, so 0,
        // 0.
        const QPointF local = at.value_or(origin(o)) - origin(o);
        const bool integer = cls->role == Role::DialogControl;
        const double x = std::max(0.0, snap(local.x()));
        double y = snap(local.y());
        // A view placed low in its band stays inside it (a band taller than
        // the view has room for it).
        if (parent->role() == Role::Band)
            y = std::min(y, std::floor((parent->number(QStringLiteral("Height")) -
                                        o->number(QStringLiteral("Height"))) /
                                       kGrid) *
                                kGrid);
        // Before this, a view in a band was held to the last grid step at which it still fits
        // inside the band's height. A view taller than its band ends up at 0 here.
        y = std::max(0.0, y);
        o->setValue(QStringLiteral("Left"), integer ? QVariant(qlonglong(x)) : QVariant(x));
        o->setValue(QStringLiteral("Top"), integer ? QVariant(qlonglong(y)) : QVariant(y));
    }
    // Captions that name the control show at once what was placed.
    if (o->propertyIndex(QStringLiteral("Caption")) >= 0 && cls->role == Role::DialogControl &&
        cls->control != ControlKind::Panel)
        o->setValue(QStringLiteral("Caption"), o->name());
    // The new object becomes the whole selection, which also brings its page into view.
    select(o);
    return o;
}

// Only dialog and report pages; any other role gets a report page. Data pages are made by
// addObject when a dataset needs one.
ReportObject* DesignerModel::addPage(Role role) {
    const QString cls = role == Role::DialogPage ? QStringLiteral("TfrxDialogPage")
                                                 : QStringLiteral("TfrxReportPage");
    checkpoint();
    auto page =
        ReportObject::create(cls, uniqueName(role == Role::DialogPage ? QStringLiteral("DialogPage")
                                                                      : QStringLiteral("Page")));
    ReportObject* p = root().insertChild(std::move(page));
    setCurrentPage(p);
    return p;
}

bool DesignerModel::deleteObject(ReportObject* object, QString* error) {
    // The root and anything without a parent cannot be deleted.
    if (!object || object == &root() || !object->parent()) {
        if (error)
            *error = QStringLiteral("El informe no se puede eliminar.");
        return false;
    }
    // The last page that is not a data page is kept; data pages never count toward that.
    if (isPage(object) && object->role() != Role::DataPage) {
        int designPages = 0;
        for (ReportObject* p : pages())
            designPages += p->role() != Role::DataPage;
        if (designPages <= 1) {
            if (error)
                *error = QStringLiteral("El diseño debe conservar al menos una página.");
            return false;
        }
    }
    checkpoint();
    // The parent and the roles are read before takeChild, which removes the object.
    ReportObject* parent = object->parent();
    const bool wasPage = isPage(object);
    const bool wasBand = object->role() == Role::Band;
    parent->takeChild(object);
    // The gap left by a deleted band closes at once.
    if (wasBand)
        stack(bandOrder(parent));
    // After deleting a page the view goes back to the first page.
    if (wasPage) {
        page_.clear();
        pageIndex_ = 0;
        selected_.clear();
    } else {
        // The parent becomes the selection; when that is a page, nothing is selected and
        // selected() falls back to the page.
        select(isPage(parent) ? nullptr : parent);
    }
    return true;
}

// An empty path clears the picture by going through setProperty.
bool DesignerModel::loadPicture(ReportObject* object, const QString& property, const QString& path,
                                QString* error) {
    if (path.isEmpty())
        return setProperty(object, property, QString(), error);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("No se ha podido leer «%1»: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // The bytes must decode as an image. The file's own bytes are stored, not a re-encoding of the
    // image.
    if (QImage::fromData(bytes).isNull()) {
        if (error)
            *error = QStringLiteral("«%1» no es una imagen que se pueda cargar.").arg(path);
        return false;
    }
    // The design keeps the file's own bytes, written as base64.
    return setProperty(object, property, QString::fromLatin1(bytes.toBase64()), error);
}

// Every edit typed in the property editor comes here; the result and error text go back to the
// caller.
bool DesignerModel::setProperty(ReportObject* object, const QString& property, const QString& text,
                                QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!object)
        return fail(QStringLiteral("No hay ningún objeto seleccionado."));
    // Renames are checked apart from other properties: the new name must be an identifier that no
    // other object uses.
    if (property.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) {
        const QString name = text.trimmed();
        if (name == object->name())
            return true;
        if (!isIdentifier(name))
            return fail(QStringLiteral("«%1» no es un nombre válido: use letras, cifras y «_», "
                                       "sin empezar por una cifra.")
                            .arg(name));
        if (ReportObject* other = root().find(name); other && other != object)
            return fail(QStringLiteral("Ya existe un objeto llamado «%1».").arg(name));
        checkpoint();
        // Selection and current page hold names, so they are renamed along with the object;
        // otherwise both would lose it.
        const int selectedAt = int(selected_.indexOf(object->name()));
        const bool wasPage = object->name() == page_;
        object->setName(name);
        if (selectedAt >= 0)
            selected_[selectedAt] = name;
        if (wasPage)
            page_ = name;
        return true;
    }
    const int i = object->propertyIndex(property);
    if (i < 0)
        return fail(QStringLiteral("%1 no tiene la propiedad %2.").arg(object->name(), property));
    const PropertyInfo& p = object->propertyInfo(i);
    // Text equal to the stored form or the shown form changes nothing and makes no undo step.
    if (object->valueText(i) == text || displayText(object, i) == text)
        return true;
    // A band's width is that of the page body, so typing one is refused.
    if (isFixed(object, i))
        return fail(
            QStringLiteral("Una banda ocupa el ancho de la página: su ancho no se cambia."));
    // The old value is kept to put back on failure, and the clone becomes the undo step only if
    // the change succeeds.
    const QVariant before = object->value(i);
    auto copy = root().clone();
    // A band's Top typed in moves it in the stack, its Height pushes the others.
    const bool bandTop = object->role() == Role::Band && p.name == QLatin1String("Top");
    const bool bandHeight = object->role() == Role::Band && p.name == QLatin1String("Height");
    // A band's order before its Top changes, needed by finishBandMove below.
    QStringList order;
    if (bandTop)
        for (ReportObject* b : bandOrder(object->parent()))
            order << b->name();
    // Enumerations accept their names, booleans True and False, numbers the
    // point or the comma; everything else its text.
    bool ok = false;
    if (p.kind == PropKind::Boolean) {
        const QString t = text.trimmed().toLower();
        // Case-insensitive: "TRUE" is accepted; anything else is an error.
        if (t == QLatin1String("true") || t == QLatin1String("false"))
            ok = object->setValue(i, t == QLatin1String("true"));
    } else if (p.kind == PropKind::Float || p.kind == PropKind::Integer) {
        QString t = text.trimmed();
        // "2,5" reads as 2.5; an integer property rounds it with llround, to 3.
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool number = false;
        const double v = t.toDouble(&number);
        if (number)
            ok = object->setValue(i, p.kind == PropKind::Integer
                                         ? QVariant(qlonglong(std::llround(v)))
                                         : QVariant(v));
    } else {
        ok = object->setValueText(i, text);
    }
    // The old value is written back and a message tells what the property expects.
    if (!ok) {
        object->setValue(i, before);
        QString what;
        switch (p.kind) {
        case PropKind::Integer:
            what = QStringLiteral("un número entero");
            break;
        case PropKind::Float:
            what = QStringLiteral("un número");
            break;
        case PropKind::Boolean:
            what = QStringLiteral("True o False");
            break;
        case PropKind::Enum:
            what = QStringLiteral("uno de: ") + p.enumNames.join(QStringLiteral(", "));
            break;
        case PropKind::Color:
            what = QStringLiteral("un color (clRed, $0000FF o un número)");
            break;
        default:
            what = QStringLiteral("un valor válido");
        }
        return fail(
            QStringLiteral("Valor no válido para %1: «%2». Se espera %3.").arg(p.name, text, what));
    }
    // The change is kept; the copy taken before it is the undo step.
    modified_ = true;
    // The same rule as checkpoint: outside a gesture each change is a step, and inside one only
    // its first.
    if (gesture_ == 0 || !gestureSaved_) {
        gestureSaved_ = gesture_ > 0;
        pushUndo(std::move(copy));
    }
    // A typed Top is treated like a band dragged to that Top: its block moves to where its middle
    // now falls and the stack is rebuilt, so the number typed is not kept as typed.
    if (bandTop) {
        movingBand_ = object->name();
        orderBeforeMove_ = order;
        finishBandMove();
    } else if (bandHeight) {
        stack(bandOrder(object->parent()));
    }
    return true;
}

// Returns false on unchanged text, so no undo step is made.
bool DesignerModel::setScript(const QString& text) {
    if (root().text(QStringLiteral("ScriptText")) == text)
        return false;
    checkpoint();
    root().setValue(QStringLiteral("ScriptText"), text);
    return true;
}

// checkpoint runs first, so a new design can be undone. The page is named Page1 directly, since
// the new tree has nothing else.
void DesignerModel::newDesign() {
    checkpoint();
    auto design = ReportObject::create(QStringLiteral("TfrxReport"));
    design->insertChild(
        ReportObject::create(QStringLiteral("TfrxReportPage"), QStringLiteral("Page1")));
    restore(std::move(design));
    page_.clear();
    pageIndex_ = 0;
    selected_.clear();
}

// The snapshot is pushed only when the load succeeds, so undo can go back to the previous design.
// The loaded text becomes the saved baseline.
bool DesignerModel::loadDesign(const QString& text, QString* error) {
    auto copy = root().clone();
    if (!report_.load(text, error))
        return false;
    pushUndo(std::move(copy));
    modified_ = false;
    savedText_ = report_.save();
    page_.clear();
    pageIndex_ = 0;
    selected_.clear();
    return true;
}

// With no object selected, this deletes selected(), which is the page on view; deleteObject
// refuses the last design page.
bool DesignerModel::deleteSelection(QString* error) {
    QList<ReportObject*> chosen = selection();
    if (chosen.isEmpty())
        return deleteObject(selected(), error);
    // Children of selected objects go with them.
    QStringList names;
    // Names are gathered first, since each delete changes the tree. Children of a selected object
    // go with it and are not looked up again.
    for (ReportObject* o : outermostSelection())
        names << o->name();
    beginGesture();
    bool ok = true;
    for (const QString& name : names)
        if (ReportObject* o = findPath(name))
            ok = deleteObject(o, error) && ok;
    endGesture();
    return ok;
}

// A memo at the drop point whose text is [dataset."field"]. The gesture makes placing and setting
// the text one undo step.
ReportObject* DesignerModel::addFieldText(const QString& dataSet, const QString& field, QPointF at,
                                          QString* error) {
    beginGesture();
    ReportObject* text = addObject(QStringLiteral("TfrxMemoView"), at, nullptr, error);
    if (text)
        setProperty(text, QStringLiteral("Text"), QStringLiteral("[%1.\"%2\"]").arg(dataSet, field),
                    error);
    endGesture();
    return text;
}

// ---- the selection as a whole

QList<ReportObject*> DesignerModel::placedSelection(bool bands) const {
    // Selected objects that have a place; bands only when asked for.
    QList<ReportObject*> out;
    for (ReportObject* o : selection())
        if (!geometry(o).isNull() && (bands || o->role() != Role::Band))
            out << o;
    return out;
}

// Without snapping, so objects keep their offsets from each other. Bands are left out; children
// move with a selected parent through origin.
void DesignerModel::moveSelection(QPointF delta) {
    beginGesture();
    // Children move with their parent.
    for (ReportObject* o : outermostSelection())
        if (o->role() != Role::Band && !geometry(o).isNull())
            place(o, geometry(o).translated(delta), false);
    endGesture();
}

// Bands are included; place() keeps only their Height, so their width follows the page.
void DesignerModel::resizeSelection(QSizeF delta) {
    beginGesture();
    for (ReportObject* o : placedSelection(true)) {
        QRectF g = geometry(o);
        g.setSize(g.size() + delta);
        place(o, g, false);
    }
    endGesture();
}

// Returns false when too few objects are selected: two to align, three to space. The reference is
// the first of placedSelection, which is the earliest one selected.
bool DesignerModel::align(Align how) {
    const auto chosen = placedSelection(false);
    const bool spacing = how == Align::SpaceAcross || how == Align::SpaceDown;
    if (chosen.size() < (spacing ? 3 : 2))
        return false;
    QList<QRectF> rects;
    for (ReportObject* o : chosen)
        rects << geometry(o);
    const QRectF ref = rects.first();
    QList<QRectF> target = rects;
    if (spacing) {
        // Outermost ones stay; the gaps between neighbours become equal.
        const bool across = how == Align::SpaceAcross;
        QList<int> byPlace;
        for (int i = 0; i < rects.size(); ++i)
            byPlace << i;
        std::stable_sort(byPlace.begin(), byPlace.end(), [&](int a, int b) {
            return across ? rects[a].left() < rects[b].left() : rects[a].top() < rects[b].top();
        });
        const QRectF& firstRect = rects[byPlace.first()];
        const QRectF& lastRect = rects[byPlace.last()];
        double span =
            across ? lastRect.right() - firstRect.left() : lastRect.bottom() - firstRect.top();
        for (const QRectF& r : rects)
            span -= across ? r.width() : r.height();
        // Trace across with lefts 0, 30 and 100 and widths 10, 10 and 20. The span from 0 to 120,
        // less 40 of widths, leaves 80, so the gap is 40. The targets are 0, 50 and 100; the first
        // and last objects keep their places.
        const double gap = span / (rects.size() - 1);
        double at = across ? firstRect.left() : firstRect.top();
        for (int i : byPlace) {
            if (across)
                target[i].moveLeft(at);
            else
                target[i].moveTop(at);
            at += (across ? rects[i].width() : rects[i].height()) + gap;
        }
    } else {
        for (QRectF& r : target)
            switch (how) {
            case Align::Left:
                r.moveLeft(ref.left());
                break;
            case Align::Right:
                r.moveRight(ref.right());
                break;
            case Align::Top:
                r.moveTop(ref.top());
                break;
            case Align::Bottom:
                r.moveBottom(ref.bottom());
                break;
            case Align::HorizontalCentres:
                r.moveLeft(ref.center().x() - r.width() / 2);
                break;
            case Align::VerticalCentres:
                r.moveTop(ref.center().y() - r.height() / 2);
                break;
            case Align::SameWidth:
                r.setWidth(ref.width());
                break;
            case Align::SameHeight:
                r.setHeight(ref.height());
                break;
            default:
                break;
            }
    }
    // One gesture, so the whole alignment is one undo step.
    beginGesture();
    for (int i = 0; i < chosen.size(); ++i)
        place(chosen[i], target[i], false);
    endGesture();
    return true;
}

// ---- clipboard

QList<ReportObject*> DesignerModel::outermostSelection() const {
    // Drops any object that has a selected ancestor, so copy, delete and move do not handle it
    // twice.
    const QList<ReportObject*> chosen = selection();
    QList<ReportObject*> out;
    for (ReportObject* o : chosen) {
        bool inside = false;
        for (ReportObject* p = o->parent(); p; p = p->parent())
            inside = inside || chosen.contains(p);
        if (!inside)
            out << o;
    }
    return out;
}

// Returns false with nothing selected and leaves the clipboard as it was.
bool DesignerModel::copy() {
    std::vector<std::unique_ptr<ReportObject>> clips;
    for (ReportObject* o : outermostSelection())
        clips.push_back(o->clone());
    if (clips.empty())
        return false;
    // Bands in the order they run, so that they paste in that order.
    std::stable_sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) {
        return a->role() == Role::Band && b->role() == Role::Band &&
               a->number(QStringLiteral("Top")) < b->number(QStringLiteral("Top"));
    });
    // Replaces what the clipboard held before.
    clipboard() = std::move(clips);
    return true;
}

bool DesignerModel::canPaste() const {
    return !clipboard().empty();
}

// Copies, then deletes the selection as one gesture.
bool DesignerModel::cut(QString* error) {
    if (!copy()) {
        if (error)
            *error = QStringLiteral("No hay ningún objeto seleccionado.");
        return false;
    }
    return deleteSelection(error);
}

bool DesignerModel::paste(QString* error) {
    if (clipboard().empty()) {
        if (error)
            *error = QStringLiteral("No hay nada que pegar.");
        return false;
    }
    return !pasteInto(clipboard(), false, error).isEmpty();
}

// Like paste, but from fresh clones and always shifted by at least one step, so the copy never
// covers the original; the clipboard is not touched.
bool DesignerModel::duplicate(QString* error) {
    std::vector<std::unique_ptr<ReportObject>> clips;
    for (ReportObject* o : outermostSelection())
        clips.push_back(o->clone());
    if (clips.empty()) {
        if (error)
            *error = QStringLiteral("No hay ningún objeto seleccionado.");
        return false;
    }
    return !pasteInto(clips, true, error).isEmpty();
}

// Returns the objects pasted, which are also selected; empty when none fit, with error set to the
// last reason.
QList<ReportObject*>
DesignerModel::pasteInto(const std::vector<std::unique_ptr<ReportObject>>& clips, bool beside,
                         QString* error) {
    ReportObject* page = currentPage();
    ReportObject* sel = selected();
    // Where each kind goes: the selected band (or the first one), the selected
    // container (or the dialog page), the page itself.
    ReportObject* band =
        sel ? (sel->role() == Role::Band ? sel : sel->ancestorOfRole(Role::Band)) : nullptr;
    if (!band && page)
        if (const auto order = bandOrder(page); !order.empty())
            band = order.front();
    // Controls go into the nearest GroupBox or Panel at or above the selection; the walk stops at
    // the page on view.
    ReportObject* container = sel;
    while (container && container != page &&
           !(container->role() == Role::DialogControl &&
             (container->classInfo().control == ControlKind::GroupBox ||
              container->classInfo().control == ControlKind::Panel)))
        container = container->parent();
    QList<ReportObject*> pasted;
    QString why;
    beginGesture();
    // Pasted bands go after the whole block of the target band (its footers, children and nested
    // data bands), or last when there is none.
    std::vector<ReportObject*> order = bandOrder(page);
    size_t bandIndex = order.size();
    if (band)
        if (auto it = std::find(order.begin(), order.end(), band); it != order.end()) {
            const auto [first, last] = blockOf(order, int(it - order.begin()));
            (void)first;
            bandIndex = size_t(last) + 1;
        }
    bool bandsAdded = false;
    for (const auto& clip : clips) {
        const ClassInfo& cls = clip->classInfo();
        ReportObject* parent = nullptr;
        switch (cls.role) {
        case Role::View:
            parent = band;
            break;
        case Role::Band:
            parent = page && page->role() == Role::ReportPage ? page : nullptr;
            break;
        case Role::DialogControl:
            parent = container && fits(cls, *container) ? container : nullptr;
            break;
        default:
            parent = containerAt(cls.role, QPointF(-1, -1));
        }
        // A clip that fits nowhere is skipped; the others are still pasted.
        if (!parent || !fits(cls, *parent)) {
            why = roleText(cls.role);
            continue;
        }
        // Inside the gesture only the first clip saves an undo step.
        checkpoint();
        auto copy = clip->clone();
        // Names stay unless taken; each copy gets its own.
        QSet<QString> used;
        for (ReportObject* o : root().descendants(true))
            used.insert(o->name().toUpper());
        // A free name is kept; a taken or empty one gets the class's base with the first free
        // number, so with Memo1 taken a copy becomes Memo2.
        for (ReportObject* o : copy->descendants(true)) {
            if (!o->name().isEmpty() && !used.contains(o->name().toUpper())) {
                used.insert(o->name().toUpper());
                continue;
            }
            for (int n = 1;; ++n) {
                const QString name = nameBase(o->className()) + QString::number(n);
                if (!used.contains(name.toUpper())) {
                    o->setName(name);
                    used.insert(name.toUpper());
                    break;
                }
            }
        }
        ReportObject* o = parent->insertChild(std::move(copy));
        if (cls.role == Role::Band) {
            // Clips go in one after another from bandIndex, so they keep their copied order.
            order.insert(order.begin() + long(std::min(bandIndex, order.size())), o);
            ++bandIndex;
            bandsAdded = true;
        } else if (!geometry(o).isNull()) {
            // A step down and right while the place is taken by an equal object.
            const auto taken = [&] {
                for (const auto& c : parent->children())
                    if (c.get() != o && !pasted.contains(c.get()) &&
                        c->className() == o->className() && geometry(c.get()) == geometry(o))
                        return true;
                return false;
            };
            // Each step moves the copy 2 kGrid right and down. Duplicate always makes one step;
            // after that the copy keeps stepping while an equal object is in the way, at most 50
            // times.
            for (int n = 0; (beside && n == 0) || (taken() && n < 50); ++n)
                for (const char* p : {"Left", "Top"})
                    o->setValue(QString::fromLatin1(p),
                                o->number(QString::fromLatin1(p)) + 2 * kGrid);
        }
        pasted << o;
    }
    // Pasted bands are stacked once, at the end.
    if (bandsAdded)
        stack(order);
    endGesture();
    if (pasted.isEmpty()) {
        if (error)
            *error = why;
        return pasted;
    }
    // The pasted objects replace the selection.
    selected_.clear();
    for (ReportObject* o : pasted)
        selected_ << o->name();
    return pasted;
}

// ---- preview

namespace {

// Records in a sample set that has no master among the sets.
constexpr int kSampleRecords = 3; // of a dataset without a master
// Records per master record in a linked sample.
constexpr int kSampleDetails = 2; // for each record of the master

// The sample value of a field in the n-th record (from 1): texts name their
// field, so the author sees which column lands where.
QVariant sampleValue(const QString& field, FieldType type, int n) {
    // For n = 2: Integer 2, Float 21, Boolean false, DateTime today at 10:00, Date tomorrow,
    // String "field 2". Hours run 8 + n % 12, so they stay in the day.
    switch (type) {
    case FieldType::Integer:
        return qlonglong(n);
    case FieldType::Float:
    case FieldType::Currency:
        return n * 10.5;
    case FieldType::Boolean:
        return n % 2 == 1;
    case FieldType::DateTime:
        return QDateTime(QDate::currentDate(), QTime(8 + n % 12, 0));
    case FieldType::Date:
        return QDate::currentDate().addDays(n - 1);
    case FieldType::Time:
        return QTime(8 + n % 12, 0);
    case FieldType::String:
        break;
    }
    return field + QLatin1Char(' ') + QString::number(n);
}

// A memory set is asked its count; any other set is moved to its first record and checked for end
// of data.
bool holdsRecords(DataSet& set) {
    if (auto* memory = dynamic_cast<MemoryDataSet*>(&set))
        return memory->recordCount() > 0;
    set.first();
    return !set.eof();
}

// A sample for each set, with its fields; a set linked to a master among
// them is linked the same way to that master's sample, with details whose
// keys are those of the master's sample records.
std::vector<std::unique_ptr<MemoryDataSet>> samplesOf(const std::vector<DataSet*>& sets) {
    // Every sample gets the same fields and types as its set, in order, so field indexes match.
    const size_t count = sets.size();
    std::vector<std::unique_ptr<MemoryDataSet>> samples;
    for (DataSet* set : sets) {
        auto sample = std::make_unique<MemoryDataSet>();
        for (int f = 0; f < set->fieldCount(); ++f)
            sample->addField(set->fieldName(f), set->fieldType(f));
        samples.push_back(std::move(sample));
    }
    std::vector<std::vector<QVariantList>> rows(count);
    std::vector<bool> made(count, false), making(count, false);
    // Masters are made before their details. making stops a cycle of masters, and a set caught in
    // one gets plain records.
    std::function<void(size_t)> make = [&](size_t i) {
        if (made[i] || making[i])
            return;
        making[i] = true;
        MemoryDataSet& sample = *samples[i];
        const auto record = [&](int n) {
            QVariantList row;
            for (int f = 0; f < sample.fieldCount(); ++f)
                row << sampleValue(sample.fieldName(f), sample.fieldType(f), n);
            return row;
        };
        auto* memory = dynamic_cast<MemoryDataSet*>(sets[i]);
        // The master's index among sets, or count when there is no master or it is not among them.
        const size_t m =
            memory && memory->master()
                ? size_t(std::find(sets.begin(), sets.end(), memory->master()) - sets.begin())
                : count;
        if (m < count && m != i)
            make(m);
        // Plain records when there is no master in the list, when a set is its own master, or when
        // the master is not finished because of a cycle.
        if (m >= count || m == i || !made[m]) {
            for (int n = 1; n <= kSampleRecords; ++n)
                rows[i].push_back(record(n));
        } else {
            const QStringList detailFields = memory->detailFieldNames();
            const QStringList masterFields = memory->masterFieldNames();
            const MemoryDataSet& master = *samples[m];
            // Two details per master record, numbered 1 to 6 over three master records. Each
            // detail takes its key fields from its master record, so records 1 and 2 belong to
            // master record 1.
            int n = 0;
            for (const QVariantList& masterRow : rows[m])
                for (int d = 0; d < kSampleDetails; ++d) {
                    QVariantList row = record(++n);
                    for (int k = 0; k < detailFields.size() && k < masterFields.size(); ++k) {
                        const int to = sample.fieldIndex(detailFields[k]);
                        const int from = master.fieldIndex(masterFields[k]);
                        if (to >= 0 && from >= 0)
                            row[to] = masterRow.value(from);
                    }
                    rows[i].push_back(std::move(row));
                }
            // The samples are linked like the real sets, so detail bands filter them the same way.
            sample.setMaster(samples[m].get(), detailFields, masterFields);
        }
        for (const QVariantList& row : rows[i])
            sample.appendRecord(row);
        made[i] = true;
    };
    for (size_t i = 0; i < count; ++i)
        make(i);
    return samples;
}

} // namespace

// Names from the host only. A dataset component that makes its own set with a host's name replaces
// it in a run, so those names are left out, as are the ones the last preview found made.
QStringList DesignerModel::hostDataSetNames() const {
    // A component's set takes the place of the host's of its name in a run.
    QStringList made = madeNames_;
    for (ReportObject* o : root().descendants(false))
        if (o->role() == Role::DataSet && o->classInfo().makeDataSet)
            made << o->name();
    QStringList out;
    for (const QString& name : report_.dataSetNames())
        if (!made.contains(name, Qt::CaseInsensitive))
            out << name;
    return out;
}

// Returns the prepared pages, or nullopt with error set. The design is put back after the run, so
// the preview never changes it.
std::optional<std::vector<PreparedPage>> DesignerModel::preview(QString* error) {
    // A group header placed a moment ago has no condition yet: said plainly,
    // in place of the engine's error on an empty expression.
    for (const ReportObject* o : root().descendants(false))
        if (o->role() == Role::Band && o->classInfo().band == BandKind::GroupHeader &&
            o->text(QStringLiteral("Condition")).trimmed().isEmpty()) {
            if (error)
                *error = QStringLiteral("La cabecera de grupo «%1» no tiene condición: escriba "
                                        "en Condition el valor que forma los grupos.")
                             .arg(o->name());
            return std::nullopt;
        }
    // Without any record from the host, the run goes over samples of its sets.
    const QStringList hosts = hostDataSetNames();
    std::vector<DataSet*> sets;
    for (const QString& name : hosts)
        sets.push_back(report_.dataSet(name));
    // Samples are used only when there are host sets and none of them holds a record.
    sampleShown_ = !sets.empty() && std::none_of(sets.begin(), sets.end(),
                                                 [](DataSet* s) { return holdsRecords(*s); });
    std::vector<std::unique_ptr<MemoryDataSet>> samples;
    if (sampleShown_) {
        samples = samplesOf(sets);
        // Each sample goes in under its host set's name; the real sets are put back after the run.
        for (size_t i = 0; i < sets.size(); ++i)
            report_.addDataSet(hosts[int(i)], samples[i].get());
    }
    // The run may change the design (scripts set properties, datasets are
    // made): it runs over the design and the design is put back after.
    auto keep = root().clone();
    previewErrors_.clear();
    // During the run, each distinct message goes into previewErrors_; afterwards the host's
    // handler is put back.
    const auto hostHandler = report_.errorHandler();
    report_.setErrorHandler([this](const QString& message) {
        if (!previewErrors_.contains(message))
            previewErrors_ << message;
    });
    const bool ok = report_.prepare();
    report_.setErrorHandler(hostHandler);
    // Component datasets the run registered that are not host names; hostDataSetNames leaves them
    // out next time.
    madeNames_.clear();
    for (ReportObject* o : root().descendants(false))
        if (o->role() == Role::DataSet && !o->name().isEmpty() && o->classInfo().makeDataSet &&
            report_.dataSet(o->name()) && !hosts.contains(o->name(), Qt::CaseInsensitive))
            madeNames_ << o->name();
    for (size_t i = 0; i < samples.size(); ++i)
        report_.addDataSet(hosts[int(i)], sets[i]);
    std::optional<std::vector<PreparedPage>> pages;
    // The pages are taken before the design is put back.
    if (ok && !report_.preparedPages().empty())
        pages = report_.preparedPages();
    else if (ok && error)
        *error = QStringLiteral("El diseño no tiene páginas de informe que mostrar.");
    else if (error)
        *error =
            report_.cancelled() ? QStringLiteral("La vista previa se canceló.") : report_.error();
    report_.setDesign(std::move(keep));
    return pages;
}

// ---- pick lists

QStringList DesignerModel::scriptProcedures() const {
    // Each name after "procedure" at the start of a line, in any case: "procedure
    // Memo1OnClick(Sender);" gives "Memo1OnClick". These are offered for event properties.
    static const QRegularExpression re(QStringLiteral("^\\s*procedure\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::MultilineOption);
    QStringList out;
    auto it = re.globalMatch(root().text(QStringLiteral("ScriptText")));
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

const QStringList& DesignerModel::colorNames() {
    // The report layer's named colours, in its order.
    static const QStringList names = [] {
        QStringList out;
        for (const auto& [name, value] : namedColors())
            out << name;
        return out;
    }();
    return names;
}

// The text the property editor shows. An index out of range gives an empty string.
QString DesignerModel::displayText(const ReportObject* object, int property) const {
    if (!object || property < 0 || property >= object->propertyCount())
        return QString();
    const PropertyInfo& p = object->propertyInfo(property);
    // A band's width shows the page body width it really has, not the stored one.
    if (isFixed(object, property))
        return QString::number(geometry(object).width(), 'g', 6);
    // A colour shows the first name whose value matches, else $ and eight upper-case hex digits:
    // 255 with no name gives "$000000FF".
    if (p.kind == PropKind::Color) {
        const QVariant v = object->value(property);
        for (const QString& name : colorNames())
            if (convertToKind(p, name) == v)
                return name;
        return QStringLiteral("$%1").arg(v.toLongLong(), 8, 16, QLatin1Char('0')).toUpper();
    }
    // Bit i stands for enumNames[i]: bits 5 with names a, b, c show "[a, c]".
    if (p.kind == PropKind::Set) {
        QStringList on;
        const int bits = object->value(property).toInt();
        for (int i = 0; i < p.enumNames.size(); ++i)
            if (bits & (1 << i))
                on << p.enumNames[i];
        return QLatin1Char('[') + on.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return object->valueText(property);
}

// Only the Width of a band; setProperty refuses it and displayText shows the body width.
bool DesignerModel::isFixed(const ReportObject* object, int property) const {
    return object && object->role() == Role::Band && property >= 0 &&
           property < object->propertyCount() &&
           object->propertyInfo(property).name == QLatin1String("Width");
}

// For a property that is not a set, member is set as plain text. For a set, one bit turns on or
// off and the whole number goes through setProperty: bits 1 with member index 2 on gives 5.
bool DesignerModel::setSetMember(ReportObject* object, const QString& property,
                                 const QString& member, bool on, QString* error) {
    const int i = object ? object->propertyIndex(property) : -1;
    if (i < 0 || object->propertyInfo(i).kind != PropKind::Set)
        return setProperty(object, property, member, error);
    const PropertyInfo& p = object->propertyInfo(i);
    const int bit = int(p.enumNames.indexOf(member));
    if (bit < 0) {
        if (error)
            *error = QStringLiteral("Valor no válido para %1: «%2».").arg(p.name, member);
        return false;
    }
    int bits = object->value(i).toInt();
    bits = on ? bits | (1 << bit) : bits & ~(1 << bit);
    return setProperty(object, property, QString::number(bits), error);
}

// Red is the low byte: pure red stores 255 and pure blue 16711680. An invalid colour stores
// clNone.
bool DesignerModel::setColor(ReportObject* object, const QString& property, const QColor& color,
                             QString* error) {
    // Designs keep colours as blue, green, red from the high byte down.
    const qlonglong value = color.isValid() ? qlonglong(color.red()) | (color.green() << 8) |
                                                  (qlonglong(color.blue()) << 16)
                                            : clNone;
    return setProperty(object, property, QString::number(value), error);
}

// Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out. A missing name or size keeps QFont's
// default.
QFont DesignerModel::fontOf(const ReportObject* object) const {
    QFont f;
    if (!object)
        return f;
    if (const QString family = object->text(QStringLiteral("Font.Name")); !family.isEmpty())
        f.setFamily(family);
    if (const double size = object->number(QStringLiteral("Font.Size")); size > 0)
        f.setPointSizeF(size);
    const int style = int(object->integer(QStringLiteral("Font.Style")));
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    return f;
}

// The three properties are one undo step. The size is rounded to whole points, and the first
// failure stops the rest.
bool DesignerModel::setFont(ReportObject* object, const QFont& font, QString* error) {
    const int style = (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
                      (font.strikeOut() ? 8 : 0);
    beginGesture();
    bool ok = setProperty(object, QStringLiteral("Font.Name"), font.family(), error);
    if (ok && font.pointSizeF() > 0)
        ok = setProperty(object, QStringLiteral("Font.Size"),
                         QString::number(std::lround(font.pointSizeF())), error);
    if (ok)
        ok = setProperty(object, QStringLiteral("Font.Style"), QString::number(style), error);
    endGesture();
    return ok;
}

// Choices for the property editor's list; an empty list means free text.
QStringList DesignerModel::valueChoices(const ReportObject* object, int property) const {
    if (!object || property < 0 || property >= object->propertyCount())
        return {};
    const PropertyInfo& p = object->propertyInfo(property);
    switch (p.kind) {
    case PropKind::Color:
        return colorNames();
    case PropKind::Enum:
        return p.enumNames;
    case PropKind::Boolean:
        return {QStringLiteral("False"), QStringLiteral("True")};
    case PropKind::Event:
        return scriptProcedures();
    // Any dataset but the object itself.
    case PropKind::DataSet: {
        QStringList out;
        for (const DataNode& d : dataSets())
            if (d.name.compare(object->name(), Qt::CaseInsensitive) != 0)
                out << d.name;
        return out;
    }
    // The search stops at the first object that names a dataset; if that name is not a known
    // dataset, nothing is offered.
    case PropKind::Field: {
        // The object's dataset, or that of the nearest ancestor that has one.
        for (const ReportObject* o = object; o; o = o->parent()) {
            const QString ds = o->text(QStringLiteral("DataSet"));
            if (ds.isEmpty())
                continue;
            for (const DataNode& d : dataSets())
                if (d.name.compare(ds, Qt::CaseInsensitive) == 0)
                    return d.fields;
            return {};
        }
        return {};
    }
    default:
        return {};
    }
}

// ---- script, functions, data

std::optional<script::ErrorInfo> DesignerModel::checkScript(const QString& text) const {
    // nullopt means the script compiled.
    script::ErrorInfo error;
    if (report_.checkScript(text, &error))
        return std::nullopt;
    return error;
}

// Line and column are given only when the error has a line above 0.
QString DesignerModel::checkMessage(const std::optional<script::ErrorInfo>& error) {
    if (!error)
        return QStringLiteral("El guion se compiló sin errores.");
    if (error->line > 0)
        return QStringLiteral("Error en la línea %1, columna %2: %3")
            .arg(error->line)
            .arg(error->column)
            .arg(error->message);
    return QStringLiteral("Error: ") + error->message;
}

// Functions without a category go under one heading. Each category is sorted by name, ignoring
// case.
QMap<QString, QList<script::FunctionInfo>> DesignerModel::functionsByCategory() const {
    QMap<QString, QList<script::FunctionInfo>> out;
    const QString none = QStringLiteral("Funciones del programa");
    // The standard library, the program's global ones, those of the host's
    // engine set-up and the report's declared ones.
    for (const script::FunctionInfo& f : report_.availableFunctions())
        out[f.category.isEmpty() ? none : f.category] << f;
    for (auto& list : out)
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
    return out;
}

// For the data tree: host sets first, with their fields (captions only from memory sets), then
// dataset components whose names are not already listed, with empty captions.
QList<DesignerModel::DataNode> DesignerModel::dataSets() const {
    QList<DataNode> out;
    QStringList seen;
    for (const QString& name : hostDataSetNames()) {
        DataNode n{name, {}, {}};
        if (const DataSet* ds = report_.dataSet(name)) {
            const auto* memory = dynamic_cast<const MemoryDataSet*>(ds);
            for (int f = 0; f < ds->fieldCount(); ++f) {
                n.fields << ds->fieldName(f);
                n.captions << (memory ? memory->fieldCaption(f) : QString());
            }
        }
        out << n;
        seen << name.toUpper();
    }
    for (ReportObject* o : root().descendants(false))
        if (o->role() == Role::DataSet && !o->name().isEmpty() &&
            !seen.contains(o->name().toUpper())) {
            const QStringList fields = componentFields(*o);
            out << DataNode{o->name(), fields, QStringList(fields.size(), QString())};
            seen << o->name().toUpper();
        }
    return out;
}

// Cached by upper-case name together with the text of all its properties; any property change
// makes the fields be built again.
QStringList DesignerModel::componentFields(ReportObject& component) const {
    // Made again only when a property changed: a component may read its
    // data from elsewhere to know its fields.
    QString made;
    for (int p = 0; p < component.propertyCount(); ++p)
        made += component.text(component.propertyInfo(p).name) + QLatin1Char('\n');
    const QString key = component.name().toUpper();
    const auto known = componentFields_.constFind(key);
    if (known != componentFields_.constEnd() && known->first == made)
        return known->second;
    QStringList fields;
    // A class without makeDataSet, or a set that cannot be made, gives no fields.
    if (component.classInfo().makeDataSet)
        if (const auto set = component.classInfo().makeDataSet(component, report_))
            for (int f = 0; f < set->fieldCount(); ++f)
                fields << set->fieldName(f);
    componentFields_.insert(key, {made, fields});
    return fields;
}

// Declared variables, then the built-in names the editor always offers.
QStringList DesignerModel::variables() const {
    QStringList out;
    for (ReportObject* o : root().descendants(false))
        if (o->role() == Role::Variable && !o->name().isEmpty())
            out << o->name();
    out << QStringLiteral("Date") << QStringLiteral("Time") << QStringLiteral("Page#")
        << QStringLiteral("TotalPages#") << QStringLiteral("Line#");
    return out;
}

// ---- saving

bool DesignerModel::save(QString* error) {
    // The design is saved only through the host's callback; without one, or when it fails, the
    // model stays modified.
    if (!options_.save) {
        if (error)
            *error = QStringLiteral("No hay dónde guardar el diseño.");
        return false;
    }
    if (!options_.save(report_.save())) {
        if (error)
            *error = QStringLiteral("No se pudo guardar el diseño.");
        return false;
    }
    markSaved();
    return true;
}

// Classes offered per page role. A report page offers views and bands, a dialog page controls and
// datasets, and any other page datasets. Classes with no category, abstract ones, and dataset
// bases with no description are left out.
QMap<QString, QList<const ClassInfo*>> DesignerModel::palette(Role pageRole) {
    QMap<QString, QList<const ClassInfo*>> out;
    for (const ClassInfo* c : ClassRegistry::instance().classes()) {
        if (c->category.isEmpty() || c->role == Role::Abstract)
            continue;
        const bool fitsPage = pageRole == Role::ReportPage
                                  ? (c->role == Role::View || c->role == Role::Band)
                              : pageRole == Role::DialogPage
                                  ? (c->role == Role::DialogControl || c->role == Role::DataSet)
                                  : c->role == Role::DataSet;
        // Bases that only exist to be inherited have no description.
        if (fitsPage && !(c->role == Role::DataSet && c->description.isEmpty() &&
                          c->name.startsWith(QLatin1String("Tfrx"))))
            out[c->category] << c;
    }
    return out;
}

} // namespace qev::report
