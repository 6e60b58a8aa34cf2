/*
 * Two modal dialogs. TfUserReport takes a typed report: SetReportKind picks the picture and title,
 * "Aceptar" is enabled only while the text is not empty, and btnAcceptClick sends the text through
 * SendUserReport and then closes. TfrmShareTixTo lists three checkable sharing entries and enables
 * "Aceptar" while at least one is checked. ShowShareDialog reads the checks after the dialog
 * closes and passes each link from ShareLinksToOpen to the caller's opener under a wait cursor.
 */
#include "mainwindow/vUserReport.h"

#include "mainwindow/uUserReport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QVBoxLayout>

TfUserReport::TfUserReport(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fUserReport"));
    setWindowTitle(QString());
    resize(460, 300);
    const int size = 32;
    imgError = new QLabel;
    // Both pictures are the style's standard message icons at 32 by 32 pixels.
    imgError->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size, size));
    imgSuggestion = new QLabel;
    imgSuggestion->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size, size));
    lbTitle = new QLabel;
    lbTitle->setWordWrap(true);
    QFont bold = lbTitle->font();
    bold.setBold(true);
    lbTitle->setFont(bold);
    mText = new QPlainTextEdit;
    mText->setObjectName(QStringLiteral("mText"));
    btnAccept = new QPushButton(QStringLiteral("Aceptar"));
    // Sending starts disabled because the text is empty. Cancel is the default button, and
    // "Aceptar" is not auto-default, so focusing it does not make it the default.
    btnAccept->setEnabled(false);
    btnAccept->setAutoDefault(false);
    btnCancel = new QPushButton(QStringLiteral("Cancelar"));
    btnCancel->setDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(imgError, 0, Qt::AlignTop);
    top->addWidget(imgSuggestion, 0, Qt::AlignTop);
    top->addWidget(lbTitle, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAccept);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(mText, 1);
    layout->addLayout(buttons);
    // Both pictures stay hidden until SetReportKind shows the one of its kind. For any other kind,
    // both stay hidden and the title stays empty.
    imgError->hide();
    imgSuggestion->hide();

    connect(mText, &QPlainTextEdit::textChanged, this, &TfUserReport::mTextPropertiesChange);
    connect(btnAccept, &QPushButton::clicked, this, &TfUserReport::btnAcceptClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfUserReport::SetReportKind(int kind) {
    // The kind is kept for btnAcceptClick, which sends only the two known kinds.
    kind_ = kind;
    imgError->setVisible(kind == kReportKindError);
    imgSuggestion->setVisible(kind == kReportKindSuggestion);
    if (kind == kReportKindError)
        lbTitle->setText(
            QStringLiteral("Por favor, introduzca una descripción del error detectado:"));
    else if (kind == kReportKindSuggestion)
        lbTitle->setText(QStringLiteral("Por favor, introduzca su sugerencia acerca de Qevtrak:"));
}

void TfUserReport::mTextPropertiesChange() {
    // Any character enables sending: "" disables the button, while a lone space enables it.
    btnAccept->setEnabled(!mText->toPlainText().isEmpty());
}

void TfUserReport::btnAcceptClick() {
    // The result is set before sending, so result() already reads Accepted while the report goes
    // out. The scope guard runs done even if sending leaves the function early.
    setResult(QDialog::Accepted);
    // The dialog closes after the sending, whatever its outcome.
    const auto close = qScopeGuard([this] { done(QDialog::Accepted); });
    // Any other kind closes without sending anything. The report is sent with an empty QString as
    // its second argument.
    if (kind_ == kReportKindError || kind_ == kReportKindSuggestion)
        SendUserReport(kind_, QString(), mText->toPlainText());
}

void ShowUserReportDialog(int kind, QWidget* parent) {
    // The exec result is ignored because the sending happens inside btnAcceptClick.
    TfUserReport dialog(parent);
    dialog.SetReportKind(kind);
    dialog.exec();
}

// ---------------------------------------------------------------------------
// Sharing

TfrmShareTixTo::TfrmShareTixTo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmShareTixTo"));
    setWindowTitle(QStringLiteral("Dar a Conocer"));
    auto* label =
        new QLabel(QStringLiteral("Marque los medios en los que desee compartir su experiencia "
                                  "con Qevtrak:"));
    label->setWordWrap(true);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    lvShareOptions = new QListWidget;
    lvShareOptions->setObjectName(QStringLiteral("lvShareOptions"));
    // The icons and texts are matched by position, and that order is the index that checkedEntries
    // reads.
    const QIcon icons[] = {style()->standardIcon(QStyle::SP_DialogSaveButton),
                           style()->standardIcon(QStyle::SP_DirHomeIcon),
                           style()->standardIcon(QStyle::SP_MessageBoxInformation)};
    const char* texts[] = {"Correo electrónico", "Facebook", "Twitter"};
    // Exactly three entries are added, matching the three-element arrays of checkedEntries and
    // ShowShareDialog.
    for (int i = 0; i < 3; ++i) {
        auto* item = new QListWidgetItem(icons[i], QString::fromUtf8(texts[i]), lvShareOptions);
        // The entries are user-checkable and start unchecked, so "Aceptar" starts disabled.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    btnAccept = new QPushButton(QStringLiteral("Aceptar"));
    btnAccept->setEnabled(false);
    btnAccept->setAutoDefault(false);
    btnCancel = new QPushButton(QStringLiteral("Cancelar"));
    btnCancel->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAccept);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(lvShareOptions, 1);
    layout->addLayout(buttons);
    resize(380, 220);

    connect(lvShareOptions, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // itemChanged also fires on check changes. The changed entry becomes current and the
        // button is re-evaluated from all three checks.
        lvShareOptions->setCurrentItem(item);
        bool checked[3];
        checkedEntries(checked);
        btnAccept->setEnabled(checked[0] || checked[1] || checked[2]);
    });
    connect(lvShareOptions, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
        // Toggling here emits itemChanged in turn, so a double click updates the button too.
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    connect(btnAccept, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmShareTixTo::checkedEntries(bool checked[3]) const {
    // This reads entries 0 to 2, the ones the constructor adds: e-mail, Facebook, Twitter.
    for (int i = 0; i < 3; ++i)
        checked[i] = lvShareOptions->item(i)->checkState() == Qt::Checked;
}

void ShowShareDialog(const ShareLinkOpener& opener, QWidget* parent) {
    TfrmShareTixTo dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The checks are read after exec returns, while the dialog object still exists.
    bool checked[3];
    dialog.checkedEntries(checked);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard restores the cursor on every way out of this function.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    for (const QString& link : ShareLinksToOpen(checked)) {
        // A link that cannot be opened is not reported.
        opener(link);
        // Pending events run between openings, so the window keeps repainting.
        QCoreApplication::processEvents();
    }
}
