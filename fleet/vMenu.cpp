/*
 * Runs a modal editor for one vehicle's menu of predefined driver messages: a plate chooser on
 * top, the messages available for that vehicle on the left, and the vehicle's current menu on the
 * right. The widgets only display the state held by the MenuEditor member, and the editing logic
 * lives there. Each action changes the editor and then calls ShowMenu, which rebuilds the menu
 * list from the editor's entries and refreshes which buttons are enabled. The filling_ flag marks
 * widget changes made by the code itself, so that their signals are not taken as user edits. A
 * module-wide pointer allows only one editor to be open at a time.
 */
#include "fleet/vMenu.h"

#include "session/uGridSetup.h"
#include "webservice/uTypeConv.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ws = WebServiceGPS;

namespace {
// Holds the open editor, or null. Because it is a QPointer, it also becomes null once the dialog
// object is destroyed, so ShowMenuEditor never sees a dangling window.
QPointer<TfMenu> g_menuEditor;

// Column indices of the available-messages list. colIDTask is hidden and only carries the task id.
enum TaskColumn { colDescription, colDate, colIDTask, colAction };
// Column indices of the menu list. colIDMenuItem is hidden and holds the id that the editor uses
// to find an entry.
enum MenuColumn { colOrder, colText, colIDMenuItem };
} // namespace

TfMenu::TfMenu(QWidget* parent)
    : TfQueryCloseDialog(parent), cbPlates(new QComboBox(this)), cxtlTasks(new QTreeWidget(this)),
      cxtlMenu(new QTreeWidget(this)), sbAddSelected(new QToolButton(this)) {
    setObjectName(QStringLiteral("TfMenu"));
    setWindowTitle(QStringLiteral("Menú"));
    resize(900, 480);
    cbPlates->setObjectName(QStringLiteral("cbPlates"));
    cbPlates->setMinimumWidth(140);

    cxtlTasks->setObjectName(QStringLiteral("cxtlTasks"));
    cxtlTasks->setHeaderLabels({QStringLiteral("Tarea"), QStringLiteral("F. prevista"), QString(),
                                QStringLiteral("Tipo de mensaje")});
    // The task id column has an empty header label and is never shown.
    cxtlTasks->setColumnHidden(colIDTask, true);
    cxtlTasks->setRootIsDecorated(false);
    cxtlTasks->setAllColumnsShowFocus(true);
    cxtlTasks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxtlTasks->setColumnWidth(colDescription, 200);
    cxtlTasks->setColumnWidth(colDate, 110);

    cxtlMenu->setObjectName(QStringLiteral("cxtlMenu"));
    // The menu list has no header labels, so setColumnCount is what makes the three columns exist.
    // Without it, the hidden id column could not hold a value.
    cxtlMenu->setColumnCount(3);
    cxtlMenu->setHeaderHidden(true);
    cxtlMenu->setColumnHidden(colIDMenuItem, true);
    cxtlMenu->setRootIsDecorated(false);
    cxtlMenu->setAllColumnsShowFocus(true);
    cxtlMenu->setColumnWidth(colOrder, 36);
    // Edits of the message text go through a delegate that caps them at kMenuBodyMaxLength. The
    // other columns use the default editor.
    cxtlMenu->setItemDelegateForColumn(colText, new LimitedTextDelegate(kMenuBodyMaxLength, this));
    cxtlMenu->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::SelectedClicked);

    sbAddSelected->setObjectName(QStringLiteral("sbAddSelected"));
    sbAddSelected->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    sbAddSelected->setToolTip(QStringLiteral("Añadir opciones para la tarea seleccionada"));
    sbAddSelected->setIconSize(QSize(24, 24));

    acAdd = NewHintedAction(this, "acAdd", QStringLiteral("Añadir mensaje personalizado"),
                            QStyle::SP_FileDialogNewFolder);
    acDelete = NewHintedAction(this, "acDelete", QStringLiteral("Eliminar mensaje seleccionado"),
                               QStyle::SP_DialogDiscardButton);
    acDeleteAll = NewHintedAction(
        this, "acDeleteAll", QStringLiteral("Eliminar todos los mensajes"), QStyle::SP_TrashIcon);
    acMoveUp = NewHintedAction(this, "acMoveUp", QStringLiteral("Subir"), QStyle::SP_ArrowUp);
    acMoveDown = NewHintedAction(this, "acMoveDown", QStringLiteral("Bajar"), QStyle::SP_ArrowDown);
    acSave = NewHintedAction(this, "acSave", QStringLiteral("Guardar cambios"),
                             QStyle::SP_DialogSaveButton);

    auto* closeButton = new QToolButton(this);
    closeButton->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    closeButton->setToolTip(QStringLiteral("Cerrar"));
    connect(closeButton, &QToolButton::clicked, this, &QDialog::close);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Matrícula:"), this));
    top->addWidget(cbPlates);
    top->addStretch();
    top->addWidget(closeButton);

    auto* buttons = new QVBoxLayout;
    for (QAction* action : {acAdd, acDelete, acDeleteAll, acMoveUp, acMoveDown, acSave}) {
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setIconSize(QSize(20, 20));
        buttons->addWidget(button);
    }
    buttons->addStretch();

    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Mensajes disponibles:"), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Lista de mensajes de la matrícula:"), this), 0, 2);
    lists->addWidget(cxtlTasks, 1, 0);
    lists->addWidget(sbAddSelected, 1, 1, Qt::AlignVCenter);
    lists->addWidget(cxtlMenu, 1, 2);
    lists->addLayout(buttons, 1, 3);
    lists->setColumnStretch(0, 3);
    lists->setColumnStretch(2, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(lists, 1);

    // Programmatic index changes, made while filling or resyncing, are ignored. An index of -1
    // also means nothing is chosen, so neither case triggers a vehicle switch.
    connect(cbPlates, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_ && index >= 0)
            SelectPlate(cbPlates->itemText(index));
    });
    connect(sbAddSelected, &QToolButton::clicked, this, &TfMenu::addSelected);
    // A double click on an available message adds it, just like the arrow button does.
    connect(cxtlTasks, &QTreeWidget::itemDoubleClicked, this, &TfMenu::addSelected);
    connect(acAdd, &QAction::triggered, this, [this] {
        editor_.AddFreeText();
        ShowMenu();
    });
    connect(acDelete, &QAction::triggered, this, [this] {
        // The order is read before ShowMenu clears the list, so that focus can return to the same
        // place afterwards.
        const int order = focusedOrder();
        const QTreeWidgetItem* item = cxtlMenu->currentItem();
        if (!item)
            return;
        editor_.DeleteEntry(item->text(colIDMenuItem));
        ShowMenu();
        // Focus goes to the entry that now has the deleted entry's order, or to the last entry
        // when the deleted one was last. For example, deleting order 5 of five entries leaves
        // four, so min(5, 4) focuses order 4. When the menu is empty, order 0 matches no row.
        focusOrder(std::min(order, int(editor_.entries().size())));
    });
    connect(acDeleteAll, &QAction::triggered, this, [this] {
        editor_.DeleteAll();
        ShowMenu();
    });
    connect(acMoveUp, &QAction::triggered, this, [this] { move(true); });
    connect(acMoveDown, &QAction::triggered, this, [this] { move(false); });
    connect(acSave, &QAction::triggered, this, [this] {
        editor_.Save();
        ShowMenu();
    });
    // Only text edits made by the user on the text column reach the editor. The itemChanged
    // signals raised while ShowMenu builds the rows are ignored because filling_ is set.
    connect(cxtlMenu, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (filling_ || column != colText)
            return;
        // The entry is identified by the hidden id, not by its row, so the edit reaches the right
        // entry whatever order the list shows.
        editor_.SetBody(item->text(colIDMenuItem), item->text(colText));
        updateActions();
    });
    connect(cxtlMenu, &QTreeWidget::currentItemChanged, this, [this] { updateActions(); });
    updateActions();
    // Registering the editor here, in the constructor, makes ShowMenuEditor refuse a second editor
    // for as long as this one exists.
    g_menuEditor = this;
}

TfMenu::~TfMenu() {
    // The pointer is only cleared if it still refers to this editor, so a different registered
    // instance is left alone.
    if (g_menuEditor == this)
        g_menuEditor = nullptr;
}

void TfMenu::FillPlates(const QStringList& plates) {
    filling_ = true;
    cbPlates->clear();
    cbPlates->addItems(plates);
    // After filling, no plate is selected. The first SelectPlate then syncs the chooser to the
    // editor's plate.
    cbPlates->setCurrentIndex(-1);
    filling_ = false;
}

void TfMenu::SelectPlate(const QString& plate) {
    editor_.SelectPlate(plate);
    // The chooser shows the current vehicle, also after a refused switch.
    filling_ = true;
    // If the editor's plate is not in the list, findText returns -1 and the chooser shows a blank.
    cbPlates->setCurrentIndex(cbPlates->findText(editor_.plate(), Qt::MatchExactly));
    filling_ = false;
    // The window title keeps its previous vehicle when the editor has no plate.
    if (!editor_.plate().isEmpty())
        setWindowTitle(QStringLiteral("Menú - Vehículo ") + editor_.plate());
    ShowMenu();
    ShowAvailableMessages();
}

void TfMenu::ShowMenu() {
    filling_ = true;
    cxtlMenu->clear();
    // Rows are added in the order given by displayOrder. Each row shows the entry's Order and
    // Body, with the Id in the hidden column.
    for (int i : editor_.displayOrder()) {
        const ws::msgGarminMenu& e = editor_.entries()[size_t(i)];
        auto* item = new QTreeWidgetItem(cxtlMenu, {QString::number(e.Order), e.Body, e.Id});
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setTextAlignment(colOrder, Qt::AlignRight | Qt::AlignVCenter);
    }
    filling_ = false;
    // Clearing the list drops the current item, so the button states are recomputed at the end.
    updateActions();
}

void TfMenu::ShowAvailableMessages() {
    cxtlTasks->clear();
    // The rows keep the order of available(), because addSelected passes a row's position as the
    // index into that list.
    for (const AvailableMessage& m : editor_.available()) {
        // A message without a date shows an empty cell. Otherwise, its day count is formatted as
        // day/month/year and hours:minutes.
        const QString date = m.date ? ws::TXSDateTime::fromDayCount(*m.date).toQDateTime().toString(
                                          QStringLiteral("dd/MM/yyyy HH:mm"))
                                    : QString();
        new QTreeWidgetItem(cxtlTasks,
                            {m.description, date, m.taskId, qev::MenuActionCaption(m.action)});
    }
    cxtlTasks->resizeColumnToContents(colDate);
    cxtlTasks->resizeColumnToContents(colAction);
}

int TfMenu::focusedOrder() const {
    const QTreeWidgetItem* item = cxtlMenu->currentItem();
    // A missing item, or an order text that does not parse as a number, gives 0. The callers take
    // 0 to mean that no entry is focused.
    return item ? item->text(colOrder).toInt() : 0;
}

void TfMenu::focusOrder(int order) {
    // The row is found by its displayed order text. If no row matches, the focus stays as it was.
    for (int i = 0; i < cxtlMenu->topLevelItemCount(); ++i)
        if (cxtlMenu->topLevelItem(i)->text(colOrder).toInt() == order) {
            cxtlMenu->setCurrentItem(cxtlMenu->topLevelItem(i));
            return;
        }
}

void TfMenu::addSelected() {
    QTreeWidgetItem* item = cxtlTasks->currentItem();
    // If no task is selected, nothing is added, but the menu is still redrawn.
    if (item)
        editor_.AddAvailable(cxtlTasks->indexOfTopLevelItem(item));
    ShowMenu();
}

void TfMenu::move(bool up) {
    const int order = focusedOrder();
    // If the editor refuses the move, the list and the focus are left as they are.
    if (!editor_.MoveEntry(order, up))
        return;
    ShowMenu();
    // Focus follows the moved entry to the neighbouring order: one less when moving up, one more
    // when moving down.
    focusOrder(up ? order - 1 : order + 1);
}

void TfMenu::updateActions() {
    const int order = focusedOrder();
    // Deleting needs a focused entry. Deleting all only needs at least one row, and saving only
    // needs pending changes in the editor.
    acDelete->setEnabled(order > 0);
    acDeleteAll->setEnabled(cxtlMenu->topLevelItemCount() > 0);
    acMoveUp->setEnabled(order > 0 && editor_.CanMove(order, true));
    acMoveDown->setEnabled(order > 0 && editor_.CanMove(order, false));
    acSave->setEnabled(editor_.hasPendingChanges());
}

void TfMenu::beforeCloseQuery() {
    cxtlMenu->setFocus(); // commits a text being edited
}

bool TfMenu::closeQuery() {
    if (editor_.CanClose())
        return true;
    ShowMenu(); // a refused save keeps the edits, shown as they are
    return false;
}

bool ShowMenuEditor(QWidget* owner, const QString& plate, const ws::ArrayOfRoute& routes,
                    const QStringList& plates) {
    if (g_menuEditor) {
        g_menuEditor->raise();
        g_menuEditor->activateWindow();
        return false;
    }
    // The dialog lives on the stack for the duration of exec, so the routes passed by reference
    // remain valid for as long as the editor holds their address.
    TfMenu editor(owner);
    // The plates are filled before SelectPlate so that findText can match the chosen plate. The
    // routes are also set before that first selection, which is what fills both lists.
    editor.FillPlates(plates);
    editor.SetRoutes(&routes);
    editor.SelectPlate(plate);
    editor.exec();
    return true;
}
