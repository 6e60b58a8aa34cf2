#include "SoapXml.h"

#include <cstring>

namespace WebServiceGPS {

SoapException::SoapException(SoapError error)
    : std::runtime_error(error.message.toStdString()), error_(std::move(error))
{
}

namespace {

const char* localNamePtr(const char* qualifiedName)
{
    const char* local = qualifiedName;
    for (const char* p = qualifiedName; *p; ++p)
        if (*p == ':')
            local = p + 1;
    return local;
}

// Element names are short: an inline loop beats a call of strcmp.
bool sameName(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

} // namespace

std::string_view localName(const char* qualifiedName)
{
    return localNamePtr(qualifiedName);
}

namespace {

[[noreturn]] void throwXml(QString message)
{
    throw SoapException(SoapError{SoapError::Kind::Xml, 0, QString(), std::move(message)});
}

// ---- Writing ----

void setText(pugi::xml_node element, const char* text)
{
    element.append_child(pugi::node_pcdata).set_value(text);
}

void writeValue(pugi::xml_node parent, const char* name, FieldKind kind, const EnumInfo* enumInfo,
                const ClassInfo* classInfo, const ArrayInfo* arrayInfo, const void* value);

void writeArray(pugi::xml_node element, const ArrayInfo& array, const void* items)
{
    const std::size_t n = array.size(items);
    for (std::size_t i = 0; i < n; ++i) {
        const void* item = array.at(const_cast<void*>(items), i);
        // An object item is the object itself, always written (an object field is an optional).
        if (array.itemKind == FieldKind::Object)
            writeFields(element.append_child(array.itemElement), *array.classInfo, item);
        else
            writeValue(element, array.itemElement, array.itemKind, array.enumInfo, nullptr, nullptr, item);
    }
}

// Writes one value as the element name under parent, unless it is an optional
// value that holds nothing.
void writeValue(pugi::xml_node parent, const char* name, FieldKind kind, const EnumInfo* enumInfo,
                const ClassInfo* classInfo, const ArrayInfo* arrayInfo, const void* value)
{
    char buf[40];
    const auto put = [&](const char* text) { setText(parent.append_child(name), text); };
    const auto putEnd = [&](char* end) {
        *end = 0;
        put(buf);
    };
    visitValue(kind, value,
               Overloaded{
                   [&](const QString& s) {
                       if (!s.isEmpty())
                           put(s.toUtf8().constData());
                   },
                   [&](const int& v) { putEnd(xsd::writeInt(buf, v)); },
                   [&](const qint64& v) { putEnd(xsd::writeInt(buf, v)); },
                   [&](const float& v) { putEnd(xsd::writeFloat(buf, v)); },
                   [&](const bool& v) { put(xsd::fromBool(v)); },
                   [&](const std::optional<TXSDateTime>& d) {
                       if (d)
                           put(d->toXml().c_str());
                   },
                   [&](const std::uint8_t& ordinal) {
                       const char* n = enumInfo->nameOf(ordinal);
                       put(n ? n : enumInfo->values[0]);
                   },
                   [&](ObjectValue<const void> o) {
                       if (const void* obj = classInfo->optionalValue(o.optional))
                           writeFields(parent.append_child(name), *classInfo, obj);
                   },
                   [&](ArrayValue<const void> a) {
                       if (arrayInfo->size(a.array) != 0)
                           writeArray(parent.append_child(name), *arrayInfo, a.array);
                   },
               });
}

// ---- Reading ----

bool isNil(pugi::xml_node element)
{
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(localNamePtr(a.name()), "nil") == 0)
            return a.as_bool();
    return false;
}

void readValue(pugi::xml_node element, FieldKind kind, const EnumInfo* enumInfo, const ClassInfo* classInfo,
               const ArrayInfo* arrayInfo, void* value);

void readArray(pugi::xml_node element, const ArrayInfo& array, void* items)
{
    array.clear(items);
    std::size_t n = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        n += c.type() == pugi::node_element;
    array.reserve(items, n);
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        void* item = array.append(items);
        if (isNil(c))
            continue;
        if (array.itemKind == FieldKind::Object)
            readFields(c, *array.classInfo, item);
        else
            readValue(c, array.itemKind, array.enumInfo, nullptr, nullptr, item);
    }
}

[[noreturn]] void badValue(pugi::xml_node element, const char* text)
{
    throwXml(QStringLiteral("Invalid value \"%1\" in element %2")
                 .arg(QString::fromUtf8(text), QString::fromUtf8(element.name())));
}

template <class T>
void readNumber(pugi::xml_node element, std::optional<T> (*parse)(std::string_view), T& value)
{
    const char* text = element.child_value();
    const std::optional<T> v = parse(text);
    if (!v)
        badValue(element, text);
    value = *v;
}

void readValue(pugi::xml_node element, FieldKind kind, const EnumInfo* enumInfo, const ClassInfo* classInfo,
               const ArrayInfo* arrayInfo, void* value)
{
    visitValue(kind, value,
               Overloaded{
                   [&](QString& s) { s = QString::fromUtf8(element.child_value()); },
                   [&](int& v) { readNumber(element, &xsd::toInt, v); },
                   [&](qint64& v) { readNumber(element, &xsd::toInt64, v); },
                   [&](float& v) { readNumber(element, &xsd::toFloat, v); },
                   [&](bool& v) { readNumber(element, &xsd::toBool, v); },
                   [&](std::optional<TXSDateTime>& d) {
                       const char* text = element.child_value();
                       d = TXSDateTime::fromXml(text);
                       if (!d)
                           badValue(element, text);
                   },
                   [&](std::uint8_t& ordinal) {
                       // A value added by a newer server reads as the first value rather
                       // than failing the whole answer.
                       const int v = enumInfo->valueOf(xsd::collapsed(element.child_value()));
                       ordinal = static_cast<std::uint8_t>(v < 0 ? 0 : v);
                   },
                   [&](ObjectValue<void> o) { readFields(element, *classInfo, classInfo->optionalEmplace(o.optional)); },
                   [&](ArrayValue<void> a) { readArray(element, *arrayInfo, a.array); },
               });
}

// ---- XML text ----

void appendEscaped(std::string& out, const char* s, bool attribute)
{
    for (; *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        const char* entity = nullptr;
        switch (c) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '\r': entity = "&#13;"; break;
        // Inside an attribute these would be changed by a reader.
        case '"': entity = attribute ? "&quot;" : nullptr; break;
        case '\n': entity = attribute ? "&#10;" : nullptr; break;
        case '\t': entity = attribute ? "&#9;" : nullptr; break;
        default:
            if (c < 0x20)
                continue;   // not a character of XML 1.0
        }
        if (entity)
            out += entity;
        else
            out += char(c);
    }
}

void appendNode(std::string& out, pugi::xml_node node)
{
    switch (node.type()) {
    case pugi::node_element: {
        out += '<';
        out += node.name();
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            out += ' ';
            out += a.name();
            out += "=\"";
            appendEscaped(out, a.value(), true);
            out += '"';
        }
        if (!node.first_child()) {
            out += "/>";
            return;
        }
        out += '>';
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
            appendNode(out, c);
        out += "</";
        out += node.name();
        out += '>';
        return;
    }
    case pugi::node_pcdata:
    case pugi::node_cdata:
        appendEscaped(out, node.value(), false);
        return;
    case pugi::node_document:
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
            appendNode(out, c);
        return;
    default:
        return;   // declarations, comments and processing instructions are not carried
    }
}

pugi::xml_node childByLocalName(pugi::xml_node parent, std::string_view name)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && localName(c.name()) == name)
            return c;
    return {};
}

pugi::xml_node firstElement(pugi::xml_node parent)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

pugi::xml_node envelopeBody(const pugi::xml_document& doc)
{
    const pugi::xml_node envelope = firstElement(doc);
    if (!envelope || localName(envelope.name()) != "Envelope")
        return {};
    return childByLocalName(envelope, "Body");
}

bool fail(SoapError* error, SoapError::Kind kind, QString message)
{
    if (error)
        *error = SoapError{kind, 0, QString(), std::move(message)};
    return false;
}

} // namespace

void writeFields(pugi::xml_node element, const ClassInfo& info, const void* obj)
{
    for (const FieldInfo& f : info.fields)
        writeValue(element, f.element, f.kind, f.enumInfo, f.classInfo, f.arrayInfo, f.in(obj));
}

void readFields(pugi::xml_node element, const ClassInfo& info, void* obj)
{
    const std::size_t n = info.fields.size();
    if (n == 0)
        return;
    // Answers come in wire order, so the field after the last one found is tried first.
    std::size_t next = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        // Text, comments and the like have no name; only elements fill fields.
        const char* name = localNamePtr(c.name());
        if (!*name)
            continue;
        const FieldInfo* found = nullptr;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = next + k < n ? next + k : next + k - n;
            if (sameName(name, info.fields[i].element)) {
                found = &info.fields[i];
                next = i + 1 < n ? i + 1 : 0;
                break;
            }
        }
        if (!found || isNil(c))
            continue;
        readValue(c, found->kind, found->enumInfo, found->classInfo, found->arrayInfo, found->in(obj));
    }
}

std::string xmlText(pugi::xml_node node)
{
    std::string out;
    appendNode(out, node);
    return out;
}

bool parseXml(pugi::xml_document& doc, std::string_view xml, SoapError* error)
{
    const pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    if (r)
        return true;
    return fail(error, SoapError::Kind::Xml,
                QStringLiteral("XML error at offset %1: %2").arg(r.offset).arg(QString::fromUtf8(r.description())));
}

std::string makeEnvelope(const ClassInfo& info, const void* obj)
{
    pugi::xml_document doc;
    pugi::xml_node envelope = doc.append_child("soap:Envelope");
    envelope.append_attribute("xmlns:soap") = kSoapEnvelopeNamespace;
    envelope.append_attribute("xmlns:xsi") = kXsiNamespace;
    envelope.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
    pugi::xml_node message = envelope.append_child("soap:Body").append_child(info.name);
    message.append_attribute("xmlns") = model().targetNamespace;
    writeFields(message, info, obj);
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    appendNode(out, doc);
    return out;
}

std::string makeFaultEnvelope(const QString& faultCode, const QString& faultString)
{
    pugi::xml_document doc;
    pugi::xml_node envelope = doc.append_child("soap:Envelope");
    envelope.append_attribute("xmlns:soap") = kSoapEnvelopeNamespace;
    pugi::xml_node fault = envelope.append_child("soap:Body").append_child("soap:Fault");
    setText(fault.append_child("faultcode"), faultCode.toUtf8().constData());
    setText(fault.append_child("faultstring"), faultString.toUtf8().constData());
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    appendNode(out, doc);
    return out;
}

bool readEnvelope(std::string_view xml, const ClassInfo& info, void* obj, SoapError* error)
{
    pugi::xml_document doc;
    if (!parseXml(doc, xml, error))
        return false;
    const pugi::xml_node body = envelopeBody(doc);
    if (!body)
        return fail(error, SoapError::Kind::Protocol, QStringLiteral("The answer is not a SOAP envelope"));
    const pugi::xml_node message = firstElement(body);
    if (message && localName(message.name()) == "Fault") {
        if (error) {
            // SOAP 1.1 faultcode/faultstring; SOAP 1.2 Code/Value and Reason/Text.
            QString code = QString::fromUtf8(childByLocalName(message, "faultcode").child_value());
            QString text = QString::fromUtf8(childByLocalName(message, "faultstring").child_value());
            if (code.isEmpty())
                code = QString::fromUtf8(childByLocalName(childByLocalName(message, "Code"), "Value").child_value());
            if (text.isEmpty())
                text = QString::fromUtf8(childByLocalName(childByLocalName(message, "Reason"), "Text").child_value());
            *error = SoapError{SoapError::Kind::Fault, 0, code, text};
        }
        return false;
    }
    if (!message || localName(message.name()) != info.name)
        return fail(error, SoapError::Kind::Protocol,
                    QStringLiteral("Expected the element %1 in the SOAP body, found %2")
                        .arg(QString::fromUtf8(info.name),
                             message ? QString::fromUtf8(message.name()) : QStringLiteral("nothing")));
    try {
        readFields(message, info, obj);
    } catch (const SoapException& e) {
        if (error)
            *error = e.error();
        return false;
    }
    return true;
}

std::string envelopeOperation(std::string_view xml)
{
    pugi::xml_document doc;
    if (!parseXml(doc, xml, nullptr))
        return {};
    const pugi::xml_node message = firstElement(envelopeBody(doc));
    return message ? std::string(localName(message.name())) : std::string();
}

} // namespace WebServiceGPS
