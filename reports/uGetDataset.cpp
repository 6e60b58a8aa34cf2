/*
 * Builds a report dataset's packet and shares it with other applications. GetDataset first looks
 * for a published "DATASET." block. If there is none, it picks the registered SELECT or "SELECT *
 * FROM name", opens a connection and tries the disk cache. Failing that, SelectPacket runs the
 * query, and the result is published and cached. A cache file is named after the highest delta-log
 * number of the dataset's entities, and it counts as current only while that number has not grown.
 * Stale files are removed, and new files written, under a lock file beside the dataset's cache
 * folder.
 */
#include "uGetDataset.h"

#include "platform/Windows1252.h"
#include "reports/uClientDataSet.h"
#include "reports/uQevDataEmbedded.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qev::reports {

namespace {

// How long a process waits for another one writing the same dataset's cache.
constexpr int kCacheLockWaitMs = 10000;

// Any type not listed, such as QString or QByteArray, is reported as String.
report::FieldType fieldTypeOf(QMetaType type) {
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return report::FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return report::FieldType::Float;
    case QMetaType::Bool:
        return report::FieldType::Boolean;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return report::FieldType::DateTime;
    default:
        return report::FieldType::String;
    }
}

} // namespace

// The field definitions are built from the record before any row is read. Field lengths the driver
// reports as unknown (negative) are clamped to 0. Each row is appended as values in column order;
// the query is forward-only because the rows are walked once.
QByteArray SelectPacket(SqlConnection& connection, const QString& sql) {
    QSqlQuery q(connection.database());
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw SavedDataError(q.lastError().text());
    ClientDataSet cds;
    std::vector<FieldDef> defs;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        defs.push_back({rec.fieldName(i), fieldTypeOf(rec.field(i).metaType()),
                        qMax(0, rec.field(i).length()), false});
    cds.setFieldDefs(defs);
    cds.createDataSet();
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < rec.count(); ++i)
            row << q.value(i);
        cds.appendRecord(row);
    }
    return cds.packet();
}

namespace {

// Stores the packet under the Windows-1252 block name with class kDataSetClassName, with
// place.ownerWindow as its owner.
void publish(const SharedDataPlace& place, const QString& name, const QByteArray& packet) {
    place.shared->WriteSharedData(place.ownerWindow, ToWindows1252(DataSetBlockName(name)),
                                  kDataSetClassName, packet);
}

// Hidden and system files are included and sorted by name. saveCache leaves a single file, so the
// first entry is normally the only one.
QStringList dataFiles(const QDir& dir) {
    return dir.entryList({QStringLiteral("*.data")}, QDir::Files | QDir::Hidden | QDir::System,
                         QDir::Name);
}

void removeDataFiles(const QDir& dir) {
    for (const QString& f : dataFiles(dir))
        QFile::remove(dir.filePath(f));
}

// Trailing slashes are stripped so the lock lies beside the folder rather than inside it, e.g.
// ".../Cache/Orders/" gives ".../Cache/Orders.lock".
QString lockPath(const QString& folder) {
    QString f = folder;
    while (f.endsWith(QLatin1Char('/')))
        f.chop(1);
    return f + QStringLiteral(".lock");
}

// Step 4: the cached packet when it is as new as the delta log says.
bool readCache(const SharedDataPlace& place, SqlConnection& connection, const QString& name,
               const QString& entities, QByteArray& data) {
    const QString folder = DataSetCacheFolder(place.programFolder, name);
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    const QStringList files = dataFiles(dir);
    if (files.isEmpty())
        return false;
    // A file name that is not a number parses as 0, which is always below a nonzero m, so such a
    // file counts as stale.
    const qint64 n = QFileInfo(files.first()).completeBaseName().toLongLong();
    const qint64 m = LastDeltaLogNumber(connection, entities.isEmpty() ? name : entities);
    // A file is current when its number has reached the latest delta-log number. For example,
    // "120.data" with m 120 is a hit, and with m 125 it is stale. When m is 0 (no delta log),
    // nothing counts as fresh.
    if (m != 0 && n >= m) {
        QFile f(dir.filePath(files.first()));
        if (!f.open(QIODevice::ReadOnly))
            throw SavedDataError(QStringLiteral("No se puede leer el fichero de caché ") +
                                 f.fileName() + QStringLiteral(": ") + f.errorString());
        const QByteArray bytes = f.readAll();
        // An empty file falls through to the database query instead of publishing nothing.
        if (bytes.isEmpty())
            return false;
        publish(place, name, bytes);
        data = bytes;
        return true;
    }
    // Stale files are deleted only if the lock is taken within the wait; otherwise they stay for a
    // later call. Either way this is a miss.
    QLockFile lock(lockPath(folder));
    if (lock.tryLock(kCacheLockWaitMs))
        removeDataFiles(dir);
    return false;
}

// Step 5: the packet saved as the file named after the last delta-log number,
// written whole under the dataset's lock or not at all.
void saveCache(const SharedDataPlace& place, SqlConnection& connection, const QString& name,
               const QString& entities, const QByteArray& data) {
    const QString folder = DataSetCacheFolder(place.programFolder, name);
    if (folder.isEmpty())
        return;
    const qint64 m = LastDeltaLogNumber(connection, entities.isEmpty() ? name : entities);
    // Without a delta-log number there is nothing to name the file after, and readCache could
    // never accept it.
    if (m == 0)
        return;
    if (!QDir().mkpath(folder))
        return;
    QLockFile lock(lockPath(folder));
    if (!lock.tryLock(kCacheLockWaitMs))
        return;
    const QDir dir(folder);
    // Old files go first so that only the newest number is left for readCache to pick up.
    removeDataFiles(dir);
    // QSaveFile writes to a temporary file and renames it only on commit, so a short write leaves
    // no partial cache file behind.
    QSaveFile f(dir.filePath(QString::number(m) + QStringLiteral(".data")));
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size())
        f.commit();
    else
        f.cancelWriting();
}

} // namespace

void TRegisteredDataSet::writeProperties(StreamedComponent& c) const {
    addText(c, QStringLiteral("DataSetName"), DataSetName);
    addText(c, QStringLiteral("SQLStrings"), SQLStrings);
    addText(c, QStringLiteral("RefreshEvents"), RefreshEvents);
}

void TRegisteredDataSet::readProperty(const QString& name, const StreamValue& v) {
    if (name == QLatin1String("DataSetName"))
        DataSetName = v.toString();
    else if (name == QLatin1String("SQLStrings"))
        SQLStrings = v.toString();
    else if (name == QLatin1String("RefreshEvents"))
        RefreshEvents = v.toString();
}

SharedDataPlace SharedDataPlace::standard() {
    SharedDataPlace p;
    p.shared = &GetAppInstances();
    p.programFolder = QCoreApplication::applicationDirPath();
    return p;
}

QString DataSetBlockName(const QString& name) {
    return QStringLiteral("DATASET.") + name;
}

// Rejects empty names, names with path separators, names of dots only such as "." or "..", and
// names with NUL, so the folder stays one level under "Cache". The result ends with a slash.
QString DataSetCacheFolder(const QString& programFolder, const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.count(QLatin1Char('.')) == name.size() || name.contains(QChar(0)))
        return QString();
    return QDir(programFolder).filePath(QStringLiteral("Cache/") + name + QLatin1Char('/'));
}

// One entity compares with "="; comma-separated text becomes an IN list. Each name is upper-cased
// and passed through quotedText.
QString LastDeltaLogSql(const QString& entities) {
    if (!entities.contains(QLatin1Char(','))) {
        return QStringLiteral(
                   "SELECT MAX(ID_DELTA_LOG) FROM DELTA_LOG WHERE ENTITY = (SELECT "
                   "ENTITY_LOG.ID_ENTITY_LOG FROM ENTITY_LOG WHERE ENTITY_LOG.ENTITY = ") +
               quotedText(entities.toUpper()) + QLatin1Char(')');
    }
    QStringList names;
    for (const QString& e : SplitDelimited(entities, QLatin1Char(',')))
        names << quotedText(e.toUpper());
    return QStringLiteral("SELECT MAX(ID_DELTA_LOG) FROM DELTA_LOG  WHERE ENTITY IN (SELECT "
                          "ENTITY_LOG.ID_ENTITY_LOG FROM ENTITY_LOG WHERE ENTITY_LOG.ENTITY IN (") +
           names.join(QLatin1Char(',')) + QStringLiteral("))");
}

qint64 LastDeltaLogNumber(SqlConnection& connection, const QString& entities) {
    QSqlQuery q(connection.database());
    if (!q.exec(LastDeltaLogSql(entities)))
        throw SavedDataError(q.lastError().text());
    if (!q.next() || q.value(0).isNull())
        return 0;
    return q.value(0).toLongLong();
}

// A published block takes precedence: no connection is opened when one is found.
void GetDataset(const SharedDataPlace& place, SqlConnection* connection, const QString& name,
                bool useCache, QByteArray& data) {
    QByteArray className;
    qint64 size = 0;
    WindowHandle owner = 0;
    if (place.shared->ReadSharedData(ToWindows1252(DataSetBlockName(name)), data, className, size,
                                     owner))
        return;
    data.clear();
    // The shared lookup has already been tried; an empty name has no table to query.
    if (name.isEmpty())
        return;
    QString sql = QStringLiteral("SELECT * FROM ") + name;
    QString entities;
    // A registered dataset replaces both the default SELECT and the entity names used for cache
    // freshness.
    if (auto registered = TQevSavedData::Read<TRegisteredDataSet>(
            *place.shared, TRegisteredDataSet::keyFor(name))) {
        sql = registered->SQLStrings;
        entities = registered->RefreshEvents;
    }
    // A connection made here is owned by own and ends with the function; a caller's connection is
    // only opened.
    std::unique_ptr<SqlConnection> own;
    if (!connection) {
        own = CreateSharedConnection(*place.shared, place.programFolder, QString());
        connection = own.get();
    }
    connection->open();
    if (useCache && readCache(place, *connection, name, entities, data))
        return;
    QByteArray packet;
    // Any std::exception from the query is replaced by a message naming the dataset, so the
    // driver's own text does not reach the caller.
    try {
        packet = SelectPacket(*connection, sql);
    } catch (const std::exception&) {
        throw SavedDataError(QStringLiteral("No se han encontrado datos para: \r") + name);
    }
    data = packet;
    // The packet is published before caching, so other applications see it even when saveCache
    // skips or fails.
    publish(place, name, packet);
    if (useCache)
        saveCache(place, *connection, name, entities, packet);
}

} // namespace qev::reports
