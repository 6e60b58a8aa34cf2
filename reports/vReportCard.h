#pragma once
// The card of one report definition: its title, version, description and
// query, saved to the server, deleted, and its layout designed in the report
// designer over datasets with the columns of the query's result sets.

#include "platform/report/Report.h"
#include "webservice/uGPSWS.h"

#include <QDialog>

#include <memory>

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace qev::reports {

class ReportsSeams;

inline const QString kNoTitle = QStringLiteral("Debe asignar un título al informe.");
inline const QString kConfirmDelete =
    QStringLiteral("¿Está seguro de que desea eliminar el informe?");
inline const QString kPendingChanges =
    QStringLiteral("Tiene cambios pendientes. ¿Desea guardarlos?");
inline const QString kDesignerError = QStringLiteral(
    "No ha sido posible abrir la edición del informe. Revise la sintaxis de la consulta SQL.");

class TfReportCard : public QDialog {
    Q_OBJECT
public:
    explicit TfReportCard(QWidget* owner = nullptr, ReportsSeams* seams = nullptr);
    ~TfReportCard() override;

    // Reads the definition from the server; false when the call failed.
    bool LoadReport(const QString& id);
    void SetChanged(bool value);
    bool changed() const { return changed_; }
    // The definition held (none for a new one until it is saved or designed).
    const WebServiceGPS::Report* heldReport() const { return report_.get(); }

    // The card's commands, also reached from its tool bar.
    bool Accept();       // "Guardar cambios": true when saved (the card then closes with 1)
    bool DeleteReport(); // "Eliminar informe": true when deleted (closes with 1)
    void EditReport();   // "Editar informe": the designer
    // Where the designer's save puts the design.
    void DesignerSaved(const QString& designText);

    QLineEdit* edName;
    QSpinBox* seVersion;
    QPlainTextEdit* mDescription;
    QPlainTextEdit* mSQL;
    QAction* acAccept;
    QAction* acDeleteReport;
    QAction* acEditReport;
    QAction* acClose;
    report::Report& frxReportCard1() { return frxReportCard1_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void Clear();
    WebServiceGPS::Report& held();
    bool queryClose();
    // The server has the card's outcome: nothing pending, close with 1.
    void closeDone();

    ReportsSeams& seams_;
    report::Report frxReportCard1_;
    std::unique_ptr<WebServiceGPS::Report> report_;
    bool changed_ = false;
    bool watching_ = false;
    int closeResult_ = 0;
};

} // namespace qev::reports
