#pragma once
// The operations of the fleet service over the stand-in's Store: each request
// is read with the client's model, served from SQLite and answered with the
// model's writer. Requests reach it already checked (envelope, namespace,
// SOAPAction, element names and order, ticket).

#include "standin/StandinRules.h"
#include "standin/StandinStore.h"

#include <pugixml.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace standin {

inline constexpr int kTicketInvalid = 31; // `ErrTicketInvalid`

// A request the model cannot read: the server answers a SOAP fault.
class ServiceFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A report query refused or stopped: message() is the Spanish text the user
// reads, what() the detail for the log.
class ReportError : public DatabaseError {
public:
    ReportError(std::string message, const std::string& detail)
        : DatabaseError(detail), message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// How long a report query may run unless the server is told otherwise.
inline constexpr std::chrono::seconds kDefaultReportTimeLimit{20};

// What one report query may take. Its memory is SQLite's (its sorts and
// temporary tables are kept there, never on the disk); its answer is counted
// as the XML text that is sent, well under what the client accepts.
struct ReportLimits {
    std::chrono::milliseconds time = kDefaultReportTimeLimit;
    std::int64_t memoryBytes = std::int64_t(256) << 20;
    // One text or blob: the largest the service stores (a fence's media,
    // 16 Mi characters in base64) fits.
    int valueBytes = 32 << 20;
    std::size_t answerBytes = std::size_t(64) << 20;
    // Report queries run at once; one more is refused at once, so that they
    // never hold the threads that serve the other calls.
    int concurrent = 2;
};

class Service {
public:
    explicit Service(Store& store, ReportLimits reportLimits = {});
    ~Service();

    std::string targetNamespace() const;

    // The answer envelope of one request. element is the request's element in
    // the parsed body; session is null for operations without a ticket.
    std::string handle(const OperationRule& op, const pugi::xml_node& element,
                       const SessionInfo* session);

    // Report queries running now.
    int reportsRunning() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The text of a result in the form the reports read: result sets joined by
// "#DATASET#", rows by "#ROW#" (the column names first), values by "#COLUMN#";
// a blob's bytes in hexadecimal, as hex() writes them. Runs only SELECT
// statements of the tables and functions open to the session's privileges,
// on a read-only connection of its own, within limits; throws ReportError
// for anything else, a query past its limits and a text that XML cannot
// carry (a NUL or another control character: hex() reads it).
std::string executeSqlText(Database& db, const std::string& sql, const SessionInfo& session,
                           const ReportLimits& limits = {});

} // namespace standin
