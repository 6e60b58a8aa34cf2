#pragma once
// Texts the stand-in writes by itself: JSON for its web pages and log, and the
// SOAP answers that do not come from an operation's handler (error records of
// any operation, faults), written from its own message rules.

#include "standin/StandinRules.h"

#include <string>
#include <string_view>

namespace standin {

// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);

// The SOAP 1.1 envelope around the XML text of one body element.
std::string soapEnvelope(std::string_view bodyElementXml);

// A SOAP 1.1 fault envelope ("soap:Client" or "soap:Server").
std::string soapFault(std::string_view code, std::string_view text);

// The answer of `op` whose result record reports one error: for a `ResultError`
// the `ErrorCode` of ordinal `code` with `message` and `extra`, for a
// `TOperationResult` one `TErrorCodeInfo` with `Code` = code. An operation
// without a result record answers its empty response element.
std::string errorAnswer(const OperationRule& op, std::string_view ns, int code,
                        std::string_view message, std::string_view extra = {});

// The answer text with the first child of its response element (the result
// record) taken out; the text unchanged when it is not an envelope.
std::string withoutResult(const std::string& envelope);

} // namespace standin
