#pragma once
// "Matrículas": every vehicle registered on the server with plate,
// description, IMEI and map icon; registers, edits and unregisters vehicles.
// The icon is chosen in the list itself and sent at once. The logic is
// PlatesEditor's.

#include "fleet/uPlatesEditor.h"

#include <QDialog>

class QAction;
class QStandardItem;
class QStandardItemModel;
class TQevGrid;

class TfPlates : public QDialog {
    Q_OBJECT
public:
    enum Column { colPlate, colDescription, colIMEI, colICON, ColumnCount };

    explicit TfPlates(QWidget* parent = nullptr);

    QAction* acRefreshPlatesList;
    QAction* acRegisterNewPlate;
    QAction* acEdit;
    QAction* acUnregisterPlate;
    QAction* acClose;

    PlatesEditor& editor() { return editor_; }
    TQevGrid* grid() const { return cxgrPlates_; }
    QStandardItemModel* model() const { return model_; }
    // The source row the user has focused, or -1.
    int focusedRow() const;

private:
    void showRows();
    void updateActions();
    void iconEdited(QStandardItem* item);

    PlatesEditor editor_;
    TQevGrid* cxgrPlates_;
    QStandardItemModel* model_;
    QStringList icons_;
    QString iconsFolder_;
    bool filling_ = false;
};

// Opens the vehicle list for owner: loads it, shows it modally, frees it.
// newPlate: the custom action that may replace the new-vehicle dialog.
void ShowPlatesWindow(QWidget* owner, PlatesEditor::NewPlateAction newPlate = {});
