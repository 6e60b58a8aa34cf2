#pragma once
// Columns the report's client-dataset tables add to their data: texts of
// long fields cut to a length a report text can take, and the position of
// each record in a tree of parent keys.

#include "reports/uClientDataSet.h"

namespace qev::reports {

// Width of the added text columns.
inline constexpr int kAddedTextSize = 8192;

// Adds "STR_" + NAME for each name of the list (separated by "," or ";"),
// holding the first 8192 characters of that field's text. Raises
// DataSetError when a named field does not exist.
void AddMemoTextColumns(ClientDataSet& data, const QString& memosToString);

// Adds and fills TREE_POSICION, TREE_ORDER, TREE_NIVEL and TREE_POSITION_SIZE:
// the records are walked depth-first from the roots (parent null), children
// being the records whose parent equals a key as text, siblings in
// treeOrder order; TREE_ORDER numbers the walk from 0, TREE_NIVEL is the
// depth (1 for roots), TREE_POSICION the path of "." and the zero-padded
// orders from the root down, padded to one width for the whole tree (at least
// two digits) so that sorting by it gives the walk's order; TREE_POSITION_SIZE
// is the length of one path step. Records not reached from a root get
// their own order only. Raises DataSetError when a field does not exist or
// the parent keys form a cycle. Leaves the dataset with its filter, indexed
// by treeOrder, on its first record.
void AddTreeColumns(ClientDataSet& data, const QString& treeId, const QString& treeParent,
                    const QString& treeOrder);

} // namespace qev::reports
