#pragma once
// The host's operation-log table GPS_MSG in an SQLite database file: one
// record per collected log entry, found again by its ID.

#include "webservice/WebServiceGPS.h"

#include <QString>
#include <QStringList>

namespace qevlib {

// Writes the entries of the types the host keeps (Op_UpdateRoute and
// Op_NewSendGarminToBase), each updating the record with its ID or adding
// one, in one transaction. Creates the table when the database lacks it; the
// database file itself must exist. Returns the IDs whose records were
// committed, in the entries' order; none when the database or the table
// cannot be opened or the transaction fails (then error says why).
QStringList StoreLogEntries(const QString& databaseFile,
                            const WebServiceGPS::ArrayOfLogOperation& entries,
                            QString* error = nullptr);

// True for the entry types that the table keeps.
bool KeptInLogTable(WebServiceGPS::TypeOperation type);

} // namespace qevlib
