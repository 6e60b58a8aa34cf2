#pragma once
// The report's client-dataset components: tables fed by a dataset the suite
// published (DataSetName), by a client dataset of a form of this program
// (FormName, CDSName) or by another application (through TInterAppProvider);
// a query on a database; an in-memory table defined in the design; and a
// dataset bound to a form's client dataset in place. Registering them puts
// them in the report engine's classes with their script methods.

#include "reports/uClientDataSet.h"
#include "reports/uGetDataset.h"

#include <QObject>
#include <functional>

namespace qev::report {
class Report;
class ReportObject;
} // namespace qev::report

namespace qev::reports {

// A client dataset a form or data module of this program holds: a child
// object of the form named as the dataset.
class ClientDataSetObject : public QObject {
    Q_OBJECT
public:
    explicit ClientDataSetObject(const QString& name, QObject* form);
    ClientDataSet data;
};

// Where the components look for forms, data and databases. The standard one
// uses the application's windows, the process's shared data and the
// program's folder; tests give their own.
class CdsEnvironment {
public:
    virtual ~CdsEnvironment() = default;
    virtual SharedDataPlace place() = 0;
    virtual QObject* activeForm() = 0;
    virtual QObject* mainForm() = 0;
    virtual QList<QObject*> forms() = 0; // the screen's forms, in screen order
    virtual QList<QObject*> dataModules() = 0;
    virtual QObject* ownerForm(const report::Report& report) = 0; // null: not owned by a form
    // The connection of a query's Database (empty: the default one).
    virtual std::unique_ptr<SqlConnection> queryConnection(const QString& database) = 0;
    // Whether the report is being designed (no data is fetched then).
    virtual bool designing() { return false; }
};

// The environment in use; the standard one unless a test set another.
CdsEnvironment& CdsEnvironmentInUse();
void SetCdsEnvironment(CdsEnvironment* environment); // null: the standard one
// The form that owns a report (for "OwnerForm"), until set again.
void SetReportOwnerForm(const report::Report* report, QObject* form);

// The class name a form is known by: its C++ class without namespaces.
QString FormClassName(const QObject* form);
// The form's client dataset of that name (any case), or null.
ClientDataSet* FormClientDataSet(QObject* form, const QString& name);

// The client dataset a component of a report gives while the report runs;
// null for other objects or before the run.
ClientDataSet* ComponentDataSet(report::ReportObject& component);

// Registers the four components and the script's TLocateOptions (again: no
// change); unregistering removes the components.
void RegisterCdsComponents();
void UnregisterCdsComponents();

} // namespace qev::reports
