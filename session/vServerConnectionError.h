#pragma once
// The dialog shown when no server answers: connect to an address typed or
// picked from the last known ones, look the server up by the installation
// identifier, or give up. exec() returns 1 (address), 6 (identifier) or 2.

#include "session/uLoginFlow.h"

#include <QDialog>

class QComboBox;
class QPushButton;
class QWidget;

class TfServerConnectionError : public QDialog {
    Q_OBJECT
public:
    explicit TfServerConnectionError(QWidget* owner = nullptr);

    // The texts of the address and identifier boxes.
    QString GetServerAddress() const;
    QString GetInstallationId() const;
    // Adds a non-empty address that the list lacks and selects it; an empty
    // or listed one changes nothing.
    void AddServerAddress(const QString& address);
    // Offers the identifier in the identifier list, leaving the box's text empty.
    void AddInstallationId(const QString& installationId);

    // Closing the dialog in any other way than its buttons is "Cancelar".
    void reject() override;

private:
    QComboBox* cbServersList;
    QComboBox* cbDNS;
    QPushButton* btnConnectIP;
    QPushButton* btnConnectDNS;
    QPushButton* btnHelp;
    QPushButton* btnCancel;
};

// Where to find the installation identifier, in a small window of its own.
void ShowInstallationIdHelp(QWidget* owner);

// The dialog as the login asks it, owned by owner.
class ServerConnectionErrorDialog : public IConnectionErrorDialog {
public:
    explicit ServerConnectionErrorDialog(QWidget* owner) : owner_(owner) {}
    ConnectionErrorChoice ask(const QStringList& addresses, const QString& installationId) override;

private:
    QWidget* owner_;
};
