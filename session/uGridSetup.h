#pragma once
// The one grid of the program's windows: a tree view over a flat table model
// with the Spanish texts every grid shows, sorting by a click on a column
// header, grouping by a column (the group panel above the rows and the
// header's pop-up menu), a text filter per column ("Personalizar...") and the
// delete questions. Each window says which of these its grid allows
// (GridOptions); the rows stay in the window's own model, in the order the
// window holds them, and the grid only changes how they are shown.
//
// GroupingProxyModel is the widget-free part: two levels, one row per group
// value and below it the rows of that value.

#include <QAbstractProxyModel>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>
#include <vector>

class QLabel;

// ---- Texts the grids show ----------------------------------------------------
inline constexpr char kGridEmptyText[] = "<No hay datos a mostrar>";
inline constexpr char kGridGroupByHint[] =
    "Arrastre una columna aquí para agrupar por dicha columna";
inline constexpr char kGridDeleteRecord[] = "¿Borrar registro?";
inline constexpr char kGridDeleteSelected[] = "¿Borrar todos los registros seleccionados?";
inline constexpr char kGridCustomize[] = "Personalizar...";
inline constexpr char kGridSortAscending[] = "Orden ascendente";
inline constexpr char kGridSortDescending[] = "Orden descendente";
inline constexpr char kGridClearSorting[] = "Quitar orden";
inline constexpr char kGridGroupByColumn[] = "Agrupar por esta columna";
inline constexpr char kGridUngroup[] = "Desagrupar";
inline constexpr char kGridGroupedBy[] = "Agrupado por: ";
inline constexpr char kGridFilterCaption[] = "Filtro";
inline constexpr char kGridFilterPrompt[] = "Mostrar las filas cuyo valor contiene:";
inline constexpr char kGridConfirm[] = "Confirmar";

// A cell's value for sorting when its text does not sort right (dates shown
// as "dd/mm/yyyy", numbers); cells without it sort by their text.
inline constexpr int kGridSortRole = Qt::UserRole + 100;

// The question before deleting count selected rows (one or several).
QString GridDeleteQuestion(int count);

// What the user may do with a grid. Everything is off unless a window asks.
struct GridOptions {
    bool sorting = false;   // a header click sorts by that column
    bool grouping = false;  // the group panel and "Agrupar por esta columna"
    bool filtering = false; // "Personalizar..." in the header's pop-up menu
    bool deleting = false;  // Ctrl+Supr deletes the selected rows after the question
    QString emptyText = QString::fromUtf8(kGridEmptyText);
};

// A flat source model shown as groups: the top level holds one row per
// distinct display text of the group column (in ascending order; the group
// row's first column reads "<column caption>: <value> (<rows>)"), the second
// level the source rows of that group in source order. Without a group
// column it passes the rows through flat. Edits go to the source.
class GroupingProxyModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit GroupingProxyModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* source) override;
    // -1: no grouping.
    void setGroupColumn(int column);
    int groupColumn() const { return groupColumn_; }
    int groupCount() const { return int(groups_.size()); }
    bool isGroupRow(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& source) const override;

private:
    struct Group {
        QString value;
        std::vector<int> rows; // source rows
    };
    void rebuild();
    // internalId of a child index: its group number + 1; 0 for top-level rows.
    std::vector<Group> groups_;
    std::vector<std::pair<int, int>> placeOfRow_; // source row -> (group, row in group)
    int groupColumn_ = -1;
};

// The grid: optional group panel above a tree view. The window gives it its
// flat model (setSourceModel) and reads rows back in source numbers.
class TQevGrid : public QWidget {
    Q_OBJECT
public:
    explicit TQevGrid(const GridOptions& options, QWidget* parent = nullptr);

    void setSourceModel(QAbstractItemModel* model);
    QAbstractItemModel* sourceModel() const { return source_; }
    QTreeView* view() const { return view_; }
    const GridOptions& options() const { return options_; }

    // Shows the rows sorted by column (the user's header clicks change it only
    // when sorting is allowed); -1 shows them in source order.
    void sortBy(int column, Qt::SortOrder order = Qt::AscendingOrder);
    void groupBy(int column); // -1 ungroups
    int groupColumn() const;
    // Shows only rows whose column's display text contains text (case
    // insensitive); an empty text removes the filter.
    void setColumnFilter(int column, const QString& text);

    // The source row of the focused row, or -1 (none, or a group row).
    int focusedSourceRow() const;
    void focusSourceRow(int row);
    // Source rows of the selection, ascending.
    std::vector<int> selectedSourceRows() const;
    // The source row shown at a view index, or -1.
    int sourceRowOf(const QModelIndex& viewIndex) const;

    // Fits every column to its content.
    void fitColumns();

signals:
    void focusedRowChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void headerMenu(const QPoint& pos);
    void deleteSelected();
    void updateGroupPanel();

    GridOptions options_;
    QPointer<QAbstractItemModel> source_;
    QSortFilterProxyModel* sort_;
    GroupingProxyModel* group_;
    QTreeView* view_;
    QLabel* groupPanel_;
};

// A column edited with a drop-down list of (value, text) items, as the image
// combo of the grids: the model holds the value in Qt::EditRole/UserRole and
// the text in Qt::DisplayRole.
class ComboColumnDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ComboColumnDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void setItems(const QList<QPair<QString, QString>>& items) { items_ = items; }
    const QList<QPair<QString, QString>>& items() const { return items_; }
    // The text of value, or an empty text when no item has it.
    QString textOf(const QString& value) const;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    QList<QPair<QString, QString>> items_;
};

// A text column edited with a line edit of at most maxLength characters.
class LimitedTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    LimitedTextDelegate(int maxLength, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), maxLength_(maxLength) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

private:
    int maxLength_;
};
