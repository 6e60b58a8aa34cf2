/*
 * Runs the dialog for creating or editing one vehicle: plate, IMEI, icon, description, and which
 * users can see it. The widgets display a form model held in form_. showForm writes the model into
 * the widgets, readWidgets reads it back, and form_ does the validation and the conversion to and
 * from PlateInfo. Accepting validates the form, then optionally runs a save callback while the
 * dialog is disabled. NewPlateDialog and EditPlateDialog wrap the dialog and copy the result into
 * the caller's PlateInfo only on acceptance. A second, small dialog explains where the IMEI is
 * printed, using a drawn label picture.
 */
#include "fleet/vPlate.h"

#include "fleet/vQueryCloseDialog.h"
#include "session/uColors.h"
#include "session/uCommonFunctions.h"

#include <QAction>
#include <QBitmap>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QTextCursor>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace ws = WebServiceGPS;

namespace {

// Column indices of the users grid. colID is hidden and is used to match a row back to its form
// entry.
enum UserColumn { colCheck, colID, colName };
constexpr int kUserNameMaxLength = 32;

// A plain-text box that takes at most maxLength characters: what is typed or
// pasted beyond it is cut off, as a line edit's maximum length does.
void LimitLength(QPlainTextEdit& edit, int maxLength) {
    // The lambda is bound to the edit as its context, so its captured reference cannot outlive the
    // edit.
    QObject::connect(&edit, &QPlainTextEdit::textChanged, &edit, [&edit, maxLength] {
        // Removing the excess changes the text again, which fires this slot a second time. That
        // second call finds the length within the limit and returns at once.
        if (edit.toPlainText().size() <= maxLength)
            return;
        // The cursor selects from position maxLength to the end, so only the characters beyond the
        // limit are cut. For example, with a limit of 10 and 14 characters, positions 10 to 13 are
        // removed.
        QTextCursor excess(edit.document());
        excess.setPosition(maxLength);
        excess.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        excess.removeSelectedText();
    });
}

QPushButton* ActionButton(QAction* action, QWidget* parent) {
    auto* button = new QPushButton(action->text(), parent);
    // The button has the action's text and triggers the action. It does not follow later changes
    // to the action.
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

} // namespace

// Each entry's text and data are both the file name. showForm selects the current icon by that
// data, and readWidgets reads the icon back from it.
void LoadVehicleIcons(QComboBox& combo, const QStringList& files, const QString& folder) {
    combo.clear();
    combo.setIconSize(QSize(32, 32));
    for (const QString& file : files)
        combo.addItem(QIcon(QPixmap::fromImage(ListIconPicture(folder + file, 32))), file, file);
}

TfPlate::TfPlate(QWidget* parent) : QDialog(parent), usersModel_(new QStandardItemModel(this)) {
    setObjectName(QStringLiteral("TfPlate"));
    setWindowTitle(QStringLiteral("Matrícula"));
    // setModal only matters for show(). The helper functions below use exec, which is modal
    // anyway.
    setModal(true);
    UseSkinFormColor(*this);

    edPlate = new QLineEdit(this);
    edPlate->setObjectName(QStringLiteral("edPlate"));
    edPlate->setMaxLength(kPlateMaxLength);
    edIMEI = new QLineEdit(this);
    edIMEI->setObjectName(QStringLiteral("edIMEI"));
    // A 64-bit integer: up to 18 digits always fit.
    edIMEI->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,18}")), edIMEI));
    mDescription = new QPlainTextEdit(this);
    mDescription->setObjectName(QStringLiteral("mDescription"));
    LimitLength(*mDescription, kPlateDescriptionMaxLength);
    cxImageComboBox1 = new QComboBox(this);
    cxImageComboBox1->setObjectName(QStringLiteral("cxImageComboBox1"));
    cxImageComboBox1->setMaxVisibleItems(12);
    cxLabel5 = new QLabel(QStringLiteral("¿Dónde localizo el código IMEI?"), this);
    cxLabel5->setStyleSheet(QStringLiteral("color: blue;"));
    cxLabel5->setCursor(Qt::PointingHandCursor);
    // The dialog filters the label's events so that clicking the link-styled label opens the IMEI
    // help. The label starts hidden.
    cxLabel5->installEventFilter(this);
    cxLabel5->hide();

    cxgrUsers = new QTreeView(this);
    cxgrUsers->setObjectName(QStringLiteral("cxgrUsers"));
    cxgrUsers->setModel(usersModel_);
    cxgrUsers->setHeaderHidden(true);
    cxgrUsers->setRootIsDecorated(false);
    cxgrUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxgrUsers->setContextMenuPolicy(Qt::CustomContextMenu);
    usersModel_->setHorizontalHeaderLabels({QString(), QString(), QStringLiteral("Usuario")});

    acAccept = new QAction(QStringLiteral("Aceptar"), this);
    acAccept->setObjectName(QStringLiteral("acAccept"));
    acCancel = new QAction(QStringLiteral("Cancelar"), this);
    acCancel->setObjectName(QStringLiteral("acCancel"));
    Marcartodos1 = new QAction(QStringLiteral("Marcar todos"), this);
    Marcartodos1->setObjectName(QStringLiteral("Marcartodos1"));
    auto* pmUsuarios = new QMenu(this);
    pmUsuarios->setObjectName(QStringLiteral("pmUsuarios"));
    pmUsuarios->addAction(Marcartodos1);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Matrícula:"), edPlate);
    fields->addRow(QStringLiteral("IMEI:"), edIMEI);
    fields->addRow(QString(), cxLabel5);
    fields->addRow(QStringLiteral("Icono:"), cxImageComboBox1);
    fields->addRow(QStringLiteral("Descripción:"), mDescription);
    auto* usersLabel = new QLabel(QStringLiteral("Usuarios que\npueden ver\nel vehículo:"), this);
    fields->addRow(usersLabel, cxgrUsers);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* accept = ActionButton(acAccept, this);
    accept->setDefault(true);
    buttons->addWidget(accept);
    buttons->addWidget(ActionButton(acCancel, this));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    resize(440, 470);

    connect(acAccept, &QAction::triggered, this, &TfPlate::acAcceptExecute);
    connect(acCancel, &QAction::triggered, this, &QDialog::reject);
    connect(Marcartodos1, &QAction::triggered, this, [this] {
        // The fields are read before the rows are changed, because showForm rewrites every widget
        // from form_ and would otherwise throw away unsaved typing.
        readWidgets();
        form_.checkAll();
        showForm();
    });
    connect(cxgrUsers, &QWidget::customContextMenuRequested, this, [this, pmUsuarios](QPoint p) {
        pmUsuarios->popup(cxgrUsers->viewport()->mapToGlobal(p));
    });

    const QString folder = GetVehicleIconsFolder();
    form_.iconItems = VehicleIconFiles(folder);
    LoadVehicleIcons(*cxImageComboBox1, form_.iconItems, folder);
    // The users are loaded once, at construction. SetPlateInfo only refreshes the widgets from the
    // form, so the full user list is already present when the plate data arrives.
    form_.loadUsers();
    // The grid lists the users by name.
    std::stable_sort(form_.users.begin(), form_.users.end(),
                     [](const PlateUserRow& a, const PlateUserRow& b) {
                         // The sort is stable, so users whose names compare equal keep their load
                         // order.
                         return a.name.localeAwareCompare(b.name) < 0;
                     });
    showForm();
}

bool TfPlate::eventFilter(QObject* watched, QEvent* event) {
    // A click on the help label is consumed here and opens the help dialog modally. All other
    // events go through the default filter.
    if (watched == cxLabel5 && event->type() == QEvent::MouseButtonRelease) {
        TfInfoIMEI help(this);
        help.exec();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfPlate::showForm() {
    edPlate->setText(form_.plate);
    // An IMEI of 0 is shown as "0", the same text that QString::number would produce for it.
    edIMEI->setText(form_.imei ? QString::number(form_.imei) : QStringLiteral("0"));
    mDescription->setPlainText(form_.description);
    // An icon that is not in the list gives index -1, which leaves the combo with no selection.
    // readWidgets then reads an empty icon.
    cxImageComboBox1->setCurrentIndex(cxImageComboBox1->findData(form_.icon));
    usersModel_->removeRows(0, usersModel_->rowCount());
    for (const PlateUserRow& row : form_.users) {
        auto* check = new QStandardItem;
        check->setCheckable(true);
        check->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
        // Names longer than kUserNameMaxLength characters are shown cut off. The form itself keeps
        // the full name.
        usersModel_->appendRow({check, new QStandardItem(row.id),
                                new QStandardItem(row.name.left(kUserNameMaxLength))});
    }
    // The id column is hidden again on each fill.
    cxgrUsers->setColumnHidden(colID, true);
    cxgrUsers->resizeColumnToContents(colCheck);
}

void TfPlate::readWidgets() {
    form_.plate = edPlate->text().trimmed();
    // An empty field parses to 0. The validator keeps the text to digits only.
    form_.imei = edIMEI->text().toLongLong();
    form_.description = mDescription->toPlainText();
    form_.icon = cxImageComboBox1->currentData().toString();
    // Rows are matched by id: the grid may show them in another order.
    for (int r = 0; r < usersModel_->rowCount(); ++r) {
        // If several form entries share an id, each of them takes the check state of this row.
        const QString id = usersModel_->item(r, colID)->text();
        for (PlateUserRow& row : form_.users)
            if (row.id == id)
                row.checked = usersModel_->item(r, colCheck)->checkState() == Qt::Checked;
    }
}

void TfPlate::SetPlateInfo(const ws::PlateInfo& plate) {
    form_.SetPlateInfo(plate);
    showForm();
}

// The widgets are read first, so the result includes edits made after the last showForm.
const ws::PlateInfo& TfPlate::GetPlateInfo() {
    readWidgets();
    return form_.GetPlateInfo();
}

void TfPlate::LockPlate() {
    // Locks the plate field so the key of an existing vehicle cannot be edited.
    edPlate->setEnabled(false);
}

void TfPlate::acAcceptExecute() {
    // Ignores a second accept while a save is already running.
    if (saving_)
        return;
    readWidgets();
    // The form model decides whether the entered values can be accepted. When it refuses, the
    // dialog stays open.
    if (!form_.accept())
        return;
    // Without a save callback, a valid form is accepted directly.
    if (save_) {
        // Greyed while the call runs, so that nothing is pressed twice; a
        // refusal leaves the dialog as the user left it.
        saving_ = true;
        setEnabled(false);
        const bool saved = save_(form_.GetPlateInfo());
        setEnabled(true);
        saving_ = false;
        if (!saved)
            return;
    }
    accept();
}

void TfPlate::reject() {
    // Cancel, Escape and closing the window are all ignored while a save is running, so the dialog
    // cannot close in the middle of the save.
    if (!saving_)
        QDialog::reject();
}

bool NewPlateDialog(ws::PlateInfo& plate, const PlatesEditor::PlateSave& save, QWidget* parent) {
    TfPlate dialog(parent);
    dialog.setSave(save);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The dialog still exists after exec, so reading its widgets returns the values that were
    // accepted.
    plate = dialog.GetPlateInfo();
    return true;
}

bool EditPlateDialog(ws::PlateInfo& plate, const PlatesEditor::PlateSave& save, QWidget* parent) {
    TfPlate dialog(parent);
    // The existing data is shown first, and the plate field is then locked. Only the other fields
    // can change.
    dialog.SetPlateInfo(plate);
    dialog.LockPlate();
    dialog.setSave(save);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    plate = dialog.GetPlateInfo();
    return true;
}

// ---------------------------------------------------------------------------

namespace {

// A device's label with its IMEI, drawn: bars above the number.
QPixmap DeviceLabelPicture() {
    QPixmap picture(260, 110);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 120, 120), 1.5));
    p.setBrush(QColor(250, 250, 245));
    p.drawRoundedRect(QRectF(2, 2, 256, 106), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    int x = 20;
    for (int i = 0; i < 44; ++i) {
        // Each bar's width comes from its index: 3 pixels when i*7 is a multiple of 5, otherwise 2
        // when i is a multiple of 3, otherwise 1. For example, i=0 gives 3, i=3 gives 2 and i=1
        // gives 1.
        const int w = (i * 7 % 5 == 0) ? 3 : (i % 3 == 0 ? 2 : 1);
        p.drawRect(x, 16, w, 46);
        // The gap between bars is 2 pixels, plus 1 when i%4 is 1, so the bar pattern varies.
        x += w + 2 + (i % 4 == 1 ? 1 : 0);
    }
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setBold(true);
    font.setPointSize(11);
    p.setFont(font);
    p.drawText(QRect(10, 70, 240, 28), Qt::AlignCenter, QStringLiteral("IMEI 356938035643809"));
    return picture;
}

} // namespace

TfInfoIMEI::TfInfoIMEI(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfInfoIMEI"));
    setWindowTitle(QStringLiteral("IMEI"));
    setModal(true);
    auto* text = new QLabel(QStringLiteral("Encontrará el código IMEI impreso en una etiqueta en "
                                           "cada dispositivo de localización"),
                            this);
    text->setWordWrap(true);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    auto* picture = new QLabel(this);
    // The picture is drawn in code and does not depend on any image file.
    picture->setPixmap(DeviceLabelPicture());
    picture->setAlignment(Qt::AlignCenter);
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(QStringLiteral("cxButton1"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(picture);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(close);
    layout->addLayout(row);
    // The width is fixed so that the bold help text wraps above the 260-pixel picture.
    setFixedWidth(320);
}
