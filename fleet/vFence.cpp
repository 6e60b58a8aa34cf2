/*
 * Builds the fence-alert dialog's controls, fills the user and vehicle choice lists, and leaves
 * saving, deleting, colour tracking and voice-note fetching to the owned FenceEditor. The
 * constructor first loads every user and vehicle unchecked. Then, when the editor holds an alert,
 * showAlert copies its fields into the controls and checks the rows it names, so the lists have to
 * exist before showAlert runs. values gathers the controls back into FenceFormValues for accept.
 * The dialog ends with Accepted after a save and with kDeleted after a removal, and the two Show
 * functions read their results from the editor after the modal run.
 */
#include "fleet/vFence.h"

#include "fleet/uVoiceNote.h"
#include "fleet/vSchedule.h"
#include "session/uColors.h"
#include "session/uCommonFunctions.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace ws = WebServiceGPS;

namespace {

constexpr int kNameLength = 32;

// The 32 × 32 picture that tells whether the alert is active.
QPixmap ActivePicture(bool on) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(on ? QColor(46, 158, 68) : QColor(190, 190, 190));
    p.drawEllipse(QRectF(4, 4, 24, 24));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    if (on)
        p.drawPolyline(QPolygonF({QPointF(10, 16.5), QPointF(14.5, 21), QPointF(22, 11.5)}));
    else
        p.drawLine(QPointF(11, 16), QPointF(21, 16));
    return pixmap;
}

// Callers leave column 0 untitled; it carries the check box and, as UserRole data, the row's key,
// and sorting lets a header click re-sort the rows.
QTreeWidget* ChoiceGrid(const QStringList& headers) {
    auto* grid = new QTreeWidget;
    grid->setHeaderLabels(headers);
    grid->setRootIsDecorated(false);
    grid->setSortingEnabled(true);
    grid->setAlternatingRowColors(true);
    return grid;
}

// Takes the check state from column 0 and the key from keyColumn's UserRole data, in the grid's
// current display order; with nothing checked the list is empty.
QStringList CheckedKeys(const QTreeWidget* grid, int keyColumn) {
    QStringList keys;
    for (int i = 0; i < grid->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = grid->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            keys << item->data(keyColumn, Qt::UserRole).toString();
    }
    return keys;
}

// Only the first row with a matching key is checked; a key that has no row is ignored, so an alert
// naming a user or plate that was not loaded checks nothing.
void CheckFirst(QTreeWidget* grid, int keyColumn, const QString& key) {
    for (int i = 0; i < grid->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = grid->topLevelItem(i);
        if (item->data(keyColumn, Qt::UserRole).toString() == key) {
            item->setCheckState(0, Qt::Checked);
            return;
        }
    }
}

} // namespace

TfFence::TfFence(std::unique_ptr<FenceEditor> editor, QWidget* parent)
    : QDialog(parent), editor_(std::move(editor)) {
    setObjectName(QStringLiteral("fFence"));
    setWindowTitle(QStringLiteral("Área"));

    ckEnter = new QCheckBox(QStringLiteral("Avisar al entrar"));
    ckExit = new QCheckBox(QStringLiteral("Avisar al salir"));
    iActiveON = new QLabel;
    iActiveON->setPixmap(ActivePicture(true));
    iActiveON->setToolTip(QStringLiteral("Alerta activada"));
    iActiveOFF = new QLabel;
    iActiveOFF->setPixmap(ActivePicture(false));
    iActiveOFF->setToolTip(QStringLiteral("Alerta desactivada"));
    edName = new QLineEdit;
    edName->setObjectName(QStringLiteral("edName"));
    edName->setMaxLength(kNameLength);
    cbColor = new QPushButton;
    cbColor->setObjectName(QStringLiteral("cbColor"));
    cbColor->setFixedWidth(64);
    lbRadius = new QLabel(QStringLiteral("Radio:"));
    seRadius = new QSpinBox;
    seRadius->setObjectName(QStringLiteral("seRadius"));
    // The radius is whole metres from 0 to 1000000; QSpinBox clamps a value outside that range
    // when it is set.
    seRadius->setRange(0, 1000000);
    lbRadiusUnit = new QLabel(QStringLiteral("m."));
    btnPlay = new QPushButton(QStringLiteral("Escuchar nota de voz"));
    btnPlay->setObjectName(QStringLiteral("Button1"));

    auto* events = new QVBoxLayout;
    events->addWidget(ckEnter);
    events->addWidget(ckExit);
    auto* top = new QHBoxLayout;
    top->addLayout(events);
    top->addWidget(iActiveON);
    top->addWidget(iActiveOFF);
    top->addStretch();
    top->addWidget(btnPlay);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("Nombre:")), 0, 0);
    fields->addWidget(edName, 0, 1, 1, 4);
    fields->addWidget(new QLabel(QStringLiteral("Color:")), 1, 0);
    fields->addWidget(cbColor, 1, 1);
    fields->addWidget(lbRadius, 1, 2, Qt::AlignRight);
    fields->addWidget(seRadius, 1, 3);
    fields->addWidget(lbRadiusUnit, 1, 4);
    fields->setColumnStretch(1, 1);

    tabs = new QTabWidget;
    // Every tab's caption shows in full.
    tabs->setUsesScrollButtons(false);
    fSchedule1 = new TfSchedule;
    usersGrid = ChoiceGrid({QString(), QStringLiteral("Usuario")});
    usersGrid->setObjectName(QStringLiteral("cxgrUsers"));
    platesGrid = ChoiceGrid({QString(), QStringLiteral("Icono"), QStringLiteral("Matrícula"),
                             QStringLiteral("Descripción")});
    platesGrid->setObjectName(QStringLiteral("cxgrPlates"));
    platesGrid->setIconSize(QSize(20, 20));
    tabs->addTab(fSchedule1, QStringLiteral("Horario de aplicación"));
    tabs->addTab(usersGrid, QStringLiteral("Usuarios a avisar"));
    tabs->addTab(platesGrid, QStringLiteral("Matrículas afectadas"));

    btnAccept = new QPushButton(QStringLiteral("Aceptar"));
    btnCancel = new QPushButton(QStringLiteral("Cancelar"));
    sbDelete = new QPushButton(QStringLiteral("Eliminar"));
    sbDelete->setObjectName(QStringLiteral("sbDelete"));
    btnAccept->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(sbDelete);
    bottom->addStretch();
    bottom->addWidget(btnAccept);
    bottom->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(fields);
    layout->addWidget(tabs, 1);
    layout->addLayout(bottom);

    // The users and vehicles to choose from, none checked.
    for (const FenceChoice& u : FenceEditor::LoadUsers()) {
        // The key goes into column 0's UserRole, where CheckedKeys and CheckFirst read it, while
        // column 1 shows the user's text.
        auto* item = new QTreeWidgetItem(usersGrid, {QString(), u.text});
        item->setData(0, Qt::UserRole, u.key);
        item->setCheckState(0, Qt::Unchecked);
    }
    usersGrid->sortByColumn(1, Qt::AscendingOrder);
    const QString iconsFolder = GetVehicleIconsFolder();
    for (const FenceChoice& v : FenceEditor::LoadVehicles()) {
        auto* item = new QTreeWidgetItem(platesGrid, {QString(), QString(), v.text, v.description});
        item->setData(0, Qt::UserRole, v.key);
        item->setCheckState(0, Qt::Unchecked);
        // Column 1 shows only the icon, loaded at 20 pixels from the vehicle icons folder; a
        // picture that fails to load leaves the cell blank.
        if (const QImage picture = ListIconPicture(iconsFolder + v.icon, 20); !picture.isNull())
            item->setIcon(1, QIcon(QPixmap::fromImage(picture)));
    }
    platesGrid->sortByColumn(2, Qt::AscendingOrder);
    for (QTreeWidget* grid : {usersGrid, platesGrid}) {
        grid->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        grid->header()->setStretchLastSection(true);
    }

    // Hiding the radius controls does not skip setting the value, so values() still reports the
    // editor's initial radius.
    const bool radius = editor_->showsRadius();
    lbRadius->setVisible(radius);
    seRadius->setVisible(radius);
    lbRadiusUnit->setVisible(radius);
    seRadius->setValue(editor_->initialRadius());
    btnPlay->setVisible(editor_->hasMedia());
    sbDelete->setEnabled(!editor_->isNew());
    // The alert starts shown as inactive; ckEnterClick switches the pictures once events are
    // checked.
    iActiveON->hide();
    iActiveOFF->show();
    setColour(editor_->initialColour());

    // Both boxes share one slot because the picture depends on the two together; clicked fires
    // only on user action, not on setChecked.
    connect(ckEnter, &QCheckBox::clicked, this, &TfFence::ckEnterClick);
    connect(ckExit, &QCheckBox::clicked, this, &TfFence::ckEnterClick);
    connect(cbColor, &QPushButton::clicked, this, &TfFence::cbColorColorButtonClick);
    connect(btnPlay, &QPushButton::clicked, this, &TfFence::Button1Click);
    connect(btnAccept, &QPushButton::clicked, this, &TfFence::acAcceptExecute);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(sbDelete, &QPushButton::clicked, this, &TfFence::acDeleteExecute);

    // This runs after both lists are loaded, because showAlert checks rows that must already
    // exist.
    if (editor_->alert())
        showAlert(*editor_->alert());
    // 425 × 400 at least; wider when the captions need it in this font.
    const QSize hint = sizeHint();
    // For example, a size hint of 400 × 380 gives 425 × 400, and one of 500 × 420 stays 500 × 420.
    setFixedSize(std::max(425, hint.width()), std::max(400, hint.height()));
}

TfFence::~TfFence() = default;

void TfFence::showAlert(const ws::TFenceAlert& alert) {
    edName->setText(alert.Name_);
    // An alert with no activation interval selects by an empty id.
    fSchedule1->SelectScheduleById(alert.ActivationTimeInterval ? alert.ActivationTimeInterval->Id
                                                                : QString());
    seRadius->setValue(alert.Radius);
    ckEnter->setChecked(alert.OnEnterEvent);
    ckExit->setChecked(alert.OnExitEvent);
    // setChecked above emits no clicked signal, so the active picture is updated here by hand.
    ckEnterClick();
    for (const QString& id : alert.UserIds)
        CheckFirst(usersGrid, 0, id);
    for (const QString& plate : alert.Plates)
        CheckFirst(platesGrid, 0, plate);
}

void TfFence::setColour(const QColor& colour) {
    colour_ = colour;
    // The chosen colour is kept in colour_ for values(), and the button shows it only through its
    // style sheet; the tooltip is the upper-case hex name, such as #FF8000.
    cbColor->setStyleSheet(
        QStringLiteral("background-color: %1; border: 1px solid #555;").arg(colour.name()));
    cbColor->setToolTip(colour.name().toUpper());
}

FenceFormValues TfFence::values() const {
    FenceFormValues v;
    v.name = edName->text();
    v.onEnter = ckEnter->isChecked();
    v.onExit = ckExit->isChecked();
    v.colour = colour_;
    v.radius = seRadius->value();
    v.userIds = CheckedKeys(usersGrid, 0);
    v.plates = CheckedKeys(platesGrid, 0);
    return v;
}

void TfFence::ckEnterClick() {
    // The alert counts as active when either event is checked; for example, enter off and exit on
    // shows the ON picture.
    const bool on = ckEnter->isChecked() || ckExit->isChecked();
    iActiveON->setVisible(on);
    iActiveOFF->setVisible(!on);
}

void TfFence::cbColorColorButtonClick() {
    // The editor is told on every click, before the chooser opens and whether or not a colour is
    // then picked.
    editor_->colourUsed();
    const QColor chosen = chooseColour_
                              ? chooseColour_(colour_)
                              : QColorDialog::getColor(colour_, this, QStringLiteral("Color"));
    // QColorDialog returns an invalid colour on cancel, so cancelling keeps the current colour.
    if (chosen.isValid())
        setColour(chosen);
}

void TfFence::Button1Click() {
    // The fetched audio goes straight to playing; when it is empty, nothing plays.
    PlayVoiceNoteAudio(editor_->fetchVoiceNote());
}

void TfFence::acAcceptExecute() {
    // When the editor refuses, the dialog stays open with every control as it was.
    if (editor_->accept(values(), fSchedule1->editor()))
        done(QDialog::Accepted);
    else
        // The schedule frame may have changed (a schedule stored).
        fSchedule1->SelectScheduleById(fSchedule1->GetSelectedScheduleId());
}

void TfFence::acDeleteExecute() {
    // When the removal fails, the dialog stays open.
    if (editor_->remove())
        done(kDeleted);
}

bool ShowNewFenceDialog(const ws::TPolygon& polygon, const QColor& colour, QString& alertId,
                        QWidget* parent) {
    // Clearing first means a cancelled dialog leaves alertId empty.
    alertId.clear();
    TfFence dialog(std::make_unique<FenceEditor>(polygon, colour), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The new id is read from the editor once the modal run has ended with Accepted.
    alertId = dialog.editor().createdId();
    return true;
}

void ShowEditFenceDialog(const ws::TFenceAlert& alert, bool& deleted, bool& colourChanged,
                         QWidget* parent) {
    TfFence dialog(std::make_unique<FenceEditor>(alert), parent);
    // Any result other than kDeleted, including a save, reports deleted as false; the colour flag
    // is read whatever the result.
    deleted = dialog.exec() == TfFence::kDeleted;
    colourChanged = dialog.editor().colourChanged();
}
