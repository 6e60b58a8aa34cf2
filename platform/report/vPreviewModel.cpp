/*
 * Holds the prepared pages on view, and the page-setup helpers that read and write a report page's
 * paper and margins. PreviewModel keeps the current page, the outline flattened into parent-linked
 * entries, in-place text edits with their originals for undo, the zoom, and a search that wraps
 * around the report. setPages resets all of this whenever the pages change, whether they come from
 * the constructor, load or setPageSetup. setPageSetup alone needs the Report set on the model; it
 * prepares that report again and takes its pages.
 */
#include "vPreviewModel.h"

#include "Report.h"
#include "ReportPagesFile.h"

#include <algorithm>
#include <cmath>

namespace qev::report {

const QList<PaperSize>& paperSizes() {
    static const QList<PaperSize> papers{{QStringLiteral("A4"), 210, 297},
                                         {QStringLiteral("A3"), 297, 420},
                                         {QStringLiteral("A5"), 148, 210},
                                         {QStringLiteral("Carta"), 215.9, 279.4},
                                         {QStringLiteral("Oficio"), 215.9, 355.6}};
    return papers;
}

// Either orientation matches within half a millimetre, so 297 × 210 finds A4 at index 0; -1 when
// no listed paper fits.
int paperIndex(double width, double height) {
    const auto near = [](double a, double b) { return std::abs(a - b) < 0.5; };
    for (int i = 0; i < paperSizes().size(); ++i) {
        const PaperSize& p = paperSizes()[i];
        if ((near(p.width, width) && near(p.height, height)) ||
            (near(p.width, height) && near(p.height, width)))
            return i;
    }
    return -1;
}

// An empty answer means the setup is acceptable. For example, A4 portrait with 100 mm left and
// right margins leaves 210 − 200 = 10 mm of body, under the 20 mm minimum.
QString checkPageSetup(const PageSetup& s) {
    constexpr double kMinPaper = 50, kMaxPaper = 2000, kMinBody = 20; // mm
    if (!(s.paperWidth >= kMinPaper && s.paperWidth <= kMaxPaper && s.paperHeight >= kMinPaper &&
          s.paperHeight <= kMaxPaper))
        return QStringLiteral("El tamaño del papel debe estar entre %1 y %2 mm.")
            .arg(kMinPaper)
            .arg(kMaxPaper);
    if (!(s.leftMargin >= 0 && s.rightMargin >= 0 && s.topMargin >= 0 && s.bottomMargin >= 0))
        return QStringLiteral("Los márgenes no pueden ser negativos.");
    // The sheet is turned to the orientation asked for, whichever of width and height holds the
    // larger number.
    const double w =
        s.landscape ? std::max(s.paperWidth, s.paperHeight) : std::min(s.paperWidth, s.paperHeight);
    const double h =
        s.landscape ? std::min(s.paperWidth, s.paperHeight) : std::max(s.paperWidth, s.paperHeight);
    if (w - s.leftMargin - s.rightMargin < kMinBody || h - s.topMargin - s.bottomMargin < kMinBody)
        return QStringLiteral("Los márgenes no dejan espacio para el contenido de la página.");
    return QString();
}

// The result always has paperWidth ≤ paperHeight, with landscape carrying the orientation. For
// example, width 297 and height 210 with Orientation 0 give 210 × 297, landscape.
PageSetup pageSetupOf(const ReportObject& page) {
    PageSetup s;
    s.paperWidth = page.number(QStringLiteral("PaperWidth"));
    s.paperHeight = page.number(QStringLiteral("PaperHeight"));
    // A sheet wider than high is a landscape page whatever its orientation says.
    s.landscape =
        page.value(QStringLiteral("Orientation")).toInt() == 1 || s.paperWidth > s.paperHeight;
    if (s.paperWidth > s.paperHeight)
        std::swap(s.paperWidth, s.paperHeight);
    s.leftMargin = page.number(QStringLiteral("LeftMargin"));
    s.rightMargin = page.number(QStringLiteral("RightMargin"));
    s.topMargin = page.number(QStringLiteral("TopMargin"));
    s.bottomMargin = page.number(QStringLiteral("BottomMargin"));
    return s;
}

void applyPageSetup(ReportObject& page, const PageSetup& s) {
    // The narrow side is stored as the width, matching what pageSetupOf reads back.
    page.setValue(QStringLiteral("PaperWidth"), std::min(s.paperWidth, s.paperHeight));
    page.setValue(QStringLiteral("PaperHeight"), std::max(s.paperWidth, s.paperHeight));
    page.setValue(QStringLiteral("Orientation"), s.landscape ? 1 : 0);
    page.setValue(QStringLiteral("LeftMargin"), s.leftMargin);
    page.setValue(QStringLiteral("RightMargin"), s.rightMargin);
    page.setValue(QStringLiteral("TopMargin"), s.topMargin);
    page.setValue(QStringLiteral("BottomMargin"), s.bottomMargin);
}

PreviewModel::PreviewModel(std::vector<PreparedPage> pages) {
    setPages(std::move(pages));
}

// Everything indexed by page or item is dropped, because the old indices would point into the new
// pages.
void PreviewModel::setPages(std::vector<PreparedPage> pages) {
    pages_ = std::move(pages);
    current_ = pages_.empty() ? -1 : 0;
    match_.reset();
    lapStart_.reset();
    originals_.clear();
    buildOutline();
}

// A stack of the entries still open gives each entry its parent, the nearest earlier entry of a
// lower level. Levels 1, 2, 2, 1 give the parents -1, 0, 0, -1, even across pages.
void PreviewModel::buildOutline() {
    outline_.clear();
    std::vector<std::pair<int, int>> open; // (level, node) from the top down
    for (int p = 0; p < pageCount(); ++p)
        for (const OutlineEntry& e : pages_[size_t(p)].outline) {
            while (!open.empty() && open.back().first >= e.level)
                open.pop_back();
            outline_.push_back({e.text, p, e.y, open.empty() ? -1 : open.back().second});
            open.emplace_back(e.level, int(outline_.size()) - 1);
        }
}

bool PreviewModel::goToOutline(int entry) {
    if (entry < 0 || entry >= int(outline_.size()))
        return false;
    setCurrentPage(outline_[size_t(entry)].page);
    return true;
}

int PreviewModel::textItemAt(int page, const QPointF& point) const {
    if (page < 0 || page >= pageCount())
        return -1;
    const auto& items = pages_[size_t(page)].items;
    // Searching from the end picks the last matching text item in the list where rectangles
    // overlap.
    for (int i = int(items.size()) - 1; i >= 0; --i)
        if (items[size_t(i)].kind == DisplayItem::Text && items[size_t(i)].rect.contains(point))
            return i;
    return -1;
}

bool PreviewModel::setItemText(int page, int item, const QString& text) {
    if (page < 0 || page >= pageCount() || item < 0 ||
        item >= int(pages_[size_t(page)].items.size()))
        return false;
    DisplayItem& it = pages_[size_t(page)].items[size_t(item)];
    if (it.kind != DisplayItem::Text)
        return false;
    const auto key = std::make_pair(page, item);
    // Only the first edit of an item records its original text, so undo goes back to the prepared
    // text and not to an earlier edit.
    if (!originals_.count(key))
        originals_.emplace(key, it.text);
    it.text = text;
    // An item edited back to its original is forgotten, so originals_ holds only the items that
    // differ now.
    if (originals_[key] == text)
        originals_.erase(key);
    return true;
}

void PreviewModel::undoEdits() {
    for (const auto& [key, text] : originals_)
        pages_[size_t(key.first)].items[size_t(key.second)].text = text;
    originals_.clear();
}

bool PreviewModel::save(const QString& path, QString* error) const {
    return savePreparedPages(pages_, path, error);
}

bool PreviewModel::load(const QString& path, QString* error) {
    auto pages = loadPreparedPages(path, error);
    if (!pages)
        return false;
    setPages(std::move(*pages));
    // Loaded pages have no report behind them, so a later setPageSetup fails.
    report_ = nullptr;
    return true;
}

namespace {

std::vector<ReportObject*> reportPagesOf(Report& report) {
    std::vector<ReportObject*> out;
    for (const auto& c : report.root().children())
        if (c->role() == Role::ReportPage)
            out.push_back(c.get());
    return out;
}

} // namespace

PageSetup PreviewModel::pageSetup() const {
    // The setup of the first report page is answered; a default PageSetup when there is no report
    // or it has no page.
    if (report_)
        for (ReportObject* p : reportPagesOf(*report_))
            return pageSetupOf(*p);
    return PageSetup();
}

bool PreviewModel::setPageSetup(const PageSetup& setup, QString* error,
                                const std::function<bool(int)>& progress) {
    const auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!report_)
        return failed(QStringLiteral("Estas páginas no se pueden volver a preparar."));
    if (const QString why = checkPageSetup(setup); !why.isEmpty())
        return failed(why);
    // The same setup goes to every report page. The previous setups are kept in order, so a failed
    // preparation can put each page back.
    const std::vector<ReportObject*> reportPages = reportPagesOf(*report_);
    std::vector<PageSetup> before;
    for (ReportObject* p : reportPages) {
        before.push_back(pageSetupOf(*p));
        applyPageSetup(*p, setup);
    }
    bool ok = false;
    {
        // The scope holds the progress handler only while prepare runs; progress returning false
        // is how the user cancels.
        const ProgressHandlerScope turns(*report_, progress);
        ok = report_->prepare();
    }
    if (!ok) {
        for (size_t i = 0; i < reportPages.size(); ++i)
            applyPageSetup(*reportPages[i], before[i]);
        // A cancel leaves error empty, so the caller can tell it apart from a real failure.
        return failed(report_->cancelled() ? QString() : report_->error());
    }
    const int page = current_;
    setPages(std::move(report_->pagesForWriting()));
    // The report's list is emptied after the move, so the pages live only in the model.
    report_->pagesForWriting().clear();
    // setPages moved the view to the first page; the page that was on view comes back, clamped to
    // the new page count.
    setCurrentPage(page);
    return true;
}

// True only when the page actually changes. Out-of-range pages clamp, so asking for page 10 of 5
// shows page 4.
bool PreviewModel::setCurrentPage(int page) {
    if (pages_.empty())
        return false;
    page = std::clamp(page, 0, pageCount() - 1);
    if (page == current_)
        return false;
    current_ = page;
    return true;
}

QString PreviewModel::pageText() const {
    if (pages_.empty())
        return QStringLiteral("Sin páginas");
    return QStringLiteral("Página %1 de %2").arg(current_ + 1).arg(pageCount());
}

const QList<int>& PreviewModel::zoomSteps() {
    static const QList<int> steps{25, 50, 75, 100, 125, 150, 200, 300, 400};
    return steps;
}

void PreviewModel::setZoomPercent(int percent) {
    // Any percent is held to the 25–400 range of the steps.
    percent_ = std::clamp(percent, zoomSteps().first(), zoomSteps().last());
    zoom_ = Zoom::Percent;
}

// The step must be more than half a percent above the present scale, so a fitted 99.7 % goes to
// 125 and not to 100.
void PreviewModel::zoomIn(const QSizeF& viewport) {
    const double now = scale(viewport) * 100;
    for (int step : zoomSteps())
        if (step > now + 0.5) {
            setZoomPercent(step);
            return;
        }
    setZoomPercent(zoomSteps().last());
}

// The mirror of zoomIn: the largest step more than half a percent below the present scale, else
// the smallest step.
void PreviewModel::zoomOut(const QSizeF& viewport) {
    const double now = scale(viewport) * 100;
    for (auto it = zoomSteps().rbegin(); it != zoomSteps().rend(); ++it)
        if (*it < now - 0.5) {
            setZoomPercent(*it);
            return;
        }
    setZoomPercent(zoomSteps().first());
}

double PreviewModel::scale(const QSizeF& viewport) const {
    // With no page, or at a fixed percent, the scale is the percent alone.
    if (zoom_ == Zoom::Percent || current_ < 0)
        return percent_ / 100.0;
    const QSizeF page = pages_[size_t(current_)].size;
    if (page.width() <= 0 || page.height() <= 0)
        return 1;
    // The viewport loses kMargin on each side and keeps at least one unit, so a tiny window still
    // gives a positive scale.
    const double w = std::max(1.0, viewport.width() - 2 * kMargin) / page.width();
    if (zoom_ == Zoom::PageWidth)
        return w;
    const double h = std::max(1.0, viewport.height() - 2 * kMargin) / page.height();
    // The whole page fits when the tighter of the two directions is used.
    return std::min(w, h);
}

// From start to the end of the report, then on from its first page up to
// start (start itself last): every page is looked at once.
std::optional<PreviewModel::Match> PreviewModel::findFrom(Match start) const {
    if (search_.isEmpty() || pageCount() == 0)
        return std::nullopt;
    const Qt::CaseSensitivity cs = caseSensitive_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int first = std::clamp(start.page, 0, pageCount() - 1);
    // There are pageCount + 1 passes. With 3 pages and start {1, 4}, the order is page 1 from item
    // 4, then pages 2 and 0, then page 1 items 0–3.
    for (int n = 0; n <= pageCount(); ++n) {
        const int p = (first + n) % pageCount();
        const auto& items = pages_[size_t(p)].items;
        // The start page is looked at from start's item first, before it last.
        const int from = n == 0 ? std::max(0, start.item) : 0;
        const int to = n == pageCount() ? std::min(int(items.size()), std::max(0, start.item))
                                        : int(items.size());
        for (int i = from; i < to; ++i)
            if (items[size_t(i)].kind == DisplayItem::Text &&
                items[size_t(i)].text.contains(search_, cs))
                return Match{p, i};
    }
    return std::nullopt;
}

bool PreviewModel::find(const QString& text, bool caseSensitive) {
    search_ = text;
    caseSensitive_ = caseSensitive;
    // A new search begins at the first item of the page on view, or of page 0 when there are no
    // pages.
    match_ = findFrom(Match{std::max(0, current_), 0});
    // The first match opens the round that findNext checks for coming back around.
    lapStart_ = match_;
    if (match_)
        setCurrentPage(match_->page);
    return match_.has_value();
}

bool PreviewModel::findNext() {
    // Without a match, the search starts over from the first page; otherwise it starts at the item
    // after the match.
    const Match start = match_ ? Match{match_->page, match_->item + 1} : Match{0, 0};
    const auto found = findFrom(start);
    // Back at the match the round started from, every match was shown: the
    // last one stays highlighted, and the next step starts a new round.
    if (!found || found == match_ || found == lapStart_) {
        lapStart_.reset();
        return false;
    }
    // After a round ends, the next match found opens a new round.
    if (!lapStart_)
        lapStart_ = found;
    match_ = found;
    setCurrentPage(match_->page);
    return true;
}

QRectF PreviewModel::highlight(int page) const {
    // An empty rectangle means nothing to highlight on that page.
    if (!match_ || match_->page != page)
        return QRectF();
    return pages_[size_t(page)].items[size_t(match_->item)].rect;
}

} // namespace qev::report
