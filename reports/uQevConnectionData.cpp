/*
 * Streams the published connection data as six named text properties, maps the suite's driver
 * names to Qt Sql drivers, and wraps a Qt Sql connection registered under a name unique to the
 * process, which the destructor removes. CreateSharedConnection tries the "ConnectionData" block
 * first, then a section of dbxconnections.ini through NamedConnection, and otherwise throws.
 * Either way, "Name=Value" lines reach setParameters, which writes the recognised ones into the
 * QSqlDatabase. Nothing is opened until open() is called.
 */
#include "uQevConnectionData.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <optional>

namespace qev::reports {

namespace {

// The static atomic counter gives each call the next number ("qev-shared-0", "qev-shared-1", ...).
// Two SqlConnection objects with the same suite connection name therefore never share one Qt
// registration.
QString uniqueConnectionName() {
    static QAtomicInt counter;
    return QStringLiteral("qev-shared-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Key and value lines of one section of an ini file (section names without
// regard to case); nullopt when the file cannot be read.
std::optional<QStringList> iniSection(const QString& path, const QString& section, bool* found) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QStringList lines;
    bool inside = false;
    *found = false;
    // The whole file is read as local 8-bit text and split on '\n'. A trailing '\r' is removed by
    // the trim below.
    const QStringList all = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
    for (QString line : all) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // inside is recomputed at every header, so the next header ends the section. A section
            // named twice contributes the lines of both copies. found stays true once any header
            // matched.
            inside =
                line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            *found = *found || inside;
        } else if (inside && line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char(';')))
            lines << line;
    }
    return lines;
}

// Lines from iniSection always hold '='. The first line whose key matches, ignoring case, wins.
// The result is empty text when no key matches.
QString valueOf(const QStringList& lines, const QString& key) {
    for (const QString& l : lines) {
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        if (l.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return l.mid(eq + 1).trimmed();
    }
    return QString();
}

} // namespace

void TQevConnectionData::writeProperties(StreamedComponent& c) const {
    addText(c, QStringLiteral("ConnectionString"), ConnectionString);
    addText(c, QStringLiteral("ConnectionDriverName"), ConnectionDriverName);
    addText(c, QStringLiteral("ConnectionName"), ConnectionName);
    addText(c, QStringLiteral("ConnectionLibraryName"), ConnectionLibraryName);
    addText(c, QStringLiteral("ConnectionVendorLib"), ConnectionVendorLib);
    addText(c, QStringLiteral("ConnectionGetDriverFunc"), ConnectionGetDriverFunc);
}

// Names are compared with case. Any property name not in this list is ignored.
void TQevConnectionData::readProperty(const QString& name, const StreamValue& v) {
    QString* field = name == QLatin1String("ConnectionString")          ? &ConnectionString
                     : name == QLatin1String("ConnectionDriverName")    ? &ConnectionDriverName
                     : name == QLatin1String("ConnectionName")          ? &ConnectionName
                     : name == QLatin1String("ConnectionLibraryName")   ? &ConnectionLibraryName
                     : name == QLatin1String("ConnectionVendorLib")     ? &ConnectionVendorLib
                     : name == QLatin1String("ConnectionGetDriverFunc") ? &ConnectionGetDriverFunc
                                                                        : nullptr;
    if (field)
        *field = v.toString();
}

// A name Qt already knows passes through unchanged. Otherwise substrings are tested in this order,
// for example "DevartInterBase" gives "QIBASE". An unrecognised name is returned trimmed, as it
// is.
QString QtDriverName(const QString& driverName) {
    const QString d = driverName.trimmed();
    if (QSqlDatabase::drivers().contains(d))
        return d;
    const QString u = d.toUpper();
    if (u.contains(QLatin1String("SQLITE")))
        return QStringLiteral("QSQLITE");
    if (u.contains(QLatin1String("INTERBASE")) || u.contains(QLatin1String("FIREBIRD")))
        return QStringLiteral("QIBASE");
    if (u.contains(QLatin1String("MYSQL")))
        return QStringLiteral("QMYSQL");
    if (u.contains(QLatin1String("POSTGRE")) || u == QLatin1String("PGSQL"))
        return QStringLiteral("QPSQL");
    if (u.contains(QLatin1String("ODBC")) || u.contains(QLatin1String("MSSQL")))
        return QStringLiteral("QODBC");
    return d;
}

SqlConnection::SqlConnection(const QString& driverName, const QString& connectionName)
    : qtName_(uniqueConnectionName()), connectionName_(connectionName) {
    // Only registers the driver under qtName_. Parameters are applied later and nothing is opened
    // here.
    QSqlDatabase::addDatabase(QtDriverName(driverName), qtName_);
}

// The inner scope destroys the local QSqlDatabase handle before removeDatabase runs. Qt warns when
// a connection is removed while a handle to it still exists.
SqlConnection::~SqlConnection() {
    {
        QSqlDatabase db = QSqlDatabase::database(qtName_, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(qtName_);
}

// Passing false keeps this lookup from opening the connection.
QSqlDatabase SqlConnection::database() const {
    return QSqlDatabase::database(qtName_, false);
}

// All lines are kept in parameters_, including unrecognised ones. Keys are upper-cased, so
// "DataBase" and "Database" both match. For example, "HostName = db1" sets the host name to "db1".
// Lines without '=' are skipped, and a non-numeric Port becomes 0.
void SqlConnection::setParameters(const QStringList& lines) {
    parameters_ = lines;
    QSqlDatabase db = database();
    for (const QString& l : lines) {
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = l.left(eq).trimmed().toUpper();
        const QString value = l.mid(eq + 1).trimmed();
        if (key == QLatin1String("DATABASE"))
            db.setDatabaseName(value);
        else if (key == QLatin1String("HOSTNAME"))
            db.setHostName(value);
        else if (key == QLatin1String("PORT"))
            db.setPort(value.toInt());
        else if (key == QLatin1String("USER_NAME") || key == QLatin1String("USERNAME"))
            db.setUserName(value);
        else if (key == QLatin1String("PASSWORD"))
            db.setPassword(value);
    }
}

// Does nothing when already open. On failure the driver's error text is appended to the message.
void SqlConnection::open() {
    QSqlDatabase db = database();
    if (db.isOpen())
        return;
    if (!db.open())
        throw SavedDataError(QStringLiteral("No se pudo conectar con la base de datos: ") +
                             db.lastError().text());
}

// When the file cannot be read, the connection uses the DevartInterBase driver (QIBASE) and gets
// no parameters. When the file reads but the section is absent, the section is an empty list: the
// default driver is used and no parameters are set.
std::unique_ptr<SqlConnection> NamedConnection(const QString& programFolder,
                                               const QString& connectionName) {
    bool found = false;
    const auto section = iniSection(
        QDir(programFolder).filePath(QStringLiteral("dbxconnections.ini")), connectionName, &found);
    if (!section) // without the file the connection has no parameters of its own
        return std::make_unique<SqlConnection>(QStringLiteral("DevartInterBase"), connectionName);
    QString driver = valueOf(*section, QStringLiteral("DriverName"));
    if (driver.isEmpty())
        driver = QStringLiteral("DevartInterBase");
    auto c = std::make_unique<SqlConnection>(driver, connectionName);
    c->setParameters(*section);
    return c;
}

// The published block is preferred even when connectionName is given, and its own ConnectionName
// is used. Read throws SavedDataError when the key holds a block of another class.
// ConnectionString is split into lines with empty ones dropped.
std::unique_ptr<SqlConnection> CreateSharedConnection(TQevAppInstances& shared,
                                                      const QString& programFolder,
                                                      const QString& connectionName) {
    if (auto data = TQevSavedData::Read<TQevConnectionData>(shared, TQevConnectionData::key())) {
        auto c = std::make_unique<SqlConnection>(data->ConnectionDriverName, data->ConnectionName);
        c->setParameters(data->ConnectionString.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
        return c;
    }
    if (!connectionName.isEmpty())
        return NamedConnection(programFolder, connectionName);
    throw SavedDataError(QStringLiteral("Error grave: No está ejecutándo la aplicación principal"));
}

} // namespace qev::reports
