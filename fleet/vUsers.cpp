/*
 * Lists users in TfEditorGridWindow's grid, with a change-password action added. fillRows turns
 * editor_.rows() into model rows, and cellEdited writes name, group and driver changes back to the
 * editor. The group column picks from the groups loaded at construction. The password is shown
 * only masked.
 */
#include "fleet/vUsers.h"

#include <QHeaderView>

TfUsers::TfUsers(QWidget* parent)
    : TfEditorGridWindow(parent, QStringLiteral("Usuarios"), QStringLiteral("Añadir usuario"),
                         QStringLiteral("Eliminar usuario")),
      groupDelegate_(new ComboColumnDelegate(this)) {
    setObjectName(QStringLiteral("TfUsers"));
    acChangePassword = addOwnAction(QStringLiteral("acChangePassword"),
                                    QStringLiteral("Cambiar clave"), QStyle::SP_DialogResetButton);
    model()->setHorizontalHeaderLabels({QString(), QStringLiteral("Nombre"),
                                        QStringLiteral("Clave"), QStringLiteral("Grupo"),
                                        QStringLiteral("Conductor")});
    QTreeView* view = grid()->view();
    // The id stays in each model row but is not shown.
    view->setColumnHidden(colID, true);
    view->setItemDelegateForColumn(colName,
                                   new LimitedTextDelegate(kAdministrationNameMaxLength, this));
    view->setItemDelegateForColumn(colGroup, groupDelegate_);
    view->setColumnWidth(colName, 220);
    view->setColumnWidth(colPassword, 140);
    view->setColumnWidth(colGroup, 220);
    grid()->sortBy(colName);

    // Groups are loaded first so that fillRows can turn each group id into its text through the
    // delegate.
    editor_.loadGroups();
    groupDelegate_->setItems(editor_.groupItems());

    connect(acChangePassword, &QAction::triggered, this, [this] {
        if (editor_.changePassword(focusedRow()))
            showRows();
    });
    updateActions();
}

void TfUsers::fillRows() {
    for (const UserRow& row : editor_.rows()) {
        QList<QStandardItem*> items;
        items << new QStandardItem(row.id) << new QStandardItem(row.name)
              << new QStandardItem(QString(row.password.size(), u'*'))
              << new QStandardItem(groupDelegate_->textOf(row.groupId)) << new QStandardItem;
        items[colID]->setEditable(false);
        items[colPassword]->setEditable(false);
        items[colGroup]->setData(row.groupId, Qt::UserRole);
        // Not editable as text but still checkable, so a click on the box changes the check state
        // that cellEdited passes to setDriver.
        items[colDriver]->setEditable(false);
        items[colDriver]->setCheckable(true);
        items[colDriver]->setCheckState(row.isDriver ? Qt::Checked : Qt::Unchecked);
        model()->appendRow(items);
    }
}

void TfUsers::cellEdited(QStandardItem* item) {
    // The model row serves as the editor index. fillRows appends one model row per editor row, in
    // order.
    const int row = item->row();
    switch (item->column()) {
    case colName:
        editor_.setName(row, item->text());
        break;
    case colGroup:
        editor_.setGroup(row, item->data(Qt::UserRole).toString());
        break;
    case colDriver:
        editor_.setDriver(row, item->checkState() == Qt::Checked);
        break;
    default:
        break;
    }
}

void TfUsers::updateActions() {
    TfAdminGridWindow::updateActions();
    acChangePassword->setEnabled(focusedRow() >= 0);
}

void ShowUsersWindow(QWidget* owner, const SessionUser& sessionUser) {
    TfUsers window(owner);
    window.editor().setSessionUser(sessionUser);
    window.acRefresh->trigger();
    window.exec();
}
