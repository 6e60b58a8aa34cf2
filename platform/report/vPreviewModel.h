#pragma once
// What the preview window shows, without the window: the prepared pages, the
// page on view, the zoom, the text search, the outline, texts edited in place,
// the prepared file and the page setup (which prepares the report again). The
// window only lays out widgets and forwards to it.

#include "platform/report/ReportExport.h"
#include "platform/report/ReportPages.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <map>

namespace qev::report {

class Report;
class ReportObject;

// Paper and margins of a report page, in millimetres. The paper's width and
// height are those of the sheet standing upright; landscape turns it.
struct PageSetup {
    double paperWidth = 210, paperHeight = 297;
    bool landscape = false;
    double leftMargin = 10, rightMargin = 10, topMargin = 10, bottomMargin = 10;
    bool operator==(const PageSetup&) const = default;
};

struct PaperSize {
    QString name;
    double width, height; // mm, upright
};
// The papers offered by name (A4 first); any other size is "custom".
const QList<PaperSize>& paperSizes();
// The paper of that size in either orientation; -1 when none.
int paperIndex(double width, double height);
// Empty when the set-up leaves room for a page, else why not (Spanish).
QString checkPageSetup(const PageSetup& setup);
PageSetup pageSetupOf(const ReportObject& reportPage);
void applyPageSetup(ReportObject& reportPage, const PageSetup& setup);

class PreviewModel {
public:
    enum class Zoom { WholePage, PageWidth, Percent };
    struct Match {
        int page = -1;
        int item = -1; // index into the page's items
        bool operator==(const Match&) const = default;
    };

    // An entry of the outline with its place in the tree: the entries in the
    // order they printed, each under the entry `parent` (-1: at the top).
    struct OutlineNode {
        QString text;
        int page = 0;
        double y = 0;
        int parent = -1;
        bool operator==(const OutlineNode&) const = default;
    };

    explicit PreviewModel(std::vector<PreparedPage> pages = {});

    const std::vector<PreparedPage>& pages() const { return pages_; }
    int pageCount() const { return int(pages_.size()); }
    // Shows other pages (a loaded file, the report prepared again): the first
    // page on view, no search match, no edits to undo.
    void setPages(std::vector<PreparedPage> pages);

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
    // Looks from the start of the page on view to the end, then on from the
    // first page; moves to the match's page.
    bool find(const QString& text, bool caseSensitive = false);
    // The match after the current one, on from the first page after the last
    // (the first one when there is none); false once the round is back at
    // the match it started from.
    bool findNext();
    const QString& searchText() const { return search_; }
    bool caseSensitive() const { return caseSensitive_; } // as the last find asked
    std::optional<Match> currentMatch() const { return match_; }
    // The rectangle to highlight on a page; null when the match is elsewhere.
    QRectF highlight(int page) const;

    // ---- outline
    const std::vector<OutlineNode>& outline() const { return outline_; }
    // Shows the entry's page; false for no such entry.
    bool goToOutline(int entry);

    // ---- texts edited in place
    // The text item drawn at a point of the page (the topmost); -1 for none.
    int textItemAt(int page, const QPointF& point) const;
    // Changes that text item's text; false when it is no text item.
    bool setItemText(int page, int item, const QString& text);
    bool edited() const { return !originals_.empty(); }
    void undoEdits(); // every edited text back to what the report printed

    // ---- the prepared file
    // Saves the pages as they are on view (edits included).
    bool save(const QString& path, QString* error) const;
    // Shows the file's pages; the report they came from is no longer behind
    // them (no page setup). On failure nothing changes.
    bool load(const QString& path, QString* error);

    // ---- page setup: the report behind the pages, not owned; none for a
    // loaded file or pages handed in alone
    void setReport(Report* report) { report_ = report; }
    bool canSetUpPage() const { return report_ != nullptr; }
    PageSetup pageSetup() const; // of the report's first report page
    // Gives every report page of the design the setup and prepares the report
    // again (progress as the report's progress handler: false stops). False
    // with error (empty when stopped) when the setup is wrong or the report
    // cannot be prepared; the design and the pages on view then stay as they were.
    bool setPageSetup(const PageSetup& setup, QString* error,
                      const std::function<bool(int pages)>& progress = {});

    // ---- quick export: the id of the export done last, PDF's at first
    const QString& quickExport() const { return quickExport_; }
    void setQuickExport(const QString& exporterId) { quickExport_ = exporterId; }

private:
    std::optional<Match> findFrom(Match start) const;
    void buildOutline();

    std::vector<PreparedPage> pages_;
    std::vector<OutlineNode> outline_;
    std::map<std::pair<int, int>, QString> originals_; // (page, item) -> the printed text
    Report* report_ = nullptr;
    QString quickExport_ = QStringLiteral("pdf");
    int current_ = -1;
    Zoom zoom_ = Zoom::WholePage;
    int percent_ = 100;
    QString search_;
    bool caseSensitive_ = false;
    std::optional<Match> match_;
    std::optional<Match> lapStart_; // where the round of findNext started
};

} // namespace qev::report
