#include "vPreviewModel.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace qev::report {

PreviewModel::PreviewModel(std::vector<PreparedPage> pages) : pages_(std::move(pages)) {
    current_ = pages_.empty() ? -1 : 0;
}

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
    percent_ = std::clamp(percent, zoomSteps().first(), zoomSteps().last());
    zoom_ = Zoom::Percent;
}

void PreviewModel::zoomIn(const QSizeF& viewport) {
    const double now = scale(viewport) * 100;
    for (int step : zoomSteps())
        if (step > now + 0.5) {
            setZoomPercent(step);
            return;
        }
    setZoomPercent(zoomSteps().last());
}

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
    if (zoom_ == Zoom::Percent || current_ < 0)
        return percent_ / 100.0;
    const QSizeF page = pages_[size_t(current_)].size;
    if (page.width() <= 0 || page.height() <= 0)
        return 1;
    const double w = std::max(1.0, viewport.width() - 2 * kMargin) / page.width();
    if (zoom_ == Zoom::PageWidth)
        return w;
    const double h = std::max(1.0, viewport.height() - 2 * kMargin) / page.height();
    return std::min(w, h);
}

std::optional<PreviewModel::Match> PreviewModel::findFrom(Match start) const {
    if (search_.isEmpty())
        return std::nullopt;
    const Qt::CaseSensitivity cs = caseSensitive_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int p = std::max(0, start.page); p < pageCount(); ++p) {
        const auto& items = pages_[size_t(p)].items;
        for (int i = p == start.page ? std::max(0, start.item) : 0; i < int(items.size()); ++i)
            if (items[size_t(i)].kind == DisplayItem::Text &&
                items[size_t(i)].text.contains(search_, cs))
                return Match{p, i};
    }
    return std::nullopt;
}

bool PreviewModel::find(const QString& text, bool caseSensitive) {
    search_ = text;
    caseSensitive_ = caseSensitive;
    match_ = findFrom(Match{std::max(0, current_), 0});
    if (match_)
        setCurrentPage(match_->page);
    return match_.has_value();
}

bool PreviewModel::findNext() {
    const Match start = match_ ? Match{match_->page, match_->item + 1} : Match{0, 0};
    const auto found = findFrom(start);
    if (!found)
        return false; // the last match stays highlighted
    match_ = found;
    setCurrentPage(match_->page);
    return true;
}

QRectF PreviewModel::highlight(int page) const {
    if (!match_ || match_->page != page)
        return QRectF();
    return pages_[size_t(page)].items[size_t(match_->item)].rect;
}

} // namespace qev::report
