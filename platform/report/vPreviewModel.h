#pragma once
// What the preview window shows, without the window: the prepared pages, the
// page on view, the zoom and the text search; and printing pages on a
// QPrinter. The window only lays out widgets and forwards to it.

#include "ReportExport.h"
#include "ReportPages.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QPrinter;

namespace qev::report {

class PreviewModel {
public:
    enum class Zoom { WholePage, PageWidth, Percent };
    struct Match {
        int page = -1;
        int item = -1; // index into the page's items
        bool operator==(const Match&) const = default;
    };

    explicit PreviewModel(std::vector<PreparedPage> pages = {});

    const std::vector<PreparedPage>& pages() const { return pages_; }
    int pageCount() const { return int(pages_.size()); }

    // ---- the page on view (from 0; -1 when there are no pages)
    int currentPage() const { return current_; }
    // Clamped to the pages there are; answers whether the page changed.
    bool setCurrentPage(int page);
    bool first() { return setCurrentPage(0); }
    bool prior() { return setCurrentPage(current_ - 1); }
    bool next() { return setCurrentPage(current_ + 1); }
    bool last() { return setCurrentPage(pageCount() - 1); }
    bool canGoBack() const { return current_ > 0; }
    bool canGoForward() const { return current_ >= 0 && current_ < pageCount() - 1; }
    QString pageText() const; // "Página 2 de 5"

    // ---- zoom
    Zoom zoomMode() const { return zoom_; }
    int zoomPercent() const { return percent_; }
    void setZoomMode(Zoom mode) { zoom_ = mode; }
    // A fixed percentage (clamped to the steps' range); the mode becomes Percent.
    void setZoomPercent(int percent);
    // The next step above or below the scale in use for the viewport.
    void zoomIn(const QSizeF& viewport);
    void zoomOut(const QSizeF& viewport);
    static const QList<int>& zoomSteps(); // 25 ... 400
    // Screen pixels per page pixel for the current page in a viewport of that
    // size (whole page and page width leave a margin around the page).
    double scale(const QSizeF& viewport) const;
    static constexpr double kMargin = 12; // screen pixels around the page

    // ---- search: one match per text item that holds the text
    // Looks from the start of the page on view; moves to the match's page.
    bool find(const QString& text, bool caseSensitive = false);
    // The match after the current one (the first one when there is none).
    bool findNext();
    const QString& searchText() const { return search_; }
    std::optional<Match> currentMatch() const { return match_; }
    // The rectangle to highlight on a page; null when the match is elsewhere.
    QRectF highlight(int page) const;

private:
    std::optional<Match> findFrom(Match start) const;

    std::vector<PreparedPage> pages_;
    int current_ = -1;
    Zoom zoom_ = Zoom::WholePage;
    int percent_ = 100;
    QString search_;
    bool caseSensitive_ = false;
    std::optional<Match> match_;
};

} // namespace qev::report
