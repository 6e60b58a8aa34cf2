#pragma once
// "Mensajes": the messages sent to the vehicles or received from them,
// filtered by vehicle, creation dates and states; sends a message to the
// vehicle of a listed one and exports the list.

#include "fleet/uMessagesList.h"
#include "session/uGridSetup.h"

#include <QDialog>
#include <QStandardItemModel>

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QMenu;
class QTabBar;
class QWidget;

class TfMessages : public QDialog {
    Q_OBJECT
public:
    explicit TfMessages(QWidget* parent = nullptr);
    ~TfMessages() override;

    void FillPlates(const WebServiceGPS::ArrayOfPlateInfo& vehicles);
    void SelectPlate(const QString& plate);
    void SetTray(MessageTray tray);
    MessageTray tray() const;
    void SetDates(std::optional<double> from, std::optional<double> to);
    // The controls' values, as the next search takes them.
    MessagesFilterInput filterInput() const;
    void LoadMessages();

    void ExportToExcel();
    void ExportToHTML();
    // Opens the compose dialog for the focused row's vehicle and sends.
    void SendToFocusedPlate();

    const std::vector<MessageRow>& rows() const { return rows_; }
    TQevGrid* grid() const { return grid_; }

    QTabBar* pcMessages;
    QComboBox* cbPlates;
    QDateTimeEdit* deFrom;
    QDateTimeEdit* deTo;
    QCheckBox* ckPending;
    QCheckBox* ckNoReads;
    QCheckBox* ckDeleted;
    QAction* acRefreshMessages;
    QAction* acSendMessage_PlateFromList;
    QAction* acExportToExcel;
    QAction* acExportToHTML;
    QMenu* pmExport;

private:
    void export_(bool spreadsheet);
    void acSendMessage_PlateFromListUpdate();
    QWidget* checkRow_;
    TQevGrid* grid_;
    QStandardItemModel* model_;
    std::vector<MessageRow> rows_;
};

// The open messages window, if any.
TfMessages* MessagesWindow();

// Opens the messages window on a tray (1: sent, anything else: received) with
// the fleet's vehicles and the vehicle to select (may be empty), modally, and
// frees it when it closes. While it is open, a second call only shows it and
// switches the tray.
void ShowMessagesWindow(int tray, const WebServiceGPS::ArrayOfPlateInfo& vehicles,
                        const QString& plate, QWidget* parent = nullptr);
