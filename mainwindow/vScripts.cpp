/*
 * Dialog that edits the custom actions: a list of action names beside a code editor, with the
 * table and the server settings handed to editor_, which holds the entries and the current action
 * while the widgets only mirror it. The Save button being enabled is what marks unsaved edits;
 * loading_ keeps text set by the code from enabling it. Saving goes through editor_, and a refused
 * text shows a warning and keeps the dialog open; a successful save reloads the list. The two
 * buttons are placed by hand around the middle of the bottom strip on every show and resize.
 */
#include "mainwindow/vScripts.h"

#include "session/IDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

TfScripts::TfScripts(QWidget* parent, CustomActionTable& table, ServerSettings& settings)
    : QDialog(parent), editor_(table, settings) {
    setObjectName(QStringLiteral("fScripts"));
    setWindowTitle(QStringLiteral("Acciones personalizadas"));
    setMinimumSize(400, 300);
    resize(640, 420);

    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(QStringLiteral("Acciones:"), left));
    lbScripts_ = new QListWidget(left);
    lbScripts_->setObjectName(QStringLiteral("lbScripts"));
    leftLayout->addWidget(lbScripts_);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Código a ejecutar:"), right), 1);
    auto* check = new QPushButton(QStringLiteral("Comprobar"), right);
    check->setObjectName(QStringLiteral("btnCheck"));
    top->addWidget(check);
    rightLayout->addLayout(top);
    mScript_ = new QPlainTextEdit(right);
    mScript_->setObjectName(QStringLiteral("mScript"));
    mScript_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    mScript_->setFont(mono);
    rightLayout->addWidget(mScript_);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    // The starting sizes split the 640-pixel width roughly between the list and the editor; the
    // editor takes any extra width.
    splitter->setSizes({180, 440});
    layout->addWidget(splitter, 1);

    // The two buttons sit either side of the window's middle (placeButtons).
    bottom_ = new QWidget(this);
    bottom_->setFixedHeight(36);
    btnAceptar_ = new QPushButton(QStringLiteral("Guardar cambios"), bottom_);
    btnAceptar_->setObjectName(QStringLiteral("btnAceptar"));
    // Stays disabled until the user first edits the text.
    btnAceptar_->setEnabled(false);
    btnCancel_ = new QPushButton(QStringLiteral("Cancelar"), bottom_);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(bottom_);

    connect(check, &QPushButton::clicked, this, &TfScripts::checkScript);
    // The dialog is accepted only after a successful save; a refused text keeps it open.
    connect(btnAceptar_, &QPushButton::clicked, this, [this] {
        if (SaveCurrentAction())
            accept();
    });
    connect(btnCancel_, &QPushButton::clicked, this, &TfScripts::reject);
    connect(lbScripts_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { actionClicked(lbScripts_->row(item)); });
    connect(mScript_, &QPlainTextEdit::textChanged, this, [this] {
        if (!loading_)
            btnAceptar_->setEnabled(true);
    });

    LoadActionList();
}

// Clears the editor and the list under loading_, so the Save button does not turn on; the list's
// current row is not restored here.
void TfScripts::LoadActionList() {
    loading_ = true;
    mScript_->clear();
    lbScripts_->clear();
    lbScripts_->addItems(editor_.LoadActionList());
    loading_ = false;
}

bool TfScripts::SaveCurrentAction() {
    if (!editor_.SaveCurrentAction(mScript_->toPlainText())) {
        MyMessageBox(SeparatorRefusedText(), QStringLiteral("Aviso"), MB_OK);
        return false;
    }
    LoadActionList();
    return true;
}

// Clicks outside the entries, or on the action already current (compared by name), do nothing. The
// prompt appears only when the Save button is enabled.
void TfScripts::actionClicked(int row) {
    if (row < 0 || row >= int(editor_.entries().size()) ||
        editor_.entries()[size_t(row)].name == editor_.current())
        return;
    if (btnAceptar_->isEnabled() &&
        MyMessageBox(QStringLiteral("Tiene cambios pendientes. ¿Desea guardarlos?"),
                     QStringLiteral("Cambios pendientes"), MB_YESNO) == IDYES) {
        // A refused text stays in the editor with its action.
        if (!SaveCurrentAction())
            return;
        btnAceptar_->setEnabled(false);
    }
    // The chosen action's text is set under loading_, so filling the editor does not count as an
    // edit.
    loading_ = true;
    mScript_->setPlainText(editor_.choose(row));
    loading_ = false;
    // Set after choosing, because a save in between reloads the list and clears its selection.
    lbScripts_->setCurrentRow(row);
}

void TfScripts::checkScript() {
    // An empty error string means the text passed the check.
    const QString error = CompileScriptError(mScript_->toPlainText());
    MyMessageBox(error.isEmpty() ? QStringLiteral("Todo correcto.") : error,
                 error.isEmpty() ? QStringLiteral("Mensaje") : QStringLiteral("Error"), MB_OK);
}

void TfScripts::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeButtons();
}

void TfScripts::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    placeButtons();
}

// Worked case: with a strip 600 wide and 36 high and a button hint 24 high, middle is 300 and y is
// 6; a 120-wide Save goes to x 170 and Cancel to x 310, leaving 20 pixels between them. Each
// button is at least 120 wide.
void TfScripts::placeButtons() {
    const int middle = bottom_->width() / 2;
    const int y = (bottom_->height() - btnAceptar_->sizeHint().height()) / 2;
    btnAceptar_->resize(btnAceptar_->sizeHint().expandedTo(QSize(120, 0)));
    btnCancel_->resize(btnCancel_->sizeHint().expandedTo(QSize(120, 0)));
    btnAceptar_->move(middle - 10 - btnAceptar_->width(), y);
    btnCancel_->move(middle + 10, y);
}
