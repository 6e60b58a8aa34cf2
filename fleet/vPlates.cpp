/*
 * Shows the server's vehicles in an editable grid and turns the tool-bar actions into PlatesEditor
 * calls. The editor owns the rows. Each refresh reaches showRows through the refreshed callback,
 * and showRows rebuilds the model from editor_.rows(). The only cell the list edits in place is
 * the icon: IconComboDelegate offers the icon files with their pictures, and iconEdited sends a
 * choice to the editor at once. The filling_ flag keeps iconEdited away from changes made by the
 * window itself. New and edit open TfPlate through the dialog callback handed to the editor.
 */
#include "fleet/vPlates.h"

#include "fleet/vPlate.h"
#include "fleet/vQueryCloseDialog.h"
#include "session/uCommonFunctions.h"
#include "session/uGridSetup.h"
#include "session/uResourceStrings.h"

#include <QAction>
#include <QBitmap>
#include <QComboBox>
#include <QStandardItemModel>
#include <QToolBar>
#include <QVBoxLayout>

namespace ws = WebServiceGPS;

namespace {

// The icon column's drop-down list, with the pictures of the icons.
class IconComboDelegate : public ComboColumnDelegate {
public:
    using ComboColumnDelegate::ComboColumnDelegate;
    // Keyed by icon file name. The constructor fills it, and the picture shown in a cell comes
    // from it. A name that is not in the hash yields a null icon.
    QHash<QString, QIcon> pictures;

    // The base class builds the editor. Only when it is a combo does each item get the picture
    // found under its data, the file name.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = ComboColumnDelegate::createEditor(parent, option, index);
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            combo->setIconSize(QSize(32, 32));
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemIcon(i, pictures.value(combo->itemData(i).toString()));
        }
        return editor;
    }
};

} // namespace

TfPlates::TfPlates(QWidget* parent)
    : QDialog(parent), cxgrPlates_(new TQevGrid(GridOptions{}, this)),
      model_(new QStandardItemModel(this)) {
    setObjectName(QStringLiteral("TfPlates"));
    setWindowTitle(QStringLiteral("Matrículas"));
    setModal(true);
    UseSkinFormColor(*this);
    resize(760, 480);

    acRegisterNewPlate =
        NewHintedAction(this, QStringLiteral("acRegisterNewPlate"),
                        QStringLiteral("Nueva matrícula"), QStyle::SP_FileDialogNewFolder);
    acEdit = NewHintedAction(this, QStringLiteral("acEdit"), QStringLiteral("Editar matrícula"),
                             QStyle::SP_FileDialogDetailedView);
    acUnregisterPlate = NewHintedAction(this, QStringLiteral("acUnregisterPlate"),
                                        QStringLiteral("Eliminar matrícula"), QStyle::SP_TrashIcon);
    acRefreshPlatesList =
        NewHintedAction(this, QStringLiteral("acRefreshPlatesList"),
                        QStringLiteral("Actualizar lista"), QStyle::SP_BrowserReload);
    acClose = NewHintedAction(this, QStringLiteral("acClose"), QStringLiteral("Cerrar"),
                              QStyle::SP_DialogCloseButton);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->addActions({acRefreshPlatesList, acRegisterNewPlate, acEdit, acUnregisterPlate});
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    bar->addAction(acClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(bar);
    layout->addWidget(cxgrPlates_);
    model_->setHorizontalHeaderLabels({QStringLiteral("Matrícula"), QStringLiteral("Descripción"),
                                       QStringLiteral("IMEI"), QStringLiteral("Icono")});
    cxgrPlates_->setSourceModel(model_);
    QTreeView* view = cxgrPlates_->view();
    // Only the icon is edited in the list, with one click on its cell.
    view->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
    view->setIconSize(QSize(32, 32));

    iconsFolder_ = GetVehicleIconsFolder();
    icons_ = VehicleIconFiles(iconsFolder_);
    auto* iconDelegate = new IconComboDelegate(this);
    // This combo only serves to load the pictures through LoadVehicleIcons. Its item i is taken to
    // be icons_[i], and each file name becomes both members of a delegate pair and the key of its
    // picture.
    QComboBox pictures;
    LoadVehicleIcons(pictures, icons_, iconsFolder_);
    QList<QPair<QString, QString>> items;
    for (int i = 0; i < pictures.count(); ++i) {
        items.append({icons_[i], icons_[i]});
        iconDelegate->pictures.insert(icons_[i], pictures.itemIcon(i));
    }
    iconDelegate->setItems(items);
    view->setItemDelegateForColumn(colICON, iconDelegate);
    view->setColumnWidth(colPlate, 120);
    view->setColumnWidth(colDescription, 300);
    view->setColumnWidth(colIMEI, 150);

    editor_.setDialog(
        [this](ws::PlateInfo& plate, bool isNew, const PlatesEditor::PlateSave& save) {
            return isNew ? NewPlateDialog(plate, save, this) : EditPlateDialog(plate, save, this);
        });
    connect(acClose, &QAction::triggered, this, &QDialog::close);
    // Every refresh of the editor shows its rows at once.
    editor_.setRefreshed([this] { showRows(); });
    connect(acRefreshPlatesList, &QAction::triggered, this, [this] { editor_.refresh(); });
    connect(acRegisterNewPlate, &QAction::triggered, this, [this] { editor_.registerNew(); });
    connect(acEdit, &QAction::triggered, this, [this] {
        if (focusedRow() >= 0)
            editor_.edit(focusedRow());
    });
    connect(acUnregisterPlate, &QAction::triggered, this, [this] {
        if (focusedRow() >= 0)
            editor_.unregister(focusedRow());
    });
    // A double click on an icon cell is left to the icon editor. Any other cell edits the vehicle
    // as acEdit would, and only while a row is focused.
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() != colICON && acEdit->isEnabled())
            acEdit->trigger();
    });
    connect(cxgrPlates_, &TQevGrid::focusedRowChanged, this, &TfPlates::updateActions);
    connect(model_, &QStandardItemModel::itemChanged, this, &TfPlates::iconEdited);
    // No rows are loaded yet, so edit and unregister start disabled.
    updateActions();
}

int TfPlates::focusedRow() const {
    return cxgrPlates_->focusedSourceRow();
}

// Appends one model row per editor row in the same order, so a model row number is also an index
// into editor_.rows(). iconEdited relies on this.
void TfPlates::showRows() {
    const int focused = focusedRow();
    filling_ = true;
    model_->removeRows(0, model_->rowCount());
    const auto* iconDelegate =
        static_cast<IconComboDelegate*>(cxgrPlates_->view()->itemDelegateForColumn(colICON));
    for (const ws::PlateInfo& plate : editor_.rows()) {
        QList<QStandardItem*> items{
            new QStandardItem(plate.Plate), new QStandardItem(plate.Description),
            new QStandardItem(QString::number(plate.IMEI)), new QStandardItem(plate.icon)};
        for (QStandardItem* item : items)
            item->setEditable(false);
        // Only the icon cell is editable. It keeps the file name both as text and in UserRole,
        // which iconEdited reads, and shows the picture beside it.
        QStandardItem* icon = items[colICON];
        icon->setEditable(true);
        icon->setData(plate.icon, Qt::UserRole);
        icon->setData(iconDelegate->pictures.value(plate.icon), Qt::DecorationRole);
        model_->appendRow(items);
    }
    filling_ = false;
    // Focus is kept by number, not by vehicle. If row 5 was focused and the new list has 3 rows,
    // no row is focused again.
    if (focused >= 0 && focused < model_->rowCount())
        cxgrPlates_->focusSourceRow(focused);
    updateActions();
}

void TfPlates::updateActions() {
    const bool row = focusedRow() >= 0;
    acEdit->setEnabled(row);
    acUnregisterPlate->setEnabled(row);
}

// Changes are ignored while filling_ is set, in other columns, outside the editor's rows, or when
// they name the icon the vehicle already has.
void TfPlates::iconEdited(QStandardItem* item) {
    if (filling_ || item->column() != colICON)
        return;
    const int row = item->row();
    if (row < 0 || row >= int(editor_.rows().size()))
        return;
    const QString icon = item->data(Qt::UserRole).toString();
    if (icon == editor_.rows()[std::size_t(row)].icon)
        return;
    const auto* iconDelegate =
        static_cast<IconComboDelegate*>(cxgrPlates_->view()->itemDelegateForColumn(colICON));
    // The setData calls below emit itemChanged again and would re-enter this method without the
    // flag.
    filling_ = true;
    if (editor_.changeIcon(row, icon)) {
        // On success only the picture has to follow, because UserRole already holds the new name.
        item->setData(iconDelegate->pictures.value(icon), Qt::DecorationRole);
    } else {
        // Refused: the cell shows the vehicle's icon again.
        const QString kept = editor_.rows()[std::size_t(row)].icon;
        item->setData(kept, Qt::UserRole);
        item->setData(kept, Qt::DisplayRole);
    }
    filling_ = false;
}

void ShowPlatesWindow(QWidget* owner, PlatesEditor::NewPlateAction newPlate) {
    TfPlates window(owner);
    window.editor().setNewPlateAction(std::move(newPlate));
    // The list is loaded before exec, so its rows are in place when the window opens.
    window.acRefreshPlatesList->trigger();
    window.exec();
}
