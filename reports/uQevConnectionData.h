#pragma once
// The database connection the suite's main application publishes for the
// others (block "ConnectionData"), and connections made from it. Databases
// are reached through Qt Sql; the driver comes from the connection data, so
// a server database can be named without changing the program.

#include "reports/uQevCommonData.h"

#include <QSqlDatabase>

namespace qev::reports {

class TQevConnectionData : public TQevSavedData {
public:
    static QString staticClassName() { return QStringLiteral("TQevConnectionData"); }
    QString className() const override { return staticClassName(); }
    static QString key() { return QStringLiteral("ConnectionData"); }

    QString ConnectionString; // parameter lines "Name=Value"
    QString ConnectionDriverName, ConnectionName, ConnectionLibraryName, ConnectionVendorLib,
        ConnectionGetDriverFunc;

    void writeProperties(StreamedComponent& c) const override;
    void readProperty(const QString& name, const StreamValue& v) override;
};

// A database connection of its own, registered with Qt Sql for as long as the
// object lives.
class SqlConnection {
public:
    // driverName: a Qt driver ("QSQLITE") or a driver name of the suite's
    // settings ("DevartInterBase", "SQLite", ...), mapped to Qt's.
    SqlConnection(const QString& driverName, const QString& connectionName);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    QSqlDatabase database() const;
    QString connectionName() const { return connectionName_; }
    // Applies parameter lines: Database (or DataBase), HostName, Port,
    // User_Name (or UserName), Password; other lines are kept as options.
    void setParameters(const QStringList& lines);
    QStringList parameters() const { return parameters_; }

    // Opens when not open; raises SavedDataError with the driver's reason.
    void open();

private:
    QString qtName_;
    QString connectionName_;
    QStringList parameters_;
};

// The Qt driver for a driver name of the settings.
QString QtDriverName(const QString& driverName);

// The connection of that name in "dbxconnections.ini" of the program folder
// (driver "DriverName" of its section, default DevartInterBase; the section's
// lines as parameters); without the file, one with no parameters.
std::unique_ptr<SqlConnection> NamedConnection(const QString& programFolder,
                                               const QString& connectionName);

// A connection from the published connection data, else from the section
// connectionName of "dbxconnections.ini" in the program folder. Without
// either, SavedDataError "Error grave: No está ejecutándo la aplicación
// principal" (the caller shows it; the program goes on).
std::unique_ptr<SqlConnection> CreateSharedConnection(TQevAppInstances& shared,
                                                      const QString& programFolder,
                                                      const QString& connectionName);

} // namespace qev::reports
