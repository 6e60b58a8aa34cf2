#include "standin/StandinText.h"

#include "webservice/WebServiceGPS.h"

#include <pugixml.hpp>

#include <cstdio>
#include <sstream>

namespace standin {

namespace {
constexpr const char* kSoapNs = WebServiceGPS::kSoapEnvelopeNamespace;

// Prints raw and without a declaration, so the element can be placed inside the envelope's body.
std::string text(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}
} // namespace

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// The body text goes in as it is, not escaped, so callers pass well-formed XML of one element.
std::string soapEnvelope(std::string_view bodyElementXml) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"";
    out += kSoapNs;
    out += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>";
    out += bodyElementXml;
    out += "</soap:Body></soap:Envelope>";
    return out;
}

std::string soapFault(std::string_view code, std::string_view faultText) {
    return WebServiceGPS::makeFaultEnvelope(
        QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())),
        QString::fromUtf8(faultText.data(), static_cast<qsizetype>(faultText.size())));
}

std::string errorAnswer(const OperationRule& op, std::string_view ns, int code,
                        std::string_view message, std::string_view extra) {
    pugi::xml_document doc;
    auto response = doc.append_child((op.name + "Response").c_str());
    response.append_attribute("xmlns").set_value(std::string(ns).c_str());
    const std::string msg(message), ext(extra);
    if (op.result == ResultKind::ResultError) {
        auto result = response.append_child((op.name + "Result").c_str());
        auto info = result.append_child("ErrorCodeInfo_");
        const auto& names = enumValues("ErrorCode");
        // An ordinal outside the ErrorCode list falls back to its first name: -1, or a code equal
        // to the list's size, is written as names.front().
        const std::string name = code >= 0 && static_cast<size_t>(code) < names.size()
                                     ? names[static_cast<size_t>(code)]
                                     : names.front();
        info.append_child("TypeError").text().set(name.c_str());
        if (!msg.empty())
            info.append_child("MessageError").text().set(msg.c_str());
        if (!ext.empty())
            info.append_child("MessageExtraError").text().set(ext.c_str());
        result.append_child("ErrorsCount").text().set(1);
    } else if (op.result == ResultKind::OperationResult) {
        // In this form the code is written as a plain number with no range check, and Priority is
        // always EPError.
        auto result = response.append_child((op.name + "Result").c_str());
        auto item = result.append_child("Errors").append_child("TErrorCodeInfo");
        item.append_child("Code").text().set(code);
        item.append_child("Priority").text().set("EPError");
        if (!msg.empty())
            item.append_child("UserMessage").text().set(msg.c_str());
        if (!ext.empty())
            item.append_child("ExtraMessage").text().set(ext.c_str());
        item.append_child("LineNumber").text().set(0);
        result.append_child("ServerProcessingTime").text().set(0);
        result.append_child("ErrorsCount").text().set(1);
    }
    // The outputs the rules always write follow the result in every branch, so an operation with
    // no result record still answers them.
    for (const auto& [name, value] : alwaysWrittenOutputs(op.name))
        response.append_child(name.c_str()).text().set(value.c_str());
    return soapEnvelope(text(response));
}

std::string withoutResult(const std::string& envelope) {
    pugi::xml_document doc;
    // Without parse_eol carriage returns are kept as they came; text that does not parse is
    // returned unchanged.
    if (!doc.load_buffer(envelope.data(), envelope.size(), pugi::parse_default & ~pugi::parse_eol))
        return envelope;
    pugi::xml_node body;
    for (auto n = doc.document_element().first_child(); n; n = n.next_sibling()) {
        const std::string_view name = n.name();
        // Body is matched by local name under any prefix, and the last match is kept.
        if (name == "Body" || (name.size() > 5 && name.substr(name.size() - 5) == ":Body"))
            body = n;
    }
    const auto isElement = [](const pugi::xml_node& n) { return n.type() == pugi::node_element; };
    // With no Body, body stays an empty node and find_child finds nothing, so the envelope comes
    // back as it was.
    auto response = body.find_child(isElement);
    if (!response)
        return envelope;
    // Only the first element child goes; the always-written outputs after it stay.
    if (const auto first = response.find_child(isElement))
        response.remove_child(first);
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

} // namespace standin
