#pragma once
// The XML of the fleet web service (SOAP 1.1, document/literal, UTF-8): fields of
// any model object written under or read from a pugixml element, the envelopes
// of requests, responses and faults, and the errors of a call. Serves the client
// (WebServiceGPSSoap), the stand-in service of the tests and the XML text of
// data objects.
//
// Writing: fields in wire order, unprefixed (so they take the namespace of the
// element they are written under); a text, date, object or array field only when
// it holds a value; numbers, booleans and enumerations always, enumerations by
// value name.
// Reading: each child element fills the field whose element name equals its local
// name (any prefix, any order); unknown elements are ignored; an element with
// xsi:nil="true" leaves its field as it was; an enumeration name that the model
// does not know reads as the enumeration's first value. A text that is not a
// value of its field's type fails the read (SoapException of kind Xml). The
// same rules hold whether an answer is read through a pugixml tree (readFields,
// readEnvelopeTree) or straight from its text (readEnvelope).

#include "webservice/SoapModel.h"

#include <QString>
#include <pugixml.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace WebServiceGPS {

struct SoapError {
    enum class Kind : std::uint8_t {
        None,
        Transport, // no HTTP answer (connection, time-out): message from the transport
        Http,      // an HTTP status other than 200 without a SOAP fault
        Fault,     // a SOAP fault: faultCode and message (the faultstring)
        Xml,       // the answer is not well-formed XML or a value cannot be read
        Protocol,  // well-formed XML but not the expected envelope or element
        // More array items than maxAnswerItems(): refused unread, message in
        // Spanish. Asking again brings the same answer, so a caller may keep
        // what it showed before rather than treat it as an empty answer.
        TooManyItems,
        // More bytes than the transport's cap: refused unread, message in
        // Spanish; like TooManyItems, asking again brings the same answer.
        TooLarge,
    };
    Kind kind = Kind::None;
    int httpStatus = 0;
    QString faultCode;
    QString message;
    QString detail; // Transport: the HTTP client's own account, for the debug mode
};

// An answer refused for its size (items or bytes): the server would send it
// again, so a caller may keep what it showed before.
inline bool RefusedForSize(const SoapError& error) {
    return error.kind == SoapError::Kind::TooManyItems || error.kind == SoapError::Kind::TooLarge;
}

class SoapException : public std::runtime_error {
public:
    explicit SoapException(SoapError error);
    const SoapError& error() const { return error_; }

private:
    SoapError error_;
};

inline constexpr char kSoapEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

// Type-erased forms; obj points to an object of the class described by info.
void writeFields(pugi::xml_node element, const ClassInfo& info, const void* obj);
void readFields(pugi::xml_node element, const ClassInfo& info, void* obj); // throws SoapException

template <class T>
void writeFields(pugi::xml_node element, const T& obj) {
    writeFields(element, classInfo<T>(), &obj);
}

template <class T>
void readFields(pugi::xml_node element, T& obj) {
    readFields(element, classInfo<T>(), &obj);
}

// The XML text of a node and everything under it, without a declaration. Unlike
// pugixml's own output it keeps carriage returns ("&#13;"), which a reader would
// otherwise turn into line feeds; characters that XML 1.0 cannot carry (controls
// other than tab, line feed and carriage return) are left out.
std::string xmlText(pugi::xml_node node);

// Appends the element that the writer writes for a text field named name
// holding QString::fromUtf8(utf8): nothing when that text is empty, else the
// text escaped up to its first NUL. For writers of large answers that skip the
// model objects and must still write the same bytes.
void appendTextElement(std::string& out, std::string_view name, std::string_view utf8);

// Why a text is not well-formed XML, in Spanish, with the byte where the
// reader stopped: "una etiqueta de cierre está mal formada (posición 12)".
QString XmlParseFailureText(const pugi::xml_parse_result& result);

// Parses UTF-8 (or any encoding with a declaration or byte-order mark) text;
// on failure returns false and fills error (kind Xml).
bool parseXml(pugi::xml_document& doc, std::string_view xml, SoapError* error);

// The pugixml flags readEnvelopeTree parses with: a text that is an element's first
// child is stored as the element's own value (child_value() and xmlText() read
// both forms), and attribute values keep their white space, since the reader
// only asks whether xsi:nil is true. Escapes, line ends and CDATA are read as
// by parseXml.
inline constexpr unsigned kEnvelopeParseFlags =
    (pugi::parse_default | pugi::parse_embed_pcdata) & ~pugi::parse_wconv_attribute;

// The local part of an element or attribute name ("soap:Body" -> "Body").
std::string_view localName(const char* qualifiedName);

// The most array items an answer may hold, all its arrays counted together: a
// larger answer is refused (kind TooManyItems, with a Spanish message) before it
// takes the memory of its objects. Two fleets of 50,000 vehicles with three
// engine readings each, or 1,000,000 GPS reads, fit; the bytes an answer may
// take are bounded by the HTTP transport. The limit holds for the whole
// process; setMaxAnswerItems changes it (the tests lower it).
inline constexpr std::size_t kDefaultMaxAnswerItems = 1'500'000;
void setMaxAnswerItems(std::size_t items);
std::size_t maxAnswerItems();

// Envelopes: the message element is named after the class (a request after its
// operation, a response after the operation followed by Response) and carries the
// target namespace as its default namespace.
std::string makeEnvelope(const ClassInfo& info, const void* obj);
std::string makeFaultEnvelope(const QString& faultCode, const QString& faultString);

// Reads the message element of an envelope into obj. False, with error filled
// and obj as it was, when the text is not XML, holds a SOAP fault (kind Fault,
// with the fault's code and string), its body does not hold the expected
// element, a value cannot be read or it holds more items than the limit.
bool readEnvelope(std::string_view xml, const ClassInfo& info, void* obj, SoapError* error);

// The same reading through pugixml's tree (parsed with kEnvelopeParseFlags).
// readEnvelope reads the usual answer straight from its text, without a tree,
// and falls back to this for anything unusual; both give the same result.
bool readEnvelopeTree(std::string_view xml, const ClassInfo& info, void* obj, SoapError* error);

// readEnvelope's reading straight from the text: true when the answer was read
// into obj; false, with obj perhaps half-filled, for a text that it leaves to
// readEnvelopeTree (another encoding, a document type, processing instructions,
// an entity other than XML's own, a fault, a value that cannot be read, XML
// that is not well-formed). Throws SoapException for an answer with more items
// than maxAnswerItems(), which the tree would refuse too.
bool readEnvelopeFromText(std::string_view xml, const ClassInfo& info, void* obj);

// The local name of the body's first element ("AddRegister"), or empty when the
// text is not a SOAP envelope.
std::string envelopeOperation(std::string_view xml);

template <class Request>
std::string makeRequestEnvelope(const Request& request) {
    return makeEnvelope(classInfo<Request>(), &request);
}

template <class Response>
std::string makeResponseEnvelope(const Response& response) {
    return makeEnvelope(classInfo<Response>(), &response);
}

template <class Response>
bool readResponseEnvelope(std::string_view xml, Response& response, SoapError* error) {
    return readEnvelope(xml, classInfo<Response>(), &response, error);
}

template <class Request>
bool readRequestEnvelope(std::string_view xml, Request& request, SoapError* error) {
    return readEnvelope(xml, classInfo<Request>(), &request, error);
}

} // namespace WebServiceGPS
