#pragma once
// The reports window: the report definitions kept on the server, launched
// into the preview (with the report's own dialog pages first when it has
// any), added, changed and deleted through the report card; in debug mode
// also written to and read from ".rep" files.

#include "platform/report/Report.h"
#include "reports/uCommonReportFunctions.h"
#include "reports/uReportFunctions.h"

#include <QDialog>
#include <QSet>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QStandardItemModel;
class TQevGrid;

namespace qev::reports {

class ReportsSeams;
class TfPleaseWait;

inline const QString kReportDesignError = QStringLiteral("No se puede leer el diseño del informe.");

// The message the window posts itself to run the query a dialog's script
// asked for once that script's event has returned.
constexpr int WM_RUNSQLTOLAUNCH = 0x0400 + 33;

class TfReports : public QDialog, public ReportFunctionsHost {
    Q_OBJECT
public:
    explicit TfReports(QWidget* owner = nullptr, ReportsSeams* seams = nullptr);
    ~TfReports() override;

    void SetPlates(const QString& plates);
    // Answers the address of a point (latitude, longitude).
    std::function<QString(double, double)> OnReverseGeocode;

    // ReportFunctionsHost
    void SetSQLToLaunch(const QString& sql) override;
    QString SQLToLaunch() const override { return reportSQL_; }
    QString Plates() const override { return plates_; }
    QString ReverseGeocode(double latitude, double longitude) override;
    void ShowPleaseWaitWindow(const QString& message) override;
    void HidePleaseWaitWindow() override;
    TfPleaseWait* pleaseWaitWindow() const { return pleaseWait_; }

    // The window's commands, also reached from its tool bar.
    void RefreshList();
    void AddReport();
    void EditReport();
    // Launches the focused report; false when it stopped before a preview.
    bool LaunchReport();
    void SaveReportsToDisk();
    void LoadReportsFromDisk();
    // Runs the query to run and puts its datasets in place; true when at
    // least one was read.
    bool RunReportQuery();
    // The query the next run sends.
    const QString& sqlToRun() const { return sqlToRun_; }

    TQevGrid* grid() const { return grid_; }
    QStandardItemModel* rows() const { return model_; }
    // Focuses the row of the definition with that id; false when none.
    bool focusReport(const QString& id);
    const ReportDataSets* dataSets() const { return dataSets_.get(); }
    report::Report& frxReport1() { return frxReport1_; }
    report::Report& frxReport2() { return frxReport2_; }

    QAction* acRefresh;
    QAction* acAddReport;
    QAction* acEditReport;
    QAction* acLaunchReport;
    QAction* acClose;
    QAction* acLoadReportsFromDisk = nullptr;
    QAction* acSaveReportsToDisk = nullptr;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void WMRunSQLToLaunch();
    void ClearReportDataSets();
    void prepareReport(report::Report& report);
    bool showReport(report::Report& report);
    bool ensureDataSets();
    QString focusedId() const;
    void updateActions();

    ReportsSeams& seams_;
    TQevGrid* grid_;
    QStandardItemModel* model_;
    report::Report frxReport1_;
    report::Report frxReport2_;
    std::unique_ptr<ReportDataSets> dataSets_;
    TfPleaseWait* pleaseWait_ = nullptr;
    QString reportSQL_;
    QString sqlToRun_;
    QString design_;
    QString title_;
    QString plates_;
    bool refreshed_ = false;
    QSet<QString> shownErrors_;
};

// The main window's "Informes": the reports window for the fleet's plates,
// shown modally and freed.
void ShowReportsWindow(QWidget* owner, const QStringList& plates);

} // namespace qev::reports
