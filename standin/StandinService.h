#pragma once
// The operations of the fleet service over the stand-in's Store: each request
// is read with the client's model, served from SQLite and answered with the
// model's writer. Requests reach it already checked (envelope, namespace,
// SOAPAction, element names and order, ticket).

#include "standin/StandinRules.h"
#include "standin/StandinStore.h"

#include <pugixml.hpp>

#include <chrono>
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

// A report query stopped at its time limit.
class ReportTimeLimit : public std::runtime_error {
public:
    explicit ReportTimeLimit(std::chrono::milliseconds limit)
        : std::runtime_error("report query stopped after " + std::to_string(limit.count()) + " ms"),
          limit_(limit) {}
    std::chrono::milliseconds limit() const { return limit_; }

private:
    std::chrono::milliseconds limit_;
};

// How long a report query may run unless the server is told otherwise.
inline constexpr std::chrono::seconds kDefaultReportTimeLimit{20};

class Service {
public:
    explicit Service(Store& store,
                     std::chrono::milliseconds reportTimeLimit = kDefaultReportTimeLimit);
    ~Service();

    std::string targetNamespace() const;

    // The answer envelope of one request. element is the request's element in
    // the parsed body; session is null for operations without a ticket.
    std::string handle(const OperationRule& op, const pugi::xml_node& element,
                       const SessionInfo* session);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The text of a result in the form the reports read: result sets joined by
// "#DATASET#", rows by "#ROW#" (the column names first), values by "#COLUMN#".
// Runs only SELECT statements, on a read-only connection of its own; throws
// DatabaseError for any other statement and ReportTimeLimit when the query
// runs longer than timeLimit.
std::string executeSqlText(Database& db, const std::string& sql,
                           std::chrono::milliseconds timeLimit = kDefaultReportTimeLimit);

} // namespace standin
