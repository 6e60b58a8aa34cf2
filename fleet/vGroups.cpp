#include "fleet/vGroups.h"

#include "webservice/uGPSWS.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QTimer>

namespace {

// The group-name column: a name left blank is not taken; the message is shown
// and the cell is edited again with the blank text, so the user types another
// name or leaves with Esc, which keeps the old one.
class GroupNameDelegate : public LimitedTextDelegate {
public:
    GroupNameDelegate(QAbstractItemView* view, QObject* parent)
        : LimitedTextDelegate(kAdministrationNameMaxLength, parent), view_(view) {}

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && refused_.isValid() && index == refused_) {
            line->setText(refusedText_);
            refused_ = QPersistentModelIndex();
            return;
        }
        LimitedTextDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line || !line->text().trimmed().isEmpty()) {
            LimitedTextDelegate::setModelData(editor, model, index);
            return;
        }
        // The editor is closing: the message and the new editor wait until it
        // has gone, so that the box does not take the focus from it midway.
        const QPersistentModelIndex cell(index);
        const QString text = line->text();
        QTimer::singleShot(0, view_, [this, cell, text] {
            MyMessageBox(QString::fromUtf8(kGroupNameBlank), QString::fromUtf8(kAttentionCaption),
                         MB_OK);
            if (!cell.isValid())
                return;
            refused_ = cell;
            refusedText_ = text;
            view_->setCurrentIndex(cell);
            view_->edit(cell);
            refused_ = QPersistentModelIndex();
        });
    }

private:
    QAbstractItemView* view_;
    mutable QPersistentModelIndex refused_;
    mutable QString refusedText_;
};

} // namespace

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
    view->setItemDelegateForColumn(colName, new GroupNameDelegate(view, this));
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
        // The name column's editor never hands over a blank name.
        editor_.setName(row, item->text());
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
