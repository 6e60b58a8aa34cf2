#pragma once
// The stand-in's own description of the fleet service's messages: for every
// operation the request's and the answer's child elements in wire order, and
// for every data class its elements. It is written apart from the client's
// model on purpose, so that a fault shared by the client's writer and reader
// (a misspelt element, two fields swapped) is still refused by the stand-in.
//
// One description serves both variants of the client: where the companion
// library's messages differ (fewer fields, `Events` in a fence alert) the
// union of both is listed and the fields that only one variant writes are
// optional here.

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin {

enum class ResultKind { None, ResultError, OperationResult };

struct OperationRule {
    std::string name;
    ResultKind result = ResultKind::ResultError;
    bool hasTicket = true;
    std::string ticketElement; // "Ticket_" or "Ticket"; empty without ticket
};

// The 66 operations in port-type order.
const std::vector<OperationRule>& operationRules();
const OperationRule* findOperation(std::string_view name);

// The child element names of an operation's request and of its answer, in
// wire order.
std::vector<std::string> requestElementNames(std::string_view op);
std::vector<std::string> responseElementNames(std::string_view op);

// The child element names of a data class, in wire order (empty when unknown).
std::vector<std::string> classElementNames(std::string_view dataClass);

// Checks an element against the request of `op` (which = "request") or its
// answer (which = "response"): element names, their namespace, their order,
// the elements that are always written, and the text of numbers, booleans,
// enumerations and dates, down through nested objects and arrays. Returns an
// empty text when the element conforms, else what is wrong and where.
std::string checkRequest(const pugi::xml_node& element, std::string_view op, std::string_view ns);
std::string checkResponse(const pugi::xml_node& element, std::string_view op, std::string_view ns);

// The outputs of an operation's answer that are written always (numbers,
// booleans, enumerations), each with the text of its default value; an answer
// that reports an error still carries them.
std::vector<std::pair<std::string, std::string>> alwaysWrittenOutputs(std::string_view op);

// Names of an element as the rules read them: its local name (prefix dropped),
// the namespace its prefix or the default is bound to, and its first child of
// a local name (null when none).
std::string localName(const pugi::xml_node& element);
std::string namespaceOf(const pugi::xml_node& element);
pugi::xml_node childNamed(const pugi::xml_node& parent, std::string_view name);

// The value names of an enumeration, in ordinal order (empty when unknown).
const std::vector<std::string>& enumValues(std::string_view enumeration);

} // namespace standin
