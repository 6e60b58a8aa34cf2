#pragma once
// The compose dialog: kind and text of one message to one vehicle.

#include "webservice/WebServiceGPS.h"

#include <QDialog>

class QButtonGroup;
class QPlainTextEdit;
class QPushButton;

class TfGarminMessage : public QDialog {
    Q_OBJECT
public:
    explicit TfGarminMessage(const QString& plate, QWidget* parent = nullptr);

    // The message as composed: a new id, the chosen kind, the plate, the text.
    WebServiceGPS::msgGarmin GetMessage() const;

    QPlainTextEdit* mText;
    QPushButton* btnSend;
    QPushButton* btnCancel;
    QButtonGroup* rgKind;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mTextPropertiesChange();
    QString plate_;
};

// Shows the dialog for plate; true and the message in message on "Enviar".
// The caller sends it.
bool ShowGarminMessageDialog(const QString& plate, WebServiceGPS::msgGarmin& message,
                             QWidget* parent = nullptr);

// ShowGarminMessageDialog and, on "Enviar", SendMessageToGarmin; true when the
// message was sent.
bool ComposeAndSendMessage(const QString& plate, QWidget* parent = nullptr);
