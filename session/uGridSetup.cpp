/*
 * A grid widget built from a chain of models. The caller's source model feeds GridSortModel, which
 * sorts and filters, and GroupingProxyModel places those rows under one parent row per value of
 * the group column. A tree view shows the result. Row numbers exchanged with callers are source
 * rows; sourceRowOf and focusSourceRow translate them through both proxies. The grouping proxy
 * answers each source change that can move rows with a full reset and rebuild, and the grid
 * re-expands the groups after every reset. Header clicks, a header context menu and Ctrl+Delete
 * drive sorting, grouping, filtering and deleting, as GridOptions allows. Two delegates edit cells
 * through a choice list or a length-limited line edit.
 */
#include "session/uGridSetup.h"

#include "session/myMessageBoxes.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

QString GridDeleteQuestion(int count) {
    // More than one row asks about the selection; a single row asks about the record.
    return QString::fromUtf8(count > 1 ? kGridDeleteSelected : kGridDeleteRecord);
}

// ---- GroupingProxyModel -------------------------------------------------------

GroupingProxyModel::GroupingProxyModel(QObject* parent) : QAbstractProxyModel(parent) {}

void GroupingProxyModel::setSourceModel(QAbstractItemModel* source) {
    // Old connections are dropped first, so a previous source can no longer reset this proxy.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    // The reset brackets both the source swap and the rebuild, so views never see the new source
    // with the old groups.
    beginResetModel();
    QAbstractProxyModel::setSourceModel(source);
    rebuild();
    endResetModel();
    if (!source)
        return;
    const auto reset = [this] {
        beginResetModel();
        rebuild();
        endResetModel();
    };
    // Any change of the rows may move them between groups: the simple and
    // safe answer is a reset, and grids hold hundreds of rows, not millions.
    connect(source, &QAbstractItemModel::modelReset, this, reset);
    connect(source, &QAbstractItemModel::rowsInserted, this, reset);
    connect(source, &QAbstractItemModel::rowsRemoved, this, reset);
    connect(source, &QAbstractItemModel::rowsMoved, this, reset);
    connect(source, &QAbstractItemModel::layoutChanged, this, reset);
    connect(source, &QAbstractItemModel::columnsInserted, this, reset);
    connect(source, &QAbstractItemModel::columnsRemoved, this, reset);
    connect(source, &QAbstractItemModel::headerDataChanged, this,
            &QAbstractItemModel::headerDataChanged);
    // A change that touches the group column can move rows between groups, so it resets. Other
    // changes are mapped one row at a time, because consecutive source rows can land in different
    // groups and no single proxy range covers them.
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this, reset](const QModelIndex& from, const QModelIndex& to) {
                if (groupColumn_ >= 0 && from.column() <= groupColumn_ &&
                    to.column() >= groupColumn_) {
                    reset();
                    return;
                }
                for (int r = from.row(); r <= to.row(); ++r)
                    emit dataChanged(mapFromSource(from.siblingAtRow(r)),
                                     mapFromSource(to.siblingAtRow(r)));
            });
}

void GroupingProxyModel::setGroupColumn(int column) {
    // A column outside the source's columns, -1 included, leaves groups_ empty and the proxy flat.
    beginResetModel();
    groupColumn_ = column;
    rebuild();
    endResetModel();
}

void GroupingProxyModel::rebuild() {
    groups_.clear();
    placeOfRow_.clear();
    QAbstractItemModel* source = sourceModel();
    if (!source || groupColumn_ < 0 || groupColumn_ >= source->columnCount())
        return;
    // std::map orders the groups by the text of their value, in QString order, and each group
    // keeps its rows in sorted-model order. Example: values B, A, B on rows 0..2 give groups A:[1]
    // and B:[0,2], and placeOfRow_ becomes {1,0}, {0,0}, {1,1}.
    std::map<QString, std::vector<int>> byValue;
    const int rows = source->rowCount();
    for (int r = 0; r < rows; ++r)
        byValue[source->index(r, groupColumn_).data().toString()].push_back(r);
    placeOfRow_.assign(size_t(rows), {-1, -1});
    for (auto& [value, members] : byValue) {
        const int g = int(groups_.size());
        for (size_t i = 0; i < members.size(); ++i)
            placeOfRow_[size_t(members[i])] = {g, int(i)};
        groups_.push_back({value, std::move(members)});
    }
}

bool GroupingProxyModel::isGroupRow(const QModelIndex& index) const {
    // internalId 0 marks a top-level row. A child stores its group number + 1, so children of
    // group 0 are told apart from group rows.
    return index.isValid() && !groups_.empty() && index.internalId() == 0;
}

QModelIndex GroupingProxyModel::index(int row, int column, const QModelIndex& parent) const {
    // In a flat proxy only top-level rows exist. When grouped, the top level holds one row per
    // group and each group holds its member rows.
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    if (groups_.empty()) {
        if (parent.isValid() || row >= rowCount())
            return {};
        return createIndex(row, column, quintptr(0));
    }
    if (!parent.isValid())
        return row < int(groups_.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
    // Only group rows have children; a data row used as parent gives an invalid index.
    if (!isGroupRow(parent) || row >= int(groups_[size_t(parent.row())].rows.size()))
        return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex GroupingProxyModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || groups_.empty() || child.internalId() == 0)
        return {};
    // The group row is rebuilt from the id: a child whose id is 3 belongs to group row 2.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int GroupingProxyModel::rowCount(const QModelIndex& parent) const {
    QAbstractItemModel* source = sourceModel();
    if (!source)
        return 0;
    if (groups_.empty())
        return parent.isValid() ? 0 : source->rowCount();
    if (!parent.isValid())
        return int(groups_.size());
    // Only column 0 of a group row reports children, which is where tree views look for them.
    if (isGroupRow(parent) && parent.column() == 0)
        return int(groups_[size_t(parent.row())].rows.size());
    return 0;
}

int GroupingProxyModel::columnCount(const QModelIndex&) const {
    return sourceModel() ? sourceModel()->columnCount() : 0;
}

bool GroupingProxyModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant GroupingProxyModel::data(const QModelIndex& index, int role) const {
    if (!isGroupRow(index))
        return QAbstractProxyModel::data(index, role);
    if (index.column() != 0 || role != Qt::DisplayRole)
        return {};
    const Group& g = groups_[size_t(index.row())];
    // Group rows show the column caption, the value and the member count, for example "Type: A
    // (4)". Only column 0 and the display role carry data.
    const QString caption =
        sourceModel()->headerData(groupColumn_, Qt::Horizontal, Qt::DisplayRole).toString();
    return QStringLiteral("%1: %2 (%3)").arg(caption, g.value).arg(g.rows.size());
}

QVariant GroupingProxyModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The columns are the source's whatever the rows are.
    if (orientation == Qt::Horizontal && sourceModel())
        return sourceModel()->headerData(section, orientation, role);
    return QAbstractProxyModel::headerData(section, orientation, role);
}

Qt::ItemFlags GroupingProxyModel::flags(const QModelIndex& index) const {
    // Group rows are enabled but cannot be selected or edited, so selections and deletes touch
    // only data rows.
    if (isGroupRow(index))
        return Qt::ItemIsEnabled;
    return QAbstractProxyModel::flags(index);
}

QModelIndex GroupingProxyModel::mapToSource(const QModelIndex& proxy) const {
    if (!proxy.isValid() || !sourceModel())
        return {};
    if (groups_.empty())
        return sourceModel()->index(proxy.row(), proxy.column());
    // Group rows have no source row and map to an invalid index.
    if (proxy.internalId() == 0)
        return {};
    const Group& g = groups_[size_t(proxy.internalId() - 1)];
    return sourceModel()->index(g.rows[size_t(proxy.row())], proxy.column());
}

QModelIndex GroupingProxyModel::mapFromSource(const QModelIndex& source) const {
    if (!source.isValid())
        return {};
    if (groups_.empty())
        return index(source.row(), source.column());
    // A row beyond those known at the last rebuild maps to an invalid index instead of indexing
    // past placeOfRow_.
    if (source.row() >= int(placeOfRow_.size()))
        return {};
    const auto [g, r] = placeOfRow_[size_t(source.row())];
    return createIndex(r, source.column(), quintptr(g + 1));
}

// ---- The grid -------------------------------------------------------------------

namespace {

// A tree view that says so when it has no rows.
class GridTreeView : public QTreeView {
public:
    GridTreeView(QString emptyText, QWidget* parent)
        : QTreeView(parent), emptyText_(std::move(emptyText)) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QTreeView::paintEvent(event);
        // With grouping, the root's row count is the number of groups. A filter that hides every
        // row therefore also shows the empty text.
        if (model() && model()->rowCount() > 0)
            return;
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        // The text is drawn 8 pixels below the top, in the palette's disabled text colour.
        painter.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                         emptyText_);
    }

private:
    QString emptyText_;
};

// Sorts by kGridSortRole where a cell has it, else by its text.
class GridSortModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const QVariant a = left.data(kGridSortRole);
        const QVariant b = right.data(kGridSortRole);
        // Both cells must have the sort role; otherwise both are compared by their text. Values
        // that cannot be ordered against each other count as not less.
        if (a.isValid() && b.isValid())
            return QVariant::compare(a, b) == QPartialOrdering::Less;
        return QSortFilterProxyModel::lessThan(left, right);
    }
};

} // namespace

TQevGrid::TQevGrid(const GridOptions& options, QWidget* parent)
    : QWidget(parent), options_(options), sort_(new GridSortModel(this)),
      group_(new GroupingProxyModel(this)), view_(new GridTreeView(options.emptyText, this)),
      groupPanel_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    groupPanel_->setObjectName(QStringLiteral("groupPanel"));
    groupPanel_->setMargin(6);
    groupPanel_->setStyleSheet(QStringLiteral("QLabel { background: #d8d8d8; color: #505050; }"));
    groupPanel_->setVisible(options.grouping);
    groupPanel_->setAcceptDrops(false);
    layout->addWidget(groupPanel_);
    layout->addWidget(view_);

    // Sorting and filtering ignore letter case, and sorting follows the locale's collation.
    sort_->setSortCaseSensitivity(Qt::CaseInsensitive);
    sort_->setSortLocaleAware(true);
    sort_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Grouping sits above sorting, so each group's rows keep the sort order.
    group_->setSourceModel(sort_);
    view_->setModel(group_);
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setAlternatingRowColors(true);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->header()->setSectionsMovable(false);
    view_->header()->setSortIndicatorShown(false);
    view_->header()->setSectionsClickable(options.sorting);
    view_->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->installEventFilter(this);
    if (options.sorting) {
        connect(view_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
            // Clicking the column already sorted ascending turns it descending. Any other click
            // sorts ascending, including a click on a column sorted descending.
            const bool same = sort_->sortColumn() == column;
            sortBy(column, same && sort_->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                            : Qt::AscendingOrder);
        });
    }
    if (options.sorting || options.grouping || options.filtering)
        connect(view_->header(), &QHeaderView::customContextMenuRequested, this,
                &TQevGrid::headerMenu);
    // A reset collapses the tree, so the groups are expanded again after each rebuild.
    connect(group_, &QAbstractItemModel::modelReset, this, [this] {
        if (group_->groupColumn() >= 0)
            view_->expandAll();
    });
    updateGroupPanel();
}

void TQevGrid::setSourceModel(QAbstractItemModel* model) {
    source_ = model;
    sort_->setSourceModel(model);
    // The connection is made once the view's selection model exists. UniqueConnection keeps
    // repeated calls from connecting twice.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TQevGrid::focusedRowChanged, Qt::UniqueConnection);
    updateGroupPanel();
}

void TQevGrid::sortBy(int column, Qt::SortOrder order) {
    // A negative column returns the rows to source order and hides the sort indicator.
    sort_->sort(column, order);
    view_->header()->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        view_->header()->setSortIndicator(column, order);
}

void TQevGrid::groupBy(int column) {
    group_->setGroupColumn(column);
    // Branch decorations are shown only while the grid is grouped.
    view_->setRootIsDecorated(column >= 0);
    if (column >= 0)
        view_->expandAll();
    updateGroupPanel();
}

int TQevGrid::groupColumn() const {
    return group_->groupColumn();
}

void TQevGrid::setColumnFilter(int column, const QString& text) {
    // Only one column filters at a time, so a new filter replaces both the previous column and its
    // text. An empty text shows every row.
    sort_->setFilterKeyColumn(column);
    sort_->setFilterFixedString(text);
}

int TQevGrid::sourceRowOf(const QModelIndex& viewIndex) const {
    const QModelIndex sorted = group_->mapToSource(viewIndex);
    // Group rows have no source row and give -1.
    if (!sorted.isValid())
        return -1;
    return sort_->mapToSource(sorted).row();
}

int TQevGrid::focusedSourceRow() const {
    return sourceRowOf(view_->currentIndex());
}

void TQevGrid::focusSourceRow(int row) {
    // An out-of-range row clears the current index instead of leaving a stale one.
    if (!source_ || row < 0 || row >= source_->rowCount()) {
        view_->setCurrentIndex({});
        return;
    }
    // Column 0 of the source row is mapped up through sorting and then through grouping.
    const QModelIndex index = group_->mapFromSource(sort_->mapFromSource(source_->index(row, 0)));
    view_->setCurrentIndex(index);
    view_->scrollTo(index);
}

std::vector<int> TQevGrid::selectedSourceRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows())
        if (const int row = sourceRowOf(index); row >= 0)
            rows.push_back(row);
    // The rows are sorted ascending so deleteSelected can walk them from the end.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TQevGrid::fitColumns() {
    for (int c = 0; c < group_->columnCount(); ++c)
        if (!view_->isColumnHidden(c))
            view_->resizeColumnToContents(c);
}

bool TQevGrid::eventFilter(QObject* watched, QEvent* event) {
    // Only Ctrl+Delete with no other modifier, pressed on the view itself, deletes. The event is
    // consumed so the view does not act on the key.
    if (watched == view_ && options_.deleting && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            deleteSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TQevGrid::deleteSelected() {
    const std::vector<int> rows = selectedSourceRows();
    if (rows.empty() || !source_)
        return;
    if (MyMessageBox(GridDeleteQuestion(int(rows.size())), QString::fromUtf8(kGridConfirm),
                     MB_YESNO) != IDYES)
        return;
    // Removing from the highest row down keeps the lower row numbers valid. Example: for rows 2
    // and 5, removing row 2 first would move row 5 to row 4.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        source_->removeRow(*it);
}

void TQevGrid::headerMenu(const QPoint& pos) {
    // The index is -1 when the click falls past the last section.
    const int column = view_->header()->logicalIndexAt(pos);
    if (column < 0)
        return;
    QMenu menu(this);
    if (options_.sorting) {
        menu.addAction(QString::fromUtf8(kGridSortAscending), this,
                       [this, column] { sortBy(column, Qt::AscendingOrder); });
        menu.addAction(QString::fromUtf8(kGridSortDescending), this,
                       [this, column] { sortBy(column, Qt::DescendingOrder); });
        menu.addAction(QString::fromUtf8(kGridClearSorting), this, [this] { sortBy(-1); });
    }
    if (options_.grouping) {
        menu.addSeparator();
        menu.addAction(QString::fromUtf8(kGridGroupByColumn), this,
                       [this, column] { groupBy(column); });
        if (groupColumn() >= 0)
            menu.addAction(QString::fromUtf8(kGridUngroup), this, [this] { groupBy(-1); });
    }
    if (options_.filtering) {
        menu.addSeparator();
        menu.addAction(QString::fromUtf8(kGridCustomize), this, [this, column] {
            // The box starts with the current filter only when this column holds it; otherwise it
            // starts empty.
            QString text = sort_->filterKeyColumn() == column
                               ? sort_->filterRegularExpression().pattern()
                               : QString();
            if (MyInputQuery(QString::fromUtf8(kGridFilterCaption),
                             QString::fromUtf8(kGridFilterPrompt), text))
                setColumnFilter(column, text);
        });
    }
    // exec blocks until the menu closes, so the stack-allocated menu stays alive while its actions
    // run.
    menu.exec(view_->header()->mapToGlobal(pos));
}

void TQevGrid::updateGroupPanel() {
    // Without grouping the panel is hidden and its text is never set.
    if (!options_.grouping)
        return;
    const int column = groupColumn();
    if (column < 0 || !source_) {
        groupPanel_->setText(QString::fromUtf8(kGridGroupByHint));
        return;
    }
    groupPanel_->setText(QString::fromUtf8(kGridGroupedBy) +
                         source_->headerData(column, Qt::Horizontal).toString());
}

// ---- Delegates ----------------------------------------------------------------------

QString ComboColumnDelegate::textOf(const QString& value) const {
    // The first item with a matching value wins, and an unknown value gives an empty text.
    for (const auto& [v, text] : items_)
        if (v == value)
            return text;
    return {};
}

QWidget* ComboColumnDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex&) const {
    auto* combo = new QComboBox(parent);
    for (const auto& [value, text] : items_)
        combo->addItem(text, value);
    // The choice is taken as soon as it is made, as the grids' image combos do.
    connect(combo, &QComboBox::activated, this,
            [this, combo] { emit const_cast<ComboColumnDelegate*>(this)->commitData(combo); });
    // The list opens with the editor: one click chooses.
    QTimer::singleShot(0, combo, &QComboBox::showPopup);
    return combo;
}

void ComboColumnDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* combo = static_cast<QComboBox*>(editor);
    // The stored value lives under Qt::UserRole. A value not in the list leaves no choice
    // selected.
    combo->setCurrentIndex(combo->findData(index.data(Qt::UserRole).toString()));
}

void ComboColumnDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                       const QModelIndex& index) const {
    auto* combo = static_cast<QComboBox*>(editor);
    // With no choice made, the cell is left unchanged.
    if (combo->currentIndex() < 0)
        return;
    // Both the value and its text are written, so the grid can show the text without this
    // delegate.
    model->setData(index, combo->currentData(), Qt::UserRole);
    model->setData(index, combo->currentText(), Qt::DisplayRole);
}

QWidget* LimitedTextDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // Only line edits receive the limit; any other editor the base delegate creates is returned
    // unchanged.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setMaxLength(maxLength_);
    return editor;
}
