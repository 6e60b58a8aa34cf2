/*
 * Stores the host's kept log entries in the GPS_MSG table of an SQLite file as an upsert. Each
 * kept entry first runs an UPDATE by ID and, when that changed no row, an INSERT; both statements
 * are prepared once and rebound for each entry by BindEntry. All writes run in one BEGIN IMMEDIATE
 * transaction, and the IDs are returned only when COMMIT succeeds. The database and statement
 * handles live in unique_ptrs with custom deleters, so every early return closes them.
 */
#include "library/uGpsMsgTable.h"

#include "webservice/uTimeZoneRule.h"

#include <QDateTime>
#include <memory>
#include <sqlite3.h>

namespace WS = WebServiceGPS;

namespace qevlib {

namespace {

// The field types are the host's; these are what a new table gets.
const char kCreateTable[] = "CREATE TABLE IF NOT EXISTS GPS_MSG ("
                            "ID TEXT PRIMARY KEY, TIPO_OPERACION INTEGER, ID_RUTA TEXT, "
                            "MATRICULA TEXT, DESTINO INTEGER, MENSAJE_TIPO INTEGER, "
                            "MENSAJE_FECHA TEXT, MENSAJE_HORA TEXT, MENSAJE_TEXTO TEXT)";
// The parameters are numbered as in kInsert (?1 is the ID), so one BindEntry serves both
// statements.
const char kUpdate[] = "UPDATE GPS_MSG SET TIPO_OPERACION = ?2, ID_RUTA = ?3, MATRICULA = ?4, "
                       "DESTINO = ?5, MENSAJE_TIPO = ?6, MENSAJE_FECHA = ?7, MENSAJE_HORA = ?8, "
                       "MENSAJE_TEXTO = ?9 WHERE ID = ?1";
const char kInsert[] = "INSERT INTO GPS_MSG (ID, TIPO_OPERACION, ID_RUTA, MATRICULA, DESTINO, "
                       "MENSAJE_TIPO, MENSAJE_FECHA, MENSAJE_HORA, MENSAJE_TEXTO) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// On failure sqlite3_prepare_v2 leaves st NULL, and finalizing NULL is a no-op; the caller checks
// for the nullptr result.
Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    return Statement(st);
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed when this returns.
void BindText(sqlite3_stmt* st, int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Binds the record's values to ?1..?9 of either statement.
void BindEntry(sqlite3_stmt* st, const WS::LogOperation& entry) {
    // Reset lets the statement run again. Clearing the bindings sets all of them to NULL, so dates
    // bound for an earlier entry are not carried into ?7 and ?8 for one without a date.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    BindText(st, 1, entry.Id);
    sqlite3_bind_int(st, 2, int(entry.typeOperation_));
    BindText(st, 3, entry.IdRoute);
    BindText(st, 4, entry.Plate);
    sqlite3_bind_int(st, 5, entry.Destination);
    sqlite3_bind_int(st, 6, int(entry.menuAction_));
    if (entry.dateMessageGarminToBase) {
        // The message's local date, and its local hour and minute.
        const double local = qev::UTCToLocalDateTime(entry.dateMessageGarminToBase->toDayCount());
        const QDateTime when = WS::TXSDateTime::fromDayCount(local).toQDateTime();
        BindText(st, 7, when.date().toString(Qt::ISODate));
        // Seconds are dropped: a local 14:07:45 is stored as "14:07:00", and the date as
        // yyyy-MM-dd.
        BindText(st, 8, QTime(when.time().hour(), when.time().minute()).toString(Qt::ISODate));
    } // otherwise both stay NULL
    BindText(st, 9, entry.bodyMessageGarminToBase);
}

QString LastError(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

} // namespace

bool KeptInLogTable(WS::TypeOperation type) {
    return type == WS::TypeOperation::Op_UpdateRoute ||
           type == WS::TypeOperation::Op_NewSendGarminToBase;
}

QStringList StoreLogEntries(const QString& databaseFile, const WS::ArrayOfLogOperation& entries,
                            QString* error) {
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QStringList();
    };
    // An empty name would make SQLite open a private temporary database, so the write would go
    // nowhere.
    if (databaseFile.isEmpty())
        return fail(QStringLiteral("no database file is set"));
    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE, a missing file fails here instead of being created empty.
    const int opened = sqlite3_open_v2(databaseFile.toUtf8().constData(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is owned even on failure, because SQLite usually returns one that still needs
    // closing; raw is NULL only when memory ran out.
    Database db(raw);
    if (opened != SQLITE_OK)
        return fail(raw ? LastError(raw) : QStringLiteral("out of memory"));
    // Waits up to 5000 ms for locks held by the host's own connections.
    sqlite3_busy_timeout(db.get(), 5000);
    if (!Exec(db.get(), kCreateTable))
        return fail(LastError(db.get()));
    Statement update = Prepare(db.get(), kUpdate);
    Statement insert = Prepare(db.get(), kInsert);
    if (!update || !insert)
        return fail(LastError(db.get()));
    // IMMEDIATE takes the write lock now, so a lock conflict fails here and not partway through
    // the entries.
    if (!Exec(db.get(), "BEGIN IMMEDIATE"))
        return fail(LastError(db.get()));

    QStringList stored;
    for (const WS::LogOperation& entry : entries) {
        if (!KeptInLogTable(entry.typeOperation_))
            continue;
        BindEntry(update.get(), entry);
        // A failed step skips only this entry: its ID is not returned, and the other entries still
        // go into the transaction.
        if (sqlite3_step(update.get()) != SQLITE_DONE)
            continue;
        // No row changed means no record has this ID yet, so it is inserted.
        if (sqlite3_changes(db.get()) == 0) {
            BindEntry(insert.get(), entry);
            if (sqlite3_step(insert.get()) != SQLITE_DONE)
                continue;
        }
        stored << entry.Id;
    }
    // Both statements are finalized before COMMIT, so none of this connection's statements stays
    // open when the transaction ends.
    update.reset();
    insert.reset();
    // When COMMIT fails, the rollback drops every write, and no ID is reported as stored.
    if (!Exec(db.get(), "COMMIT")) {
        const QString why = LastError(db.get());
        Exec(db.get(), "ROLLBACK");
        return fail(why);
    }
    return stored;
}

} // namespace qevlib
