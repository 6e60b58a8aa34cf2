// The shared grid: grouping as a model, sorting and focus in source rows, and
// the delete question.

#include "tests/support/TestEnv.h"

#include "session/IDialogs.h"
#include "session/myMessageBoxes.h"
#include "session/uGridSetup.h"

#include <QStandardItemModel>
#include <QTest>

namespace {

// name, city
std::unique_ptr<QStandardItemModel> People() {
    // The row order is fixed: Madrid at rows 0 and 2, Bilbao at 1 and 3, Cádiz at 4; the tests
    // below use these source row numbers.
    auto model = std::make_unique<QStandardItemModel>();
    model->setHorizontalHeaderLabels({"Nombre", "Ciudad"});
    for (const auto& [name, city] : {std::pair{"Ana", "Madrid"},
                                     {"Luis", "Bilbao"},
                                     {"Eva", "Madrid"},
                                     {"Juan", "Bilbao"},
                                     {"Pilar", "Cádiz"}})
        model->appendRow({new QStandardItem(name), new QStandardItem(city)});
    return model;
}

} // namespace

TEST(GroupingProxyModel, GroupsRowsByValueAndMapsBothWays) {
    auto source = People();
    GroupingProxyModel proxy;
    proxy.setSourceModel(source.get());
    EXPECT_EQ(proxy.rowCount(), 5); // flat until a column is chosen

    // Groups are sorted by value (Bilbao, Cádiz, Madrid), and each group row is labelled "header:
    // value (count)".
    proxy.setGroupColumn(1);
    ASSERT_EQ(proxy.rowCount(), 3);
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), "Ciudad");
    EXPECT_EQ(proxy.index(0, 0).data().toString(), "Ciudad: Bilbao (2)");
    EXPECT_EQ(proxy.index(2, 0).data().toString(), "Ciudad: Madrid (2)");
    const QModelIndex madrid = proxy.index(2, 0);
    ASSERT_EQ(proxy.rowCount(madrid), 2);
    // Members keep the source order, and map back to their source rows.
    EXPECT_EQ(proxy.index(0, 0, madrid).data().toString(), "Ana");
    EXPECT_EQ(proxy.mapToSource(proxy.index(1, 0, madrid)).row(), 2);
    // Source row 3, Juan, is the second member of the Bilbao group at proxy row 0, in the same
    // column.
    EXPECT_EQ(proxy.mapFromSource(source->index(3, 1)), proxy.index(1, 1, proxy.index(0, 0)));
    // A group row has no source row, so mapping it back gives an invalid index.
    EXPECT_FALSE(proxy.mapToSource(madrid).isValid());

    // Edits go to the source; a changed group value moves the row.
    EXPECT_TRUE(proxy.setData(proxy.index(0, 0, madrid), "Ana María"));
    EXPECT_EQ(source->item(0, 0)->text(), "Ana María");
    // Changing Pilar's city to Madrid empties the Cádiz group, which disappears, so two groups
    // remain and Madrid counts 3; removing Luis then leaves Bilbao with 1.
    source->item(4, 1)->setText("Madrid");
    EXPECT_EQ(proxy.rowCount(), 2);
    EXPECT_EQ(proxy.index(1, 0).data().toString(), "Ciudad: Madrid (3)");
    source->removeRow(1);
    EXPECT_EQ(proxy.index(0, 0).data().toString(), "Ciudad: Bilbao (1)");

    // Column -1 turns grouping off, which leaves the 4 remaining rows flat.
    proxy.setGroupColumn(-1);
    EXPECT_EQ(proxy.rowCount(), 4);
}

TEST(Grid, SortedAndGroupedViewsStillNameSourceRows) {
    auto source = People();
    GridOptions options;
    options.sorting = true;
    options.grouping = true;
    TQevGrid grid(options);
    grid.setSourceModel(source.get());
    // Sorted by name in descending order, Pilar comes first, and sourceRowOf maps her back through
    // the sort to source row 4.
    grid.sortBy(0, Qt::DescendingOrder);
    QTreeView* view = grid.view();
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), "Pilar");
    EXPECT_EQ(grid.sourceRowOf(view->model()->index(0, 0)), 4);
    grid.focusSourceRow(2);
    EXPECT_EQ(view->currentIndex().data().toString(), "Eva");
    EXPECT_EQ(grid.focusedSourceRow(), 2);

    grid.groupBy(1);
    grid.focusSourceRow(1);
    EXPECT_EQ(grid.focusedSourceRow(), 1);
    // Focusing a group row gives -1, because it has no source row.
    view->setCurrentIndex(view->model()->index(0, 0)); // a group row
    EXPECT_EQ(grid.focusedSourceRow(), -1);

    // The lowercase filter "bil" still keeps both Bilbao rows, and the filter stays in force after
    // grouping is turned off.
    grid.setColumnFilter(1, "bil");
    grid.groupBy(-1);
    EXPECT_EQ(view->model()->rowCount(), 2);
}

TEST(Grid, CtrlDeleteAsksAndRemovesOnlyOnYes) {
    // The question is singular for one record and plural for several.
    EXPECT_EQ(GridDeleteQuestion(1), "¿Borrar registro?");
    EXPECT_EQ(GridDeleteQuestion(3), "¿Borrar todos los registros seleccionados?");

    auto source = People();
    GridOptions options;
    options.deleting = true;
    TQevGrid grid(options);
    grid.setSourceModel(source.get());
    grid.focusSourceRow(1);
    ScopedScriptedDialogs dialogs;
    // The answers are used in order: the first Ctrl+Delete gets button 1 and removes nothing, the
    // second gets button 0 and removes the focused row 1, Luis, so Eva moves up to row 1.
    dialogs.answers = {DialogAnswer::press(1), DialogAnswer::press(0)}; // No, then Sí
    QTest::keyClick(grid.view(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(source->rowCount(), 5);
    QTest::keyClick(grid.view(), Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[1].text, "¿Borrar registro?");
    EXPECT_EQ(source->rowCount(), 4);
    EXPECT_EQ(source->item(1, 0)->text(), "Eva");

    // A grid that does not allow deleting ignores the keys.
    TQevGrid readOnly(GridOptions{});
    readOnly.setSourceModel(source.get());
    readOnly.focusSourceRow(0);
    QTest::keyClick(readOnly.view(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(source->rowCount(), 4);
}
