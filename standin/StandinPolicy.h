#pragma once
// What the stand-in allows, written once: the privilege each operation needs
// and the error code it answers with, the longest text each field may hold,
// and the range of coordinates. The service applies these to every request
// before its handler runs; standin/README.md lists them for readers.

#include "webservice/WebServiceGPS.h"

#include <optional>
#include <string>
#include <string_view>

namespace standin {

struct OperationPolicy {
    std::string_view operation;
    // The privilege a ticket's user must hold; UPNone: any valid ticket (or
    // none, for the operations that carry no ticket).
    WebServiceGPS::UserPrivilege privilege;
    // The code of the operation's own refusals that have no closer code
    // (a text over its limit).
    WebServiceGPS::ErrorCode error;
};

// The policy of an operation, or null for a name the table lacks (the
// service refuses such an operation).
const OperationPolicy* policyOf(std::string_view operation);

// A text of a request longer than its field allows.
struct LongText {
    std::string field; // "User.Name_", "UnRegisterPlate.PLATE"
    qsizetype length;  // in UTF-16 units, as the client's texts count
    qsizetype limit;
    std::optional<WebServiceGPS::ErrorCode> error; // the field's own code, if any
};

// The first text of a request (read into the model's object of class `info`)
// that is longer than its field's limit; nullopt when every text fits.
std::optional<LongText> findLongText(const WebServiceGPS::ClassInfo& info, const void* request);

// The largest HTTP body a request to the operation may have: 64 KiB for an
// operation without a ticket (anyone may send it) and for an unknown one,
// else room for its
// longest text written in the worst case (four bytes a UTF-16 unit), at
// least 4 MiB (batches of reads, lists), at most 64 MiB.
std::size_t requestBodyLimit(std::string_view operation, bool ticket);

// The longest text of a field (class and member name) that has no limit of its own.
inline constexpr qsizetype kDefaultTextLimit = 1024;

// What a report query (ExecuteSQL) may read of a table: the privilege that
// the operations reading the table need (UPNone: any valid ticket), and a
// column it reads as NULL. Null for a table that no report reads.
struct ReportTableRule {
    std::string_view table;
    WebServiceGPS::UserPrivilege privilege;
    std::string_view hiddenColumn;
};
const ReportTableRule* reportTableRule(std::string_view table);

// Whether a report query may call the SQL function (any case): SQLite's
// functions of texts, numbers, dates, JSON, aggregates and windows, but
// nothing that reaches the library's internals, the process or its files.
bool reportFunctionAllowed(std::string_view name);

// Degrees a place or a read may take.
bool validCoordinates(double latitude, double longitude);

} // namespace standin
