#include "fleet/vGroups.h"

#include "webservice/uGPSWS.h"

#include <QHeaderView>

TfGroups::TfGroups(QWidget* parent)
    : TfEditorGridWindow(parent, QStringLiteral("Grupos"), QStringLiteral("Añadir grupo"),
                         QStringLiteral("Eliminar grupo")) {
    setObjectName(QStringLiteral("TfGroups"));
    resize(1100, 480);
    CreatePrivilegeColumns();

    updateActions();
}

void TfGroups::CreatePrivilegeColumns() {
    QStringList headers{QString(), QStringLiteral("Grupo")};
    for (WebServiceGPS::UserPrivilege p : kPrivilegeColumns)
        headers << PrivilegeCaption(p);
    model()->setHorizontalHeaderLabels(headers);
    QTreeView* view = grid()->view();
    view->setColumnHidden(colID, true);
    view->setItemDelegateForColumn(colName,
                                   new LimitedTextDelegate(kAdministrationNameMaxLength, this));
    view->header()->setMinimumSectionSize(40);
    grid()->sortBy(colName);
    grid()->fitColumns();
    view->setColumnWidth(colName, std::max(150, view->columnWidth(colName)));
}

void TfGroups::fillRows() {
    for (const GroupRow& row : editor_.rows()) {
        QList<QStandardItem*> items;
        items << new QStandardItem(row.id) << new QStandardItem(row.name);
        items[colID]->setEditable(false);
        for (WebServiceGPS::UserPrivilege p : kPrivilegeColumns) {
            auto* check = new QStandardItem;
            check->setEditable(false);
            check->setCheckable(true);
            check->setCheckState(row.privileges.count(p) ? Qt::Checked : Qt::Unchecked);
            check->setData(int(p), Qt::UserRole);
            items << check;
        }
        model()->appendRow(items);
    }
}

void TfGroups::cellEdited(QStandardItem* item) {
    const int row = item->row();
    if (item->column() == colName) {
        if (!editor_.setName(row, item->text())) {
            MyMessageBox(QString::fromUtf8(kGroupNameBlank), QString::fromUtf8(kAttentionCaption),
                         MB_OK);
            showRows();
        }
        return;
    }
    if (item->column() >= FirstPrivilegeColumn)
        editor_.setPrivilege(
            row, static_cast<WebServiceGPS::UserPrivilege>(item->data(Qt::UserRole).toInt()),
            item->checkState() == Qt::Checked);
}

void ShowGroupsWindow(QWidget* owner) {
    TfGroups window(owner);
    window.acRefresh->trigger();
    window.exec();
}
