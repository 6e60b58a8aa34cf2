// The support service of the stand-in: SendLogFile answered as the maker's
// service would, checking that the nine parameters come in their order.

#include "standin/StandinServer.h"

#include <httplib.h>
#include <pugixml.hpp>

#include <cstring>
#include <iterator>
#include <sstream>

namespace standin {

namespace {

// The parameters in the only order CheckSendLogFile accepts: it compares the i-th child of the
// call with the i-th name here, so reordering this list changes which requests pass.
const char* const kSendLogFileParameters[] = {
    "DatabaseId", "DatabaseName",      "RemoteServer", "UserId",  "UserName",
    "ReportType", "Base64FileContent", "UserComment",  "Software"};

// Returns the name after the first colon, or the whole name when it has none: "soap:Body" and
// "Body" both give "Body", so any namespace prefix is accepted.
const char* LocalName(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// The fault code is always soap:Client; pugixml escapes the text, so a message holding < or &
// still gives well-formed XML.
std::string SoapFault(const std::string& text) {
    pugi::xml_document doc;
    auto envelope = doc.append_child("soap:Envelope");
    envelope.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/soap/envelope/";
    auto fault = envelope.append_child("soap:Body").append_child("soap:Fault");
    fault.append_child("faultcode").text() = "soap:Client";
    fault.append_child("faultstring").text() = text.c_str();
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

// Empty when the request is a SendLogFile call with its parameters in order;
// else what is wrong with it.
std::string CheckSendLogFile(const std::string& body) {
    pugi::xml_document doc;
    if (!doc.load_string(body.c_str()))
        return "La petición no es XML.";
    pugi::xml_node call;
    // When the envelope has several Body children the last one wins; the call is its first child,
    // and a Body without children leaves call empty.
    for (pugi::xml_node n : doc.document_element().children())
        if (std::strcmp(LocalName(n.name()), "Body") == 0)
            call = n.first_child();
    if (!call || std::strcmp(LocalName(call.name()), "SendLogFile") != 0)
        return "Operación desconocida.";
    std::size_t i = 0;
    for (pugi::xml_node p : call.children()) {
        // A tenth child, or a name out of place, is refused and named as written, prefix included.
        if (i >= std::size(kSendLogFileParameters) ||
            std::strcmp(LocalName(p.name()), kSendLogFileParameters[i]) != 0)
            return std::string("Elemento inesperado ") + p.name() + ".";
        ++i;
    }
    if (i != std::size(kSendLogFileParameters))
        return "Faltan parámetros.";
    return {};
}

} // namespace

// A configured fault for SendLogFile is answered before the request is checked, and only such a
// fault is recorded in entry.fault; a malformed request answers 500 with its reason and no mark.
void Server::handleSupport(const httplib::Request& req, httplib::Response& res,
                           LoggedRequest& entry) {
    entry.operation = "SendLogFile";
    if (const std::optional<Fault> fault = takeFault(entry.operation)) {
        entry.fault = faultModeName(fault->mode);
        res.status = 500;
        res.set_content(SoapFault(fault->message.empty() ? "Error del servidor" : fault->message),
                        "text/xml; charset=utf-8");
        return;
    }
    if (const std::string wrong = CheckSendLogFile(req.body); !wrong.empty()) {
        res.status = 500;
        res.set_content(SoapFault(wrong), "text/xml; charset=utf-8");
        return;
    }
    res.set_content("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                    "<soap:Body><SendLogFileResponse "
                    "xmlns=\"http://soporte.qevtrak.es/webservices\"/></soap:Body></soap:Envelope>",
                    "text/xml; charset=utf-8");
}

} // namespace standin
