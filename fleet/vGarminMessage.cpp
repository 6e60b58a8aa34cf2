/*
 * Builds the compose dialog, keeps its text in the form that ComposeText allows, and enables
 * Enviar only for a text that is not blank. The kind radio buttons are created from
 * ComposeKindCaptions with ids 0, 1 and so on in caption order, so the checked id passed to
 * ComposeMessage is the index of the chosen caption. ShowGarminMessageDialog runs the dialog
 * modally and returns the composed message, and ComposeAndSendMessage also sends it through
 * TGPSWS.
 */
#include "fleet/vGarminMessage.h"

#include "fleet/uMessagesList.h"
#include "webservice/uGPSWS.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfGarminMessage::TfGarminMessage(const QString& plate, QWidget* parent)
    : QDialog(parent), mText(new QPlainTextEdit(this)),
      btnSend(new QPushButton(QStringLiteral("Enviar"), this)),
      btnCancel(new QPushButton(QStringLiteral("Cancelar"), this)), rgKind(new QButtonGroup(this)),
      plate_(plate) {
    setObjectName(QStringLiteral("TfGarminMessage"));
    setWindowTitle(QStringLiteral("Mensaje a ") + plate);
    auto* layout = new QVBoxLayout(this);
    auto* kinds = new QGroupBox(QStringLiteral("Tipo de mensaje"), this);
    auto* kindsLayout = new QHBoxLayout(kinds);
    const QStringList captions = ComposeKindCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        auto* option = new QRadioButton(captions[i], kinds);
        rgKind->addButton(option, i);
        kindsLayout->addWidget(option);
    }
    // The first kind is selected from the start, so a kind is chosen even when the user picks
    // none.
    rgKind->button(0)->setChecked(true);
    layout->addWidget(kinds);
    layout->addWidget(new QLabel(QStringLiteral("Mensaje:"), this));
    mText->setObjectName(QStringLiteral("mText"));
    // Tab moves the focus instead of typing a tab character, and the filter installed next turns
    // Enter into a blank.
    mText->setTabChangesFocus(true);
    mText->installEventFilter(this);
    mText->setMinimumHeight(90);
    layout->addWidget(mText);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSend);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // Enviar starts disabled because the text is empty; Cancelar is the default button, and Enviar
    // never becomes the default while it has the focus.
    btnSend->setEnabled(false);
    btnCancel->setDefault(true);
    btnSend->setAutoDefault(false);
    connect(btnSend, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(mText, &QPlainTextEdit::textChanged, this, &TfGarminMessage::mTextPropertiesChange);
    resize(460, 240);
    mText->setFocus();
}

bool TfGarminMessage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mText && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The text is one paragraph: Enter types a blank.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            mText->insertPlainText(QStringLiteral(" "));
            // Returning true stops the key here, so the editor itself never receives a line break
            // from the keyboard.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfGarminMessage::mTextPropertiesChange() {
    const QString typed = mText->toPlainText();
    // A pasted text can still bring line breaks or excess length, so every change is passed
    // through ComposeText and compared with what was typed.
    const QString kept = ComposeText(typed);
    if (kept != typed) {
        // A paste with line breaks or beyond the limit: keep the cursor where it was.
        const QSignalBlocker block(mText);
        // The cursor keeps its place but is capped at the new length; for example, a cursor at 210
        // in a text cut to 150 characters moves to 150.
        const int position = std::min<int>(mText->textCursor().position(), int(kept.size()));
        mText->setPlainText(kept);
        QTextCursor cursor = mText->textCursor();
        cursor.setPosition(position);
        mText->setTextCursor(cursor);
    }
    // Nothing to send without a text.
    btnSend->setEnabled(!kept.trimmed().isEmpty());
}

WebServiceGPS::msgGarmin TfGarminMessage::GetMessage() const {
    // The checked id is the index of the chosen kind's caption.
    return ComposeMessage(rgKind->checkedId(), plate_, mText->toPlainText());
}

bool ShowGarminMessageDialog(const QString& plate, WebServiceGPS::msgGarmin& message,
                             QWidget* parent) {
    TfGarminMessage dialog(plate, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    message = dialog.GetMessage();
    return true;
}

bool ComposeAndSendMessage(const QString& plate, QWidget* parent) {
    WebServiceGPS::msgGarmin message;
    if (!ShowGarminMessageDialog(plate, message, parent))
        return false;
    // The dialog result alone is not success; the return value is whatever the send reports.
    return TGPSWS().SendMessageToGarmin(message);
}
