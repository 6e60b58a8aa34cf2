/*
 * Adds derived columns to a client dataset and fills them. Each function first checks every named
 * field with requireField, so a missing name raises before the dataset changes. It then adds any
 * missing column with ensureField and opens the dataset again, because adding a field definition
 * closes it. Values are written by row index with setRowValue rather than through the cursor.
 * AddTreeColumns also clears the filter for its walk and puts it back before returning or raising
 * a cycle error.
 */
#include "uCdsColumns.h"

#include "reports/uQevDataEmbedded.h"

#include <QHash>
#include <QSet>

namespace qev::reports {

namespace {

using report::FieldType;

// Trims the name before the lookup, and names the trimmed field in the DataSetError when the index
// is negative.
int requireField(const ClientDataSet& data, const QString& name) {
    const int i = data.fieldIndex(name.trimmed());
    if (i < 0)
        throw DataSetError(QStringLiteral("No existe el campo «%1»").arg(name.trimmed()));
    return i;
}

// The field of that name, added when missing.
int ensureField(ClientDataSet& data, const FieldDef& def) {
    // An existing field of that name is reused whatever its type, so running a function twice adds
    // no second column.
    const int i = data.fieldIndex(def.name);
    if (i >= 0)
        return i;
    // addFieldDef closes the dataset and gives each existing row a null for the new field; the new
    // field is the last one, hence fieldCount() - 1.
    data.addFieldDef(def);
    return data.fieldCount() - 1;
}

// Shared by both cycle checks of AddTreeColumns; the key named is the one met a second time.
DataSetError cycleError(const QString& key) {
    return DataSetError(
        QStringLiteral("Las claves de los padres del árbol forman un ciclo (clave «%1»)").arg(key));
}

} // namespace

void AddMemoTextColumns(ClientDataSet& data, const QString& memosToString) {
    QString list = memosToString;
    // Both separators become ',' and the names are upper-cased, so "memo;Nota" gives STR_MEMO and
    // STR_NOTA.
    list.replace(QLatin1Char(';'), QLatin1Char(','));
    const QStringList names = SplitDelimited(list.toUpper(), QLatin1Char(','));
    std::vector<std::pair<int, int>> pairs; // source field, added field
    // Every name is checked before any column is added; empty names from doubled separators are
    // skipped.
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        const int from = requireField(data, name);
        pairs.push_back({from, -1});
    }
    // n counts only non-empty names, so pairs[n] is the entry the first loop made for the same
    // name.
    for (size_t k = 0, n = 0; k < size_t(names.size()); ++k) {
        if (names[qsizetype(k)].isEmpty())
            continue;
        pairs[n++].second = ensureField(data, {QStringLiteral("STR_") + names[qsizetype(k)],
                                               FieldType::String, kAddedTextSize, false});
    }
    data.open();
    // Each value is copied row by row, cut to kAddedTextSize characters.
    for (int row = 0; row < data.recordCount(); ++row)
        for (const auto& [from, to] : pairs)
            data.setRowValue(row, to, data.rowValue(row, from).toString().left(kAddedTextSize));
    data.first();
}

void AddTreeColumns(ClientDataSet& data, const QString& treeId, const QString& treeParent,
                    const QString& treeOrder) {
    const int idField = requireField(data, treeId);
    const int parentField = requireField(data, treeParent);
    for (const QString& f : treeOrder.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        requireField(data, f);
    const int posField =
        ensureField(data, {QStringLiteral("TREE_POSICION"), FieldType::String, kAddedTextSize});
    const int orderField = ensureField(data, {QStringLiteral("TREE_ORDER"), FieldType::Integer});
    const int levelField = ensureField(data, {QStringLiteral("TREE_NIVEL"), FieldType::Integer});
    const int sizeField =
        ensureField(data, {QStringLiteral("TREE_POSITION_SIZE"), FieldType::Integer});
    data.open();

    // The walk: the records of a level (the roots, whose parent is null, or
    // the children of one key) numbered in treeOrder order, then the level
    // below each of them in turn. Levels are taken from one pass over the
    // records in index order, whatever filter the dataset had.
    const QString savedFilter = data.filter();
    // The filter is cleared so that every record takes part in the walk; it is restored before the
    // cycle error and at the end.
    data.setFilter(QString());
    // Indexing by treeOrder makes the roots and each list of children come out in that order.
    data.setIndexFieldNames(treeOrder);
    std::vector<int> roots;
    QHash<QString, std::vector<int>> children;
    // Children are grouped by the parent's value as text, so a parent 5 stored as a number matches
    // a key "5".
    for (data.first(); !data.eof(); data.next()) {
        const QVariant parent = data.value(parentField);
        if (parent.isNull())
            roots.push_back(data.rowId());
        else
            children[parent.toString()].push_back(data.rowId());
    }
    // One list of siblings being walked: its rows, the next one to visit, their depth and the key
    // of their parent.
    struct Level {
        const std::vector<int>* rows;
        size_t next = 0;
        int depth = 1;
        QString key; // the parent's key; empty for the roots
    };
    int counter = 0;
    std::vector<Level> stack;
    QSet<QString> keysAbove;
    const std::vector<int> none;
    // Numbers a whole sibling list before going down into any of it. With roots A and B, and A's
    // child C, the orders are A 0, B 1, C 2, yet the paths built below still sort as A, C, B.
    const auto enter = [&](const std::vector<int>* rows, int depth, const QString& key) {
        for (int row : *rows) {
            data.setRowValue(row, orderField, counter++);
            data.setRowValue(row, levelField, depth);
        }
        stack.push_back({rows, 0, depth, key});
    };
    enter(&roots, 1, QString());
    while (!stack.empty()) {
        Level& level = stack.back();
        // When a list is used up, its parent's key leaves keysAbove, which thus holds only the
        // keys on the path from the root to the current list.
        if (level.next >= level.rows->size()) {
            keysAbove.remove(level.key);
            stack.pop_back();
            continue;
        }
        const int row = (*level.rows)[level.next++];
        const QString key = data.rowValue(row, idField).toString();
        // A record with an empty key keeps its order and depth, but no children are looked up for
        // it.
        if (key.isEmpty())
            continue;
        // A key already on the path above means the walk would come back to it.
        if (keysAbove.contains(key)) {
            data.setFilter(savedFilter);
            throw cycleError(key);
        }
        keysAbove.insert(key);
        const auto below = children.constFind(key);
        // A record with no children still pushes an empty list, so its key is removed again when
        // that list is popped.
        enter(below == children.constEnd() ? &none : &*below, level.depth + 1, key);
    }

    // Paths: each record's parent found by its key (the first record holding
    // it); orders padded to one width so that the texts sort as the walk.
    const int rows = data.recordCount();
    // Width is the digit count of the highest order, at least 2: 150 numbered records give 149,
    // width 3; an empty walk gives 0, width 2.
    const int width = qMax(2, int(QString::number(qMax(0, counter - 1)).size()));
    QHash<QString, int> byKey;
    // Filled from the last row backwards so that, for a repeated key, the lowest row is the one
    // kept.
    for (int row = rows - 1; row >= 0; --row)
        byKey.insert(data.rowValue(row, idField).toString(), row);
    std::vector<QString> path(static_cast<size_t>(rows));
    std::vector<char> state(size_t(rows), 0); // 0 not yet, 1 on the way up, 2 done
    // Each record climbs its parents until it reaches a finished record or one whose parent is not
    // found by key; meeting a record still marked 1 means the chain loops.
    for (int start = 0; start < rows; ++start) {
        std::vector<int> chain;
        int row = start;
        while (row >= 0 && state[size_t(row)] != 2) {
            if (state[size_t(row)] == 1)
                throw cycleError(data.rowValue(row, idField).toString());
            state[size_t(row)] = 1;
            chain.push_back(row);
            const QVariant parent = data.rowValue(row, parentField);
            row = parent.isNull() || parent.toString().isEmpty()
                      ? -1
                      : byKey.value(parent.toString(), -1);
        }
        // The path grows from the nearest finished ancestor downwards, each step being '.' and the
        // padded order: A with order 0 gets ".00", and its child with order 2 gets ".00.02".
        QString prefix = row >= 0 ? path[size_t(row)] : QString();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const qlonglong order = data.rowValue(*it, orderField).toLongLong();
            prefix +=
                QLatin1Char('.') + QString::number(order).rightJustified(width, QLatin1Char('0'));
            path[size_t(*it)] = prefix;
            state[size_t(*it)] = 2;
        }
    }
    for (int row = 0; row < rows; ++row) {
        data.setRowValue(row, posField, path[size_t(row)]);
        // A step is one dot plus width digits, so 3 for width 2.
        data.setRowValue(row, sizeField, width + 1);
    }
    data.setFilter(savedFilter);
    data.first();
}

} // namespace qev::reports
