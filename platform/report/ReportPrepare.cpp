// Preparing a report: the script, the dialog pages in order, then each report
// page's bands over the data into prepared pages.
//
// Bands of a report page are taken in the order of their Top. Data bands nest
// by kind (master, detail, subdetail): a detail band runs once per record of
// the master band above it. Group headers above a data band open groups on
// their Condition; group footers below it close them, innermost first.
// Aggregates in texts (Sum, Count, Avg, Min, Max with the expression and the
// data band they count) hold what has been counted since the band showing
// them was last printed: a group footer shows its group, a page footer its
// page, the summary the whole report.
//
// A band with an OutlineText adds an entry to the outline of the page it
// prints on. Entries nest as their bands do: a group header's entry under the
// outer group's, a data band's under its groups', a detail's under its master's.

#include "Report.h"
#include "ReportViews.h"

#include "platform/script/ScriptFormat.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace qev::report {

using script::Value;

namespace {

// Ends the preparation: the user stopped it (the report is cancelled), or an
// event failed (the report's error says which).
struct Stop {};

// Runs an event of the preparation. The first one that fails ends it: the
// same procedure would fail again for every record, each time after the
// script's whole budget when it does not end.
void mustRun(Report& r, ReportObject& object, const QString& event) {
    QString failure;
    if (r.runEvent(object, event, {}, &failure))
        return;
    if (!r.cancelled())
        r.fail(failure);
    throw Stop();
}

// After an expression: the user stopped its script, or it failed the report
// (its script ran out of its budget).
void stopIfEnded(const Report& r) {
    if (r.cancelled() || !r.error().isEmpty())
        throw Stop();
}

struct TextPart {
    QString literal;
    int expr = -1;
    bool totalPages = false; // known only when every page is prepared
};

struct Template {
    QString raw;
    std::vector<TextPart> parts;
    bool usesTotalPages = false;
};

struct Aggregate {
    enum Fn { Sum, Count, Avg, Min, Max } fn = Sum;
    int id = 0;
    int expr = -1;                 // Count: none
    ReportObject* band = nullptr;  // the data band counted
    ReportObject* owner = nullptr; // the band showing it: printed, it starts again
    double sum = 0;
    int count = 0;
    Value extreme;
};

// The end of a bracketed part starting at `open` (its "[" or "("), skipping
// quoted texts; -1 when it does not close.
int closing(const QString& s, int open, QChar o, QChar c) {
    int depth = 0;
    for (int i = open; i < s.size(); ++i) {
        const QChar ch = s.at(i);
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            const int e = s.indexOf(ch, i + 1);
            if (e < 0)
                return -1;
            i = e;
        } else if (ch == o) {
            ++depth;
        } else if (ch == c && --depth == 0) {
            return i;
        }
    }
    return -1;
}

// Splits the arguments of a call at the commas of its own level.
QStringList splitArguments(const QString& s) {
    QStringList out;
    int depth = 0, start = 0;
    for (int i = 0; i < s.size(); ++i) {
        const QChar ch = s.at(i);
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            const int e = s.indexOf(ch, i + 1);
            i = e < 0 ? int(s.size()) : e;
        } else if (ch == QLatin1Char('(') || ch == QLatin1Char('[')) {
            ++depth;
        } else if (ch == QLatin1Char(')') || ch == QLatin1Char(']')) {
            --depth;
        } else if (ch == QLatin1Char(',') && depth == 0) {
            out << s.mid(start, i - start).trimmed();
            start = i + 1;
        }
    }
    out << s.mid(start).trimmed();
    return out;
}

struct Section {
    ReportObject* band = nullptr;
    std::vector<ReportObject*> headers; // outer to inner
    std::vector<ReportObject*> footers; // inner to outer
    std::vector<int> conditions;        // one per header
    ReportObject* dataHeader = nullptr; // before its first record
    ReportObject* dataFooter = nullptr; // after its last record
    std::vector<std::unique_ptr<Section>> children;
};

class PageRun {
public:
    PageRun(Report& r, ReportObject& page, int& pageNo) : r_(r), page_(page), pageNo_(pageNo) {}

    // Parses texts and conditions so that their expressions compile with the script.
    void collect();
    void run();
    void finishReport();

    // Deferred texts that show the total of pages. The other parts of such a
    // text keep what they showed when the text was printed (a page total, a
    // field of the record then current).
    struct Deferred {
        size_t page, item;
        Template tpl;
        ReportObject* view;
        int pageNo;
        QStringList pieces; // one per part of tpl
    };
    std::vector<Deferred> deferred;
    void refreshDeferred();

private:
    const Template& templateOf(ReportObject& view);
    Template parse(const QString& text, ReportObject* owner);
    QString rewriteAggregates(const QString& expr, ReportObject* owner);
    // The text with its parts' values; pieces, when given, receives each
    // part's text; item, when given, the value of a text that is one value.
    QString textOf(const Template& t, ReportObject& view, QStringList* pieces = nullptr,
                   DisplayItem* item = nullptr);
    QString format(const Value& v, ReportObject& view);

    void startPage(bool first);
    void finishPage(bool last);
    void closePage();
    void newPage();
    // A data band printed for a record (counts) adds that record to its
    // aggregates first.
    void printBand(ReportObject* band, bool mayBreak = true, bool counts = false);
    // The band's aggregates start counting again.
    void restartOwned(ReportObject* band);
    // The views of a band, laid out before they go on the page.
    struct Emitted {
        std::vector<DisplayItem> items;
        std::vector<ReportObject*> views; // the view of each item
        struct Total {
            size_t item;
            Template tpl;
            QStringList pieces;
        };
        std::vector<Total> totals; // items showing TotalPages
    };
    void emitViews(ReportObject& band, double x, double y, Emitted& out);
    double stretch(Emitted& e, double height);
    void place(Emitted& e, double dx, double dy);
    void printSection(Section& s);
    // Page columns: data bands and their headers and footers flow down one
    // column, then the next, then on the next page.
    bool flows(const ReportObject* band) const;
    // Goes to the next column or page when h does not fit under y_.
    void makeRoom(double h, bool flowing);
    double blockHeight(Section& s);
    // Counts the current record of the data band; only the aggregates shown
    // by `owner` when one is given.
    void count(ReportObject* dataBand, const ReportObject* owner = nullptr);
    void publish(const Aggregate& a); // its value to the expressions

    Report& r_;
    ReportObject& page_;
    int& pageNo_;
    int firstPageNo_ = 0;
    QSizeF size_;
    double left_ = 0, top_ = 0, bottom_ = 0, contentTop_ = 0, y_ = 0;
    int columnCount_ = 1, column_ = 0;
    double columnWidth_ = 0, columnsBottom_ = 0;
    ReportObject *title_ = nullptr, *summary_ = nullptr, *header_ = nullptr, *footer_ = nullptr,
                 *columns_ = nullptr;
    std::vector<std::unique_ptr<Section>> sections_;
    QHash<ReportObject*, Template> templates_;
    QHash<ReportObject*, QImage> pictures_;
    std::vector<Aggregate> aggregates_;
    QHash<ReportObject*, QList<int>> aggregatesOfBand_;  // counted by the band
    QHash<ReportObject*, QList<int>> aggregatesOwnedBy_; // shown by the band
    ReportObject* defaultDataBand_ = nullptr;
    // A record counted but not yet placed: when it goes to the next page, the
    // page footer shows the totals from before it and counts it for the next.
    struct Pending {
        ReportObject* band = nullptr;
        std::vector<std::pair<int, Aggregate>> before; // the page footer's
    } pending_;
    DisplayItem::PageBand pageBand_ = DisplayItem::Body; // of the items placed now
    QHash<ReportObject*, ReportObject*> dataBandOf_;     // band -> the data band it goes with
    QHash<ReportObject*, int> outlineTexts_;             // band -> its outline expression
    int outlineLevel_ = 0;                               // of the next entry
    int outlined(ReportObject* band) const { return outlineTexts_.contains(band) ? 1 : 0; }
};

void PageRun::collect() {
    const double mm = kPixelsPerMm;
    double w = page_.number(QStringLiteral("PaperWidth")),
           h = page_.number(QStringLiteral("PaperHeight"));
    if (page_.value(QStringLiteral("Orientation")).toInt() == 1 && w < h)
        std::swap(w, h);
    size_ = QSizeF(w * mm, h * mm);
    left_ = page_.number(QStringLiteral("LeftMargin")) * mm;
    top_ = page_.number(QStringLiteral("TopMargin")) * mm;
    columnCount_ = std::max(1, int(page_.integer(QStringLiteral("Columns"))));
    columnWidth_ = page_.number(QStringLiteral("ColumnWidth")) * mm;
    if (columnWidth_ <= 0)
        columnWidth_ = pageBodyOf(page_).width() / columnCount_;

    std::vector<ReportObject*> bands;
    for (const auto& c : page_.children())
        if (c->role() == Role::Band) {
            bands.push_back(c.get());
            const QString outline = c->text(QStringLiteral("OutlineText")).trimmed();
            if (!outline.isEmpty())
                outlineTexts_.insert(c.get(), r_.addExpression(outline));
        }
    std::stable_sort(bands.begin(), bands.end(), [](ReportObject* a, ReportObject* b) {
        return a->number(QStringLiteral("Top")) < b->number(QStringLiteral("Top"));
    });
    std::vector<ReportObject*> pendingHeaders;
    ReportObject* pendingDataHeader = nullptr;
    Section* last = nullptr; // the data band met last
    Section* path[4] = {nullptr, nullptr, nullptr, nullptr};
    for (ReportObject* b : bands) {
        switch (b->classInfo().band) {
        case BandKind::ReportTitle:
            title_ = title_ ? title_ : b;
            break;
        case BandKind::ReportSummary:
            summary_ = summary_ ? summary_ : b;
            break;
        case BandKind::PageHeader:
            header_ = header_ ? header_ : b;
            break;
        case BandKind::PageFooter:
            footer_ = footer_ ? footer_ : b;
            break;
        case BandKind::ColumnHeader:
            columns_ = columns_ ? columns_ : b;
            break;
        case BandKind::GroupHeader:
            pendingHeaders.push_back(b);
            break;
        case BandKind::DataHeader:
            pendingDataHeader = pendingDataHeader ? pendingDataHeader : b;
            break;
        case BandKind::DataFooter:
            if (last && !last->dataFooter) {
                last->dataFooter = b;
                dataBandOf_.insert(b, last->band);
            }
            break;
        case BandKind::MasterData:
        case BandKind::DetailData:
        case BandKind::SubdetailData: {
            const int level = b->classInfo().band == BandKind::MasterData   ? 1
                              : b->classInfo().band == BandKind::DetailData ? 2
                                                                            : 3;
            auto s = std::make_unique<Section>();
            s->band = b;
            s->headers = pendingHeaders;
            pendingHeaders.clear();
            s->dataHeader = pendingDataHeader;
            if (pendingDataHeader)
                dataBandOf_.insert(pendingDataHeader, b);
            pendingDataHeader = nullptr;
            Section* parent = nullptr;
            for (int l = level - 1; l >= 1 && !parent; --l)
                parent = path[l];
            Section* raw = s.get();
            last = raw;
            (parent ? parent->children : sections_).push_back(std::move(s));
            path[level] = raw;
            for (int l = level + 1; l < 4; ++l)
                path[l] = nullptr;
            if (!defaultDataBand_)
                defaultDataBand_ = b;
            for (ReportObject* h : raw->headers)
                dataBandOf_.insert(h, b);
            break;
        }
        case BandKind::GroupFooter:
            for (int l = 3; l >= 1; --l)
                if (path[l] && path[l]->footers.size() < path[l]->headers.size()) {
                    path[l]->footers.push_back(b);
                    dataBandOf_.insert(b, path[l]->band);
                    break;
                }
            break;
        default:
            break;
        }
    }
    // Conditions, texts and the aggregates in them.
    std::function<void(Section&)> conditions = [&](Section& s) {
        for (ReportObject* h : s.headers)
            s.conditions.push_back(r_.addExpression(h->text(QStringLiteral("Condition"))));
        for (auto& c : s.children)
            conditions(*c);
    };
    for (auto& s : sections_)
        conditions(*s);
    for (ReportObject* o : page_.descendants(false))
        if (o->role() == Role::View &&
            (o->classInfo().view == ViewKind::Text || o->classInfo().view == ViewKind::SystemText))
            templateOf(*o);
}

const Template& PageRun::templateOf(ReportObject& view) {
    const QString text = view.text(QStringLiteral("Text"));
    auto it = templates_.find(&view);
    if (it == templates_.end() || it->raw != text)
        it = templates_.insert(&view, parse(text, view.parent()));
    return *it;
}

Template PageRun::parse(const QString& text, ReportObject* owner) {
    Template t;
    t.raw = text;
    QString literal;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const int end =
            c == QLatin1Char('[') ? closing(text, i, QLatin1Char('['), QLatin1Char(']')) : -1;
        if (end <= i + 1) {
            literal += c;
            continue;
        }
        if (!literal.isEmpty())
            t.parts.push_back({literal, -1});
        literal.clear();
        const QString expr = text.mid(i + 1, end - i - 1);
        const bool totalPages = expr.contains(QLatin1String("TotalPages"), Qt::CaseInsensitive);
        t.usesTotalPages = t.usesTotalPages || totalPages;
        t.parts.push_back(
            {QString(), r_.addExpression(rewriteAggregates(expr, owner)), totalPages});
        i = end;
    }
    if (!literal.isEmpty())
        t.parts.push_back({literal, -1});
    return t;
}

// Replaces each aggregate call by a value name that the run keeps up to date.
QString PageRun::rewriteAggregates(const QString& expr, ReportObject* owner) {
    static const QStringList names = {"SUM", "COUNT", "AVG", "MIN", "MAX"};
    QString out;
    for (int i = 0; i < expr.size();) {
        const QChar c = expr.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int e = expr.indexOf(c, i + 1);
            const int stop = e < 0 ? int(expr.size()) : e + 1;
            out += expr.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (!(c.isLetter() || c == QLatin1Char('_')) ||
            (i > 0 && (expr.at(i - 1).isLetterOrNumber() || expr.at(i - 1) == QLatin1Char('_') ||
                       expr.at(i - 1) == QLatin1Char('.')))) {
            out += c;
            ++i;
            continue;
        }
        int e = i;
        while (e < expr.size() && (expr.at(e).isLetterOrNumber() || expr.at(e) == QLatin1Char('_')))
            ++e;
        const QString word = expr.mid(i, e - i);
        int open = e;
        while (open < expr.size() && expr.at(open).isSpace())
            ++open;
        const int fn = names.indexOf(word.toUpper());
        const int close = fn >= 0 && open < expr.size() && expr.at(open) == QLatin1Char('(')
                              ? closing(expr, open, QLatin1Char('('), QLatin1Char(')'))
                              : -1;
        if (close < 0) {
            out += word;
            i = e;
            continue;
        }
        const QStringList args = splitArguments(expr.mid(open + 1, close - open - 1));
        Aggregate a;
        a.fn = Aggregate::Fn(fn);
        QString bandName;
        if (a.fn == Aggregate::Count)
            bandName = args.value(0);
        else
            bandName = args.value(1);
        ReportObject* band = bandName.isEmpty() ? nullptr : page_.find(bandName);
        const bool isAggregate = a.fn == Aggregate::Sum || a.fn == Aggregate::Avg ||
                                 (a.fn == Aggregate::Count && args.size() == 1) ||
                                 (band && band->role() == Role::Band);
        if (!isAggregate) { // Min(a, b) and Max(a, b) of the script
            out += word;
            i = e;
            continue;
        }
        if (!band)
            band = owner ? dataBandOf_.value(owner, defaultDataBand_) : defaultDataBand_;
        a.band = band;
        a.owner = owner;
        a.id = r_.newAggregateId();
        if (a.fn != Aggregate::Count)
            a.expr = r_.addExpression(rewriteAggregates(args.value(0), owner));
        r_.setAggregate(a.id, Value(0));
        aggregatesOfBand_[band].append(int(aggregates_.size()));
        aggregatesOwnedBy_[owner].append(int(aggregates_.size()));
        out += QStringLiteral("<__AGG%1>").arg(a.id);
        aggregates_.push_back(a);
        i = close + 1;
    }
    return out;
}

void PageRun::count(ReportObject* dataBand, const ReportObject* owner) {
    const auto it = aggregatesOfBand_.constFind(dataBand);
    if (it == aggregatesOfBand_.constEnd())
        return;
    for (int k : *it) {
        Aggregate& a = aggregates_[size_t(k)];
        if (owner && a.owner != owner)
            continue;
        Value v;
        if (a.expr >= 0) {
            auto got = r_.evaluate(a.expr);
            stopIfEnded(r_);
            if (!got || got->isNull())
                continue;
            v = *got;
        }
        ++a.count;
        if (a.fn == Aggregate::Sum || a.fn == Aggregate::Avg) {
            double d = 0;
            if (v.isNumber())
                d = v.toFloat();
            else if (!script::strToFloat(v.toString(), d))
                d = 0;
            a.sum += d;
        } else if (a.fn == Aggregate::Min || a.fn == Aggregate::Max) {
            bool better = a.count == 1;
            if (!better) {
                const bool numeric = v.isNumber() && a.extreme.isNumber();
                const int cmp = numeric ? (v.toFloat() < a.extreme.toFloat()   ? -1
                                           : v.toFloat() > a.extreme.toFloat() ? 1
                                                                               : 0)
                                        : v.toString().compare(a.extreme.toString());
                better = a.fn == Aggregate::Min ? cmp < 0 : cmp > 0;
            }
            if (better)
                a.extreme = v;
        }
        publish(a);
    }
}

void PageRun::publish(const Aggregate& a) {
    if (a.count == 0) {
        r_.setAggregate(a.id, Value(0));
        return;
    }
    switch (a.fn) {
    case Aggregate::Sum:
        r_.setAggregate(a.id, Value(a.sum));
        break;
    case Aggregate::Count:
        r_.setAggregate(a.id, Value(a.count));
        break;
    case Aggregate::Avg:
        r_.setAggregate(a.id, Value(a.sum / a.count));
        break;
    default:
        r_.setAggregate(a.id, a.extreme);
    }
}

void PageRun::restartOwned(ReportObject* band) {
    for (int k : aggregatesOwnedBy_.value(band)) {
        Aggregate& a = aggregates_[size_t(k)];
        a.sum = 0;
        a.count = 0;
        a.extreme = Value();
        publish(a);
    }
}

void keepValue(const Value& v, DisplayItem& item) {
    item.valueType = DisplayItem::NoValue;
    switch (v.t) {
    case script::VType::Int:
        item.valueType = DisplayItem::Integer;
        item.value = double(v.i);
        break;
    case script::VType::Float:
        if (std::isfinite(v.d)) {
            item.valueType = DisplayItem::Number;
            item.value = v.d;
        }
        break;
    case script::VType::Date:
        item.valueType = DisplayItem::Date;
        item.value = v.d;
        // Shown with the value's own format ("10:10"): a spreadsheet's cell too.
        if (item.formatKind == 0 && !v.s.isEmpty()) {
            item.formatKind = 2;
            item.format = v.s;
        }
        break;
    case script::VType::Bool:
        item.valueType = DisplayItem::Boolean;
        item.value = v.b ? 1 : 0;
        break;
    default:
        break;
    }
}

QString PageRun::format(const Value& v, ReportObject& view) {
    const int kind = view.value(QStringLiteral("DisplayFormat.Kind")).toInt();
    const QString fmt = view.text(QStringLiteral("DisplayFormat.FormatStr"));
    try {
        switch (kind) {
        case 1: { // numeric
            double d = 0;
            if (v.isNull())
                return QString();
            if (v.isNumber())
                d = v.toFloat();
            else if (!script::strToFloat(v.toString().trimmed(), d))
                return v.toString();
            if (fmt.isEmpty())
                return script::floatToStr(d);
            if (fmt.contains(QLatin1Char('%')))
                return script::formatText(fmt, {Value(d)});
            return script::formatFloat(fmt, d);
        }
        case 2: { // date and time
            double d = 0;
            if (v.isNull())
                return QString();
            if (v.isNumber())
                d = v.toFloat();
            else if (!script::strToDateTime(v.toString().trimmed(), d))
                return v.toString();
            return fmt.isEmpty() ? Value::date(d).toString() : script::formatDateTime(fmt, d);
        }
        case 3: { // boolean: "false text,true text"
            const QStringList texts = fmt.split(QLatin1Char(','));
            if (texts.size() == 2)
                return texts[v.toBool() ? 1 : 0];
            return v.toString();
        }
        default:
            return v.toString();
        }
    } catch (const script::ScriptError&) {
        return v.toString(); // a text that is not a number or date is shown as it is
    }
}

QString PageRun::textOf(const Template& t, ReportObject& view, QStringList* pieces,
                        DisplayItem* item) {
    QString out;
    for (const TextPart& p : t.parts) {
        QString piece = p.literal;
        if (p.expr >= 0) {
            QString error;
            const auto v = r_.evaluate(p.expr, &error);
            if (v && item && t.parts.size() == 1)
                keepValue(*v, *item);
            if (v) {
                piece = format(*v, view);
            } else {
                stopIfEnded(r_);
                r_.reportError(
                    QStringLiteral("Error en el texto de %1: %2").arg(view.name(), error));
            }
        }
        out += piece;
        if (pieces)
            pieces->append(piece);
    }
    return out;
}

void PageRun::emitViews(ReportObject& band, double x, double y, Emitted& out) {
    for (const auto& c : band.children()) {
        ReportObject& v = *c;
        if (v.role() != Role::View)
            continue;
        mustRun(r_, v, QStringLiteral("OnBeforePrint"));
        if (!v.flag(QStringLiteral("Visible")))
            continue;
        DisplayItem it;
        if (!viewItem(v, x, y, it))
            continue;
        switch (v.classInfo().view) {
        case ViewKind::Text:
        case ViewKind::SystemText: {
            const Template& t = templateOf(v);
            QStringList pieces;
            it.text = textOf(t, v, t.usesTotalPages ? &pieces : nullptr, &it);
            if (t.usesTotalPages)
                out.totals.push_back({out.items.size(), t, std::move(pieces)});
            break;
        }
        case ViewKind::Picture: {
            // Decoded once per object, shared by every copy on the pages.
            auto p = pictures_.find(&v);
            if (p == pictures_.end())
                p = pictures_.insert(&v, it.picture);
            it.picture = *p;
            break;
        }
        default:
            break;
        }
        out.items.push_back(std::move(it));
        out.views.push_back(&v);
        mustRun(r_, v, QStringLiteral("OnAfterPrint"));
    }
}

// A stretched band: texts that take the height of their text (smActualHeight)
// grow and push the views below them down; the band grows to hold its views;
// texts that take the band's height (smMaxHeight) then reach its bottom. The
// items are at the band's own coordinates (its top at 0). The band's height.
double PageRun::stretch(Emitted& e, double height) {
    constexpr double eps = 0.01;
    const size_t n = e.items.size();
    std::vector<QRectF> was(n);
    std::vector<double> growth(n, 0);
    for (size_t i = 0; i < n; ++i) {
        was[i] = e.items[i].rect;
        if (e.items[i].kind == DisplayItem::Text &&
            e.views[i]->value(QStringLiteral("StretchMode")).toInt() == 1)
            growth[i] = std::max(0.0, textHeight(e.items[i]) - was[i].height());
    }
    for (size_t j = 0; j < n; ++j) {
        double shift = 0;
        for (size_t i = 0; i < n; ++i)
            if (i != j && growth[i] > 0 && was[i].bottom() <= was[j].top() + eps)
                shift = std::max(shift, growth[i]);
        DisplayItem& it = e.items[j];
        it.rect.translate(0, shift);
        it.rect.setHeight(it.rect.height() + growth[j]);
        height = std::max(height, it.rect.bottom());
    }
    for (size_t i = 0; i < n; ++i)
        if (e.items[i].kind == DisplayItem::Text &&
            e.views[i]->value(QStringLiteral("StretchMode")).toInt() == 2)
            e.items[i].rect.setBottom(std::max(e.items[i].rect.bottom(), height));
    return height;
}

// Puts the laid-out views on the current page, moved by dx and dy.
void PageRun::place(Emitted& e, double dx, double dy) {
    PreparedPage& page = r_.pagesForWriting().back();
    for (auto& t : e.totals)
        deferred.push_back({r_.pagesForWriting().size() - 1, page.items.size() + t.item,
                            std::move(t.tpl), e.views[t.item], pageNo_, std::move(t.pieces)});
    for (DisplayItem& it : e.items) {
        it.rect.translate(dx, dy);
        it.pageBand = pageBand_;
        page.items.push_back(std::move(it));
    }
}

// A finished page keeps no spare room for items: a prepared report holds all
// its pages, and a page's list grows by doubling while the page fills.
void PageRun::closePage() {
    if (!r_.pagesForWriting().empty())
        r_.pagesForWriting().back().items.shrink_to_fit();
}

void PageRun::startPage(bool first) {
    closePage();
    PreparedPage p;
    p.size = size_;
    r_.pagesForWriting().push_back(std::move(p));
    r_.system().page = ++pageNo_;
    if (!r_.reportProgress(int(r_.pagesForWriting().size()) - 1)) // the pages finished
        throw Stop();
    y_ = top_;
    bottom_ = pageBodyOf(page_).bottom();
    if (footer_ && footer_->flag(QStringLiteral("Visible")))
        bottom_ -= footer_->number(QStringLiteral("Height"));
    if (first && title_)
        printBand(title_, false);
    pageBand_ = DisplayItem::PageHeader;
    if (header_ && (!first || header_->flag(QStringLiteral("PrintOnFirstPage"))))
        printBand(header_, false);
    if (columns_)
        printBand(columns_, false);
    pageBand_ = DisplayItem::Body;
    contentTop_ = y_;
    columnsBottom_ = y_;
    column_ = 0;
}

void PageRun::finishPage(bool last) {
    if (!footer_)
        return;
    // The record that goes on the next page is not this page's.
    Pending pending = std::move(pending_);
    pending_ = {};
    for (auto& [k, before] : pending.before) {
        aggregates_[size_t(k)] = before;
        publish(before);
    }
    const bool firstPage = pageNo_ == firstPageNo_;
    if (!(firstPage && !footer_->flag(QStringLiteral("PrintOnFirstPage"))) &&
        !(last && !footer_->flag(QStringLiteral("PrintOnLastPage")))) {
        y_ = pageBodyOf(page_).bottom() - footer_->number(QStringLiteral("Height"));
        pageBand_ = DisplayItem::PageFooter;
        printBand(footer_, false);
        pageBand_ = DisplayItem::Body;
    }
    // Each page counts its own records, also after a page without its footer.
    restartOwned(footer_);
    if (!pending.before.empty())
        count(pending.band, footer_);
}

void PageRun::newPage() {
    finishPage(false);
    startPage(false);
}

bool PageRun::flows(const ReportObject* band) const {
    if (columnCount_ < 2)
        return false;
    switch (band->classInfo().band) {
    case BandKind::MasterData:
    case BandKind::DetailData:
    case BandKind::SubdetailData:
    case BandKind::GroupHeader:
    case BandKind::GroupFooter:
    case BandKind::DataHeader:
    case BandKind::DataFooter:
    case BandKind::Child:
        return true;
    default:
        return false;
    }
}

void PageRun::makeRoom(double h, bool flowing) {
    constexpr double eps = 0.01;
    if (y_ + h <= bottom_ + eps || y_ <= contentTop_ + eps)
        return;
    if (flowing && column_ + 1 < columnCount_) {
        ++column_;
        y_ = contentTop_;
        return;
    }
    newPage();
}

void PageRun::printBand(ReportObject* band, bool mayBreak, bool counts) {
    if (!band)
        return;
    // A long page still paints the waiting window and sees its cancel.
    if (!r_.keepGoing())
        throw Stop();
    if (counts) {
        pending_ = {band, {}};
        for (int k : aggregatesOfBand_.value(band))
            if (footer_ && aggregates_[size_t(k)].owner == footer_)
                pending_.before.push_back({k, aggregates_[size_t(k)]});
        count(band);
    }
    mustRun(r_, *band, QStringLiteral("OnBeforePrint"));
    if (!band->flag(QStringLiteral("Visible"))) {
        pending_ = {};
        return;
    }
    double h = band->number(QStringLiteral("Height"));
    constexpr double eps = 0.01;
    const bool flowing = mayBreak && flows(band);
    // A band across the page goes under every column.
    if (!flowing && columnCount_ > 1 && mayBreak) {
        y_ = std::max(y_, columnsBottom_);
        column_ = 0;
    }
    if (mayBreak && band->flag(QStringLiteral("StartNewPage")) && y_ > contentTop_ + eps)
        newPage();
    const double x = left_ + band->number(QStringLiteral("Left"));
    auto columnX = [&] { return flowing ? column_ * columnWidth_ : 0.0; };
    Emitted views;
    if (band->flag(QStringLiteral("Stretched"))) {
        // Its views first: the height they need decides where the band goes.
        emitViews(*band, x, 0, views);
        h = stretch(views, h);
        if (mayBreak)
            makeRoom(h, flowing);
        pending_ = {};
        place(views, columnX(), y_);
    } else {
        if (mayBreak)
            makeRoom(h, flowing);
        pending_ = {};
        emitViews(*band, x + columnX(), y_, views);
        place(views, 0, 0);
    }
    if (const auto outline = outlineTexts_.constFind(band); outline != outlineTexts_.constEnd()) {
        QString error;
        const auto v = r_.evaluate(*outline, &error);
        stopIfEnded(r_);
        if (v)
            r_.pagesForWriting().back().outline.push_back({v->toString(), y_, outlineLevel_});
        else
            r_.reportError(QStringLiteral("Error en el índice de %1: %2").arg(band->name(), error));
    }
    y_ += h;
    columnsBottom_ = std::max(columnsBottom_, y_);
    mustRun(r_, *band, QStringLiteral("OnAfterPrint"));
    // What the band showed starts counting again.
    restartOwned(band);
    const QString child = band->text(QStringLiteral("Child")).trimmed();
    if (!child.isEmpty())
        if (ReportObject* c = page_.find(child); c && c != band && c->role() == Role::Band)
            printBand(c, mayBreak);
}

void PageRun::printSection(Section& s) {
    const QString name = s.band->text(QStringLiteral("DataSet")).trimmed();
    const int rowCount = int(s.band->integer(QStringLiteral("RowCount")));
    DataSet* ds = name.isEmpty() ? nullptr : r_.dataSet(name);
    if (!name.isEmpty() && !ds) {
        r_.fail(QStringLiteral("No se encuentra el conjunto de datos «%1» de la banda %2.")
                    .arg(name, s.band->name()));
        return;
    }
    if (!ds && rowCount <= 0)
        return;
    const int savedLine = r_.system().line;
    auto conditionValues = [&] {
        QStringList out;
        for (int e : s.conditions) {
            const auto v = r_.evaluate(e);
            stopIfEnded(r_);
            out << (v ? v->toString() : QString());
        }
        return out;
    };
    QStringList previous;
    int previousRec = -1;
    int line = 0;
    const int outlineBase = outlineLevel_;
    if (ds)
        ds->first();
    for (;;) {
        if (ds ? ds->eof() : line >= rowCount)
            break;
        const QStringList now = conditionValues();
        const int groups = int(now.size());
        int changed = 0;
        if (previousRec >= 0) {
            while (changed < groups && now[changed] == previous[changed])
                ++changed;
            if (changed < groups && ds) {
                // Footers of the groups that end, innermost first, with the
                // last record of the group.
                const int here = ds->recNo();
                ds->setRecNo(previousRec);
                for (int f = 0; f < int(s.footers.size()); ++f)
                    if (groups - 1 - f >= changed)
                        printBand(s.footers[size_t(f)]);
                ds->setRecNo(here);
            }
        }
        // A record kept together with its details starts where all of it fits
        // (when it can fit on a page at all).
        if (s.band->flag(QStringLiteral("KeepTogether"))) {
            const double need = blockHeight(s);
            if (need <= bottom_ - contentTop_)
                makeRoom(need, flows(s.band));
        }
        if (previousRec < 0)
            printBand(s.dataHeader);
        // Outline levels: each header with an outline text one deeper.
        int level = outlineBase;
        for (int k = 0; k < groups; ++k) {
            outlineLevel_ = level;
            if (k >= (previousRec < 0 ? 0 : changed))
                printBand(s.headers[size_t(k)]);
            level += outlined(s.headers[size_t(k)]);
        }
        r_.system().line = ++line;
        outlineLevel_ = level;
        printBand(s.band, true, true);
        outlineLevel_ = level + outlined(s.band);
        for (auto& c : s.children)
            printSection(*c);
        outlineLevel_ = outlineBase;
        r_.system().line = line;
        previous = now;
        previousRec = ds ? ds->recNo() : line;
        if (ds)
            ds->next();
    }
    if (previousRec >= 0) {
        if (ds)
            ds->setRecNo(previousRec);
        for (ReportObject* f : s.footers)
            printBand(f);
        printBand(s.dataFooter);
        if (ds)
            ds->next();
    }
    r_.system().line = savedLine;
}

// The height of the current record's band with everything its details print
// under it, by the bands' design heights.
double PageRun::blockHeight(Section& s) {
    auto height = [](const ReportObject* b) {
        return b && b->flag(QStringLiteral("Visible")) ? b->number(QStringLiteral("Height")) : 0.0;
    };
    double h = 0;
    const ReportObject* b = s.band;
    for (int depth = 0; b && depth < 16; ++depth) { // the band and its chain of child bands
        h += height(b);
        const QString child = b->text(QStringLiteral("Child")).trimmed();
        const ReportObject* next = child.isEmpty() ? nullptr : page_.find(child);
        b = next && next != b && next->role() == Role::Band ? next : nullptr;
    }
    for (auto& c : s.children) {
        const QString name = c->band->text(QStringLiteral("DataSet")).trimmed();
        DataSet* ds = name.isEmpty() ? nullptr : r_.dataSet(name);
        int records = 0;
        if (ds) {
            for (ds->first(); !ds->eof(); ds->next(), ++records)
                h += blockHeight(*c);
        } else {
            records = std::max(0, int(c->band->integer(QStringLiteral("RowCount"))));
            h += records * blockHeight(*c);
        }
        if (records > 0)
            h += height(c->dataHeader) + height(c->dataFooter);
    }
    return h;
}

void PageRun::refreshDeferred() {
    auto& pages = r_.pagesForWriting();
    for (const Deferred& d : deferred) {
        r_.system().page = d.pageNo;
        QString text;
        for (size_t i = 0; i < d.tpl.parts.size(); ++i) {
            const TextPart& p = d.tpl.parts[i];
            if (!p.totalPages) {
                text += d.pieces.value(qsizetype(i));
                continue;
            }
            Template one;
            one.parts.push_back(p);
            DisplayItem& item = pages[d.page].items[d.item];
            text += textOf(one, *d.view, nullptr, d.tpl.parts.size() == 1 ? &item : nullptr);
        }
        pages[d.page].items[d.item].text = text;
    }
}

void PageRun::run() {
    firstPageNo_ = pageNo_ + 1;
    startPage(true);
    for (auto& s : sections_)
        printSection(*s);
    if (summary_)
        printBand(summary_);
    finishPage(true);
    closePage();
}

} // namespace

void runPreparation(Report& report) {
    ReportObject& root = report.root();
    std::vector<std::unique_ptr<PageRun>> runs;
    int pageNo = 0;
    for (const auto& c : root.children())
        if (c->role() == Role::ReportPage && c->flag(QStringLiteral("Visible"))) {
            runs.push_back(std::make_unique<PageRun>(report, *c, pageNo));
            runs.back()->collect();
        }
    if (!report.prepareScript()) {
        report.fail(report.error());
        return;
    }
    try {
        mustRun(report, root, QStringLiteral("OnStartReport"));
        for (const auto& c : root.children())
            if (c->role() == Role::DialogPage && c->flag(QStringLiteral("Visible"))) {
                const int result = report.showDialogPage(*c);
                if (result >= 0 && result != 1) {
                    report.markCancelled();
                    return;
                }
            }
        for (auto& run : runs) {
            run->run();
            if (!report.error().isEmpty())
                return;
        }
        // Texts that show the total of pages, now that it is known.
        report.system().totalPages = int(report.pagesForWriting().size());
        for (auto& run : runs)
            run->refreshDeferred();
        mustRun(report, root, QStringLiteral("OnStopReport"));
    } catch (const Stop&) {
        if (report.error().isEmpty())
            report.markCancelled();
    }
}

} // namespace qev::report
