/*
 * Builds the tool-bar-over-grid frame shared by the administration windows and routes each
 * tool-bar action to the derived window's editor operations, then rebuilds the rows with showRows.
 * The rows live in one QStandardItemModel that the grid shows through setSourceModel. showRows
 * empties the model and calls fillRows with filling_ set, so the itemChanged handler passes only
 * the user's edits on to cellEdited. After each rebuild and each focus change, updateActions
 * enables apply only while changes are pending and delete only while a row is focused.
 */
#include "fleet/vAdminGridWindow.h"

#include "session/uResourceStrings.h"

#include <QHeaderView>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
constexpr char kRefreshHint[] = "Actualizar lista";
constexpr char kApplyHint[] = "Aplicar cambios";
} // namespace

TfAdminGridWindow::TfAdminGridWindow(QWidget* parent, const QString& caption,
                                     const QString& addHint, const QString& deleteHint)
    : TfQueryCloseDialog(parent), toolBar_(new QToolBar(this)),
      grid_(new TQevGrid(GridOptions{}, this)), model_(new QStandardItemModel(this)) {
    setWindowTitle(caption);
    setModal(true);
    UseSkinFormColor(*this);
    resize(760, 480);

    acRefresh = NewHintedAction(this, "acRefresh", QString::fromUtf8(kRefreshHint),
                                QStyle::SP_BrowserReload);
    acSendChanges = NewHintedAction(this, "acSendChanges", QString::fromUtf8(kApplyHint),
                                    QStyle::SP_DialogSaveButton);
    acAdd = NewHintedAction(this, "acAdd", addHint, QStyle::SP_FileDialogNewFolder);
    acDelete = NewHintedAction(this, "acDelete", deleteHint, QStyle::SP_TrashIcon);
    acClose =
        NewHintedAction(this, "acClose", QString::fromUtf8(rsClose), QStyle::SP_DialogCloseButton);
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->addActions({acRefresh, acSendChanges, acAdd, acDelete});
    auto* spacer = new QWidget(toolBar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The spacer expands to push the close button to the right edge, and its action is kept in
    // closeSeparator_ so that addOwnAction can insert buttons to its left.
    closeSeparator_ = toolBar_->addWidget(spacer);
    toolBar_->addAction(acClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(toolBar_);
    layout->addWidget(grid_);
    grid_->setSourceModel(model_);
    // Typing alone does not open a cell editor; only a double click, a click on a selected cell or
    // the platform edit key does.
    grid_->view()->setEditTriggers(QAbstractItemView::DoubleClicked |
                                   QAbstractItemView::SelectedClicked |
                                   QAbstractItemView::EditKeyPressed);

    connect(acClose, &QAction::triggered, this, &QDialog::close);
    // Every operation shows the rows again, also after a failure: an apply
    // shows what the server kept, a failed search an empty list.
    connect(acRefresh, &QAction::triggered, this, [this] {
        refreshRows();
        showRows();
    });
    connect(acSendChanges, &QAction::triggered, this, [this] {
        applyRows();
        showRows();
    });
    connect(acAdd, &QAction::triggered, this, [this] {
        if (!addRow())
            return;
        showRows();
        // The focus goes to the last source row after the rebuild; when addRow returns false the
        // rows are left untouched.
        grid_->focusSourceRow(model_->rowCount() - 1);
    });
    connect(acDelete, &QAction::triggered, this, [this] {
        // The row passed is a source-model row, so a sorted grid does not shift it; nothing is
        // rebuilt when removeRow reports no change.
        if (removeRow(focusedRow()))
            showRows();
    });
    connect(grid_, &TQevGrid::focusedRowChanged, this, [this] { updateActions(); });
    connect(model_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        // Without this guard, items touched while fillRows rebuilds the model would reach the
        // editor as if the user had edited them.
        if (filling_)
            return;
        cellEdited(item);
        updateActions();
    });
}

QAction* TfAdminGridWindow::addOwnAction(const QString& name, const QString& hint,
                                         QStyle::StandardPixmap icon) {
    QAction* action = NewHintedAction(this, name, hint, icon);
    // Each own action lands just before the spacer, so two calls give refresh, apply, add, delete,
    // first, second, then close.
    toolBar_->insertAction(closeSeparator_, action);
    return action;
}

void TfAdminGridWindow::showRows() {
    // The focus stays on the same object (the hidden id column) when it is
    // still there.
    const int focused = focusedRow();
    // Column 0 holds the id; with no focused row the id stays empty and no focus is restored.
    const QString focusedId = focused >= 0 ? model_->item(focused, 0)->text() : QString();
    filling_ = true;
    model_->removeRows(0, model_->rowCount());
    fillRows();
    filling_ = false;
    // Only an exact match in column 0 counts, and only the first match is used; an id that the
    // operation removed matches nothing, and the focus is left as the rebuild left it.
    const QList<QStandardItem*> same = focusedId.isEmpty()
                                           ? QList<QStandardItem*>()
                                           : model_->findItems(focusedId, Qt::MatchExactly, 0);
    if (!same.isEmpty())
        grid_->focusSourceRow(same.first()->row());
    updateActions();
}

void TfAdminGridWindow::updateActions() {
    acSendChanges->setEnabled(hasPendingChanges());
    acDelete->setEnabled(focusedRow() >= 0);
}

void TfAdminGridWindow::beforeCloseQuery() {
    // Commit a cell still being edited, so the question sees it.
    grid_->view()->setFocus();
}
