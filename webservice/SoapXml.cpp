#include "webservice/SoapXml.h"

#include "platform/XmlFaultText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

namespace WebServiceGPS {

SoapException::SoapException(SoapError error)
    : std::runtime_error(error.message.toStdString()), error_(std::move(error)) {}

namespace {

const char* localNamePtr(const char* qualifiedName) {
    const char* local = qualifiedName;
    for (const char* p = qualifiedName; *p; ++p)
        if (*p == ':')
            local = p + 1;
    return local;
}

std::string_view localPart(std::string_view qualifiedName) {
    return qualifiedName.substr(qualifiedName.rfind(':') + 1);
}

// Whether a name equals an element name of the model. Names are short: an inline
// loop beats a call of memcmp.
bool sameName(std::string_view name, const char* element) {
    for (const char c : name)
        if (*element++ != c)
            return false;
    return *element == 0;
}

} // namespace

std::string_view localName(const char* qualifiedName) {
    return localNamePtr(qualifiedName);
}

namespace {

[[noreturn]] void throwXml(QString message) {
    throw SoapException(
        SoapError{SoapError::Kind::Xml, 0, QString(), std::move(message), QString()});
}

std::atomic<std::size_t> maxItems{kDefaultMaxAnswerItems};

// A count as Spanish texts write it: "1.500.000".
QString spanishCount(std::size_t n) {
    QString digits = QString::number(qulonglong(n));
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char('.'));
    return digits;
}

// An answer with more array items than the limit: refused however it is read.
class TooManyItems : public SoapException {
public:
    explicit TooManyItems(std::size_t limit)
        : SoapException(SoapError{
              SoapError::Kind::TooManyItems, 0, QString(),
              QStringLiteral("La respuesta del servidor tiene demasiados elementos (más de %1) y "
                             "no se ha leído.")
                  .arg(spanishCount(limit)),
              QString()}) {}
};

// The items an answer may still hold while it is read, and the limit it
// started from; a budget for each reading of an answer on this thread (none
// while a request or a stored object is read).
thread_local std::size_t* itemsLeft = nullptr;
thread_local std::size_t itemsLimit = 0;

class ItemBudget {
public:
    ItemBudget() : left_(maxItems.load()), outerLeft_(itemsLeft), outerLimit_(itemsLimit) {
        itemsLeft = &left_;
        itemsLimit = left_;
    }
    ~ItemBudget() {
        itemsLeft = outerLeft_;
        itemsLimit = outerLimit_;
    }
    ItemBudget(const ItemBudget&) = delete;
    ItemBudget& operator=(const ItemBudget&) = delete;

private:
    std::size_t left_;
    std::size_t* outerLeft_;
    std::size_t outerLimit_;
};

// Counts n more items against the budget of the answer being read.
void takeItems(std::size_t n) {
    if (!itemsLeft)
        return;
    if (n > *itemsLeft)
        throw TooManyItems(itemsLimit);
    *itemsLeft -= n;
}

// ---- Writing ----

void setText(pugi::xml_node element, const char* text) {
    element.append_child(pugi::node_pcdata).set_value(text);
}

void appendEscaped(std::string& out, std::string_view text, bool attribute);
void appendEscaped(std::string& out, const char* s, bool attribute) {
    appendEscaped(out, std::string_view(s), attribute);
}

// The writer's two outputs. Elements appended under a pugixml node:
class TreeOut {
public:
    explicit TreeOut(pugi::xml_node node) : node_(node) {}
    void text(const char* name, const char* text) { setText(node_.append_child(name), text); }
    TreeOut open(const char* name) { return TreeOut(node_.append_child(name)); }
    void close(const char*) {}

private:
    pugi::xml_node node_;
};

// Or the same elements straight as text, as xmlText writes that tree: an
// answer of thousands of objects is written several times sooner without it.
class TextOut {
public:
    // Writes into out, after the start tag just written.
    explicit TextOut(std::string& out) : out_(out), start_(out.size()) {}
    void text(const char* name, const char* text) {
        tag("<", name);
        appendEscaped(out_, text, false);
        tag("</", name);
    }
    TextOut open(const char* name) {
        tag("<", name);
        return TextOut(out_);
    }
    void append(const std::vector<std::string>& texts) {
        std::size_t size = out_.size();
        for (const auto& t : texts)
            size += t.size();
        out_.reserve(size);
        for (const auto& t : texts)
            out_ += t;
    }
    // Ends the element this writes into: "<name/>" when it holds nothing.
    void close(const char* name) {
        if (out_.size() == start_) {
            out_.back() = '/';
            out_ += '>';
        } else {
            tag("</", name);
        }
    }

private:
    void tag(const char* opening, const char* name) {
        out_ += opening;
        out_ += name;
        out_ += '>';
    }
    std::string& out_;
    std::size_t start_;
};

template <class Out>
void writeFieldsTo(Out& out, const ClassInfo& info, const void* obj);

template <class Out>
void writeValue(Out& out, const char* name, FieldKind kind, const EnumInfo* enumInfo,
                const ClassInfo* classInfo, const ArrayInfo* arrayInfo, const void* value);

template <class Out>
void writeItems(Out& out, const ArrayInfo& array, const void* items, std::size_t begin,
                std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        const void* item = array.at(const_cast<void*>(items), i);
        // An object item is the object itself, always written (an object field is an optional).
        if (array.itemKind == FieldKind::Object) {
            Out element = out.open(array.itemElement);
            writeFieldsTo(element, *array.classInfo, item);
            element.close(array.itemElement);
        } else {
            writeValue(out, array.itemElement, array.itemKind, array.enumInfo, nullptr, nullptr,
                       item);
        }
    }
}

// Objects in an array this long are written as text in parts at once, each
// part on a thread of its own (a large fleet's positions, for one).
constexpr std::size_t kPartItems = 1024;

template <class Out>
void writeArray(Out& out, const ArrayInfo& array, const void* items) {
    const std::size_t n = array.size(items);
    if constexpr (std::is_same_v<Out, TextOut>) {
        if (array.itemKind == FieldKind::Object && n >= 2 * kPartItems) {
            const std::size_t parts = std::min<std::size_t>(n / kPartItems, 8);
            std::vector<std::future<std::string>> written;
            for (std::size_t p = 0; p < parts; ++p)
                // Without a thread to be had, a part is written here.
                written.push_back(std::async(std::launch::async | std::launch::deferred, [&, p] {
                    std::string text;
                    TextOut part(text);
                    writeItems(part, array, items, n * p / parts, n * (p + 1) / parts);
                    return text;
                }));
            std::vector<std::string> texts;
            for (auto& part : written)
                texts.push_back(part.get());
            out.append(texts);
            return;
        }
    }
    writeItems(out, array, items, 0, n);
}

// Writes one value as the element name, unless it is an optional value that
// holds nothing.
template <class Out>
void writeValue(Out& out, const char* name, FieldKind kind, const EnumInfo* enumInfo,
                const ClassInfo* classInfo, const ArrayInfo* arrayInfo, const void* value) {
    char buf[40];
    const auto put = [&](const char* text) { out.text(name, text); };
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
                       if (const void* obj = classInfo->optionalValue(o.optional)) {
                           Out element = out.open(name);
                           writeFieldsTo(element, *classInfo, obj);
                           element.close(name);
                       }
                   },
                   [&](ArrayValue<const void> a) {
                       if (arrayInfo->size(a.array) != 0) {
                           Out element = out.open(name);
                           writeArray(element, *arrayInfo, a.array);
                           element.close(name);
                       }
                   },
               });
}

template <class Out>
void writeFieldsTo(Out& out, const ClassInfo& info, const void* obj) {
    for (const FieldInfo& f : info.fields)
        writeValue(out, f.element, f.kind, f.enumInfo, f.classInfo, f.arrayInfo, f.in(obj));
}

// ---- Reading ----

[[noreturn]] void badValue(std::string_view element, std::string_view text) {
    throwXml(QStringLiteral("La respuesta del servidor tiene un valor no válido en el elemento "
                            "%1: \"%2\".")
                 .arg(QString::fromUtf8(element.data(), qsizetype(element.size())),
                      QString::fromUtf8(text.data(), qsizetype(text.size()))));
}

template <class T>
void readNumber(std::string_view element, std::string_view text,
                std::optional<T> (*parse)(std::string_view), T& value) {
    const std::optional<T> v = parse(text);
    if (!v)
        badValue(element, text);
    value = *v;
}

// Reads the text of an element (its first text or CDATA child) as a value of a
// field or item that is neither an object nor an array. element names it in errors.
void readText(std::string_view element, std::string_view text, FieldKind kind,
              const EnumInfo* enumInfo, void* value) {
    visitValue(kind, value,
               Overloaded{
                   [&](QString& s) { s = QString::fromUtf8(text.data(), qsizetype(text.size())); },
                   [&](int& v) { readNumber(element, text, &xsd::toInt, v); },
                   [&](qint64& v) { readNumber(element, text, &xsd::toInt64, v); },
                   [&](float& v) { readNumber(element, text, &xsd::toFloat, v); },
                   [&](bool& v) { readNumber(element, text, &xsd::toBool, v); },
                   [&](std::optional<TXSDateTime>& d) {
                       d = TXSDateTime::fromXml(text);
                       if (!d)
                           badValue(element, text);
                   },
                   [&](std::uint8_t& ordinal) {
                       // A value added by a newer server reads as the first value rather
                       // than failing the whole answer.
                       const int v = enumInfo->valueOf(xsd::collapsed(text));
                       ordinal = static_cast<std::uint8_t>(v < 0 ? 0 : v);
                   },
                   [](ObjectValue<void>) {},
                   [](ArrayValue<void>) {},
               });
}

// The field of an element name, searched from next, the field after the last one
// found: answers come in wire order and unprefixed, so the whole name is first
// compared with that field. Returns the field's index, or n when there is none.
std::size_t findField(const FieldInfo* fields, std::size_t n, std::size_t next,
                      std::string_view qualifiedName) {
    if (n == 0)
        return 0;
    if (sameName(qualifiedName, fields[next].element))
        return next;
    const std::string_view name = localPart(qualifiedName);
    std::size_t i = next;
    for (std::size_t k = 0; k < n; ++k, i = i + 1 < n ? i + 1 : 0)
        if (sameName(name, fields[i].element))
            return i;
    return n;
}

// The value of xsi:nil: like pugixml's as_bool, true when it starts with 1, t, T, y or Y.
bool nilValue(char first) {
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

bool isNil(pugi::xml_node element) {
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(localNamePtr(a.name()), "nil") == 0)
            return nilValue(*a.value());
    return false;
}

void readValue(pugi::xml_node element, FieldKind kind, const EnumInfo* enumInfo,
               const ClassInfo* classInfo, const ArrayInfo* arrayInfo, void* value);

void readArray(pugi::xml_node element, const ArrayInfo& array, void* items) {
    array.clear(items);
    std::size_t n = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        n += c.type() == pugi::node_element;
    takeItems(n);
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

void readValue(pugi::xml_node element, FieldKind kind, const EnumInfo* enumInfo,
               const ClassInfo* classInfo, const ArrayInfo* arrayInfo, void* value) {
    if (kind == FieldKind::Object)
        readFields(element, *classInfo, classInfo->optionalEmplace(value));
    else if (kind == FieldKind::Array)
        readArray(element, *arrayInfo, value);
    else
        readText(element.name(), element.child_value(), kind, enumInfo, value);
}

// ---- XML text ----

// Up to the end of the text or its first NUL, as a C string of it would end.
void appendEscaped(std::string& out, std::string_view text, bool attribute) {
    const char* s = text.data();
    const char* const end = s + text.size();
    for (const char* p = s;; ++p) {
        const unsigned char c = p == end ? 0 : static_cast<unsigned char>(*p);
        // Plain characters go in runs.
        if (c >= 0x20 && c != '&' && c != '<' && c != '>' && (c != '"' || !attribute))
            continue;
        out.append(s, p);
        if (c == 0)
            return;
        s = p + 1;
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += "&#13;";
            break;
        // Inside an attribute these would be changed by a reader.
        case '"':
            out += "&quot;";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        default:
            break; // not a character of XML 1.0
        }
    }
}

// Whether QString::fromUtf8 followed by toUtf8 gives the bytes back: UTF-8
// without an overlong form, a surrogate or a code point above U+10FFFF, not
// starting with a byte-order mark (which that conversion drops).
bool keptThroughQString(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    if (text.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return false;
    while (p != end) {
        // ASCII eight bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - p <= n || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= n; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += n + 1;
    }
    return true;
}

void appendNode(std::string& out, pugi::xml_node node) {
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
        // A document parsed with parse_embed_pcdata holds an element's first text as its value.
        const char* text = node.value();
        if (!node.first_child() && !*text) {
            out += "/>";
            return;
        }
        out += '>';
        appendEscaped(out, text, false);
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
        return; // declarations, comments and processing instructions are not carried
    }
}

pugi::xml_node childByLocalName(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && localName(c.name()) == name)
            return c;
    return {};
}

pugi::xml_node firstElement(pugi::xml_node parent) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

pugi::xml_node envelopeBody(const pugi::xml_document& doc) {
    const pugi::xml_node envelope = firstElement(doc);
    if (!envelope || localName(envelope.name()) != "Envelope")
        return {};
    return childByLocalName(envelope, "Body");
}

bool fail(SoapError* error, SoapError::Kind kind, QString message) {
    if (error)
        *error = SoapError{kind, 0, QString(), std::move(message), QString()};
    return false;
}

// ---- Reading an answer straight from its text ----
//
// readEnvelope reads an answer in one pass over its text, without building a
// tree, when the answer is UTF-8 XML made of elements, attributes, texts, CDATA
// sections and comments, and every value in it can be read. On anything else
// (another encoding, a document type, processing instructions, an entity other
// than the predefined ones and character references, a fault, a value that is
// not of its type, XML that is not well-formed) it gives up and the answer is
// read through pugixml's tree, whose result and messages stand. What it does
// not give up on it reads as readFields reads the tree: an element's value is
// its first text or CDATA child, with line ends and references resolved as
// pugixml resolves them, and white space alone is no text.

struct GiveUp {};

[[noreturn]] void giveUp() {
    throw GiveUp{};
}

// Character classes of the text reader, one table lookup per byte.
enum : std::uint8_t {
    kSpace = 1,     // XML white space
    kNameStart = 2, // may start a name: as pugixml, any byte of a multi-byte character too
    kName = 4,      // may continue a name
    kTextStop = 8,  // ends plain text: '<'; a reference or carriage return to resolve; NUL
};

constexpr std::array<std::uint8_t, 256> kCharClasses = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool start =
            c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        const bool name = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
        t[c] = std::uint8_t((start ? kNameStart : 0) | (name ? kName : 0) |
                            (c == ' ' || c == '\t' || c == '\n' || c == '\r' ? kSpace : 0) |
                            (c == '<' || c == '&' || c == '\r' || c == 0 ? kTextStop : 0));
    }
    return t;
}();

bool is(char c, std::uint8_t charClass) {
    return kCharClasses[static_cast<unsigned char>(c)] & charClass;
}

bool isXmlSpace(char c) {
    return is(c, kSpace);
}

bool isNameStart(char c) {
    return is(c, kNameStart);
}

// The n bytes at p (at most eight, zero-padded) as one integer read from memory,
// like nameHead; reads eight bytes, so p + 8 must not pass the end of the text.
std::uint64_t loadHead(const char* p, std::size_t n) {
    std::uint64_t head;
    std::memcpy(&head, p, 8);
    if (n >= 8)
        return head;
    const std::uint64_t low = (std::uint64_t(1) << (8 * n)) - 1;
    return head &
           (std::endian::native == std::endian::little ? low : ~(~std::uint64_t(0) >> (8 * n)));
}

// Whether the n bytes at a equal those at b, both before end. Names are short:
// they are compared eight bytes at a time, reading on up to end.
bool sameBytes(const char* a, const char* b, std::size_t n, const char* end) {
    for (; n >= 8; n -= 8, a += 8, b += 8)
        if (loadHead(a, 8) != loadHead(b, 8))
            return false;
    if (n == 0)
        return true;
    if (end - a < 8 || end - b < 8)
        return std::memcmp(a, b, n) == 0;
    return loadHead(a, n) == loadHead(b, n);
}

// The first byte from p on that ends plain text (kTextStop), or end. Texts are
// searched eight bytes at a time: a byte equal to c is a zero byte of v ^ c, and
// the lowest byte flagged by the zero-byte test is exact.
const char* findTextStop(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        const auto zeroBytes = [](std::uint64_t v) { return (v - kOnes) & ~v & (kOnes * 0x80); };
        for (; end - p >= 8; p += 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            const std::uint64_t stops = zeroBytes(v ^ (kOnes * '<')) |
                                        zeroBytes(v ^ (kOnes * '&')) |
                                        zeroBytes(v ^ (kOnes * '\r')) | zeroBytes(v);
            if (stops)
                return p + std::countr_zero(stops) / 8;
        }
    }
    while (p != end && !is(*p, kTextStop))
        ++p;
    return p;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The character of a reference, given its text between "&" and ";" ("#13",
// "#xD"); 0 for one that this reader leaves to pugixml.
char32_t characterReference(std::string_view reference) {
    if (reference.empty() || reference[0] != '#')
        return 0;
    std::string_view digits = reference.substr(1);
    const bool hex = !digits.empty() && digits[0] == 'x';
    digits.remove_prefix(hex);
    if (digits.empty() || digits.size() > 6)
        return 0;
    char32_t c = 0;
    for (const char d : digits) {
        int v;
        if (d >= '0' && d <= '9')
            v = d - '0';
        else if (hex && d >= 'a' && d <= 'f')
            v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')
            v = d - 'A' + 10;
        else
            return 0;
        c = c * (hex ? 16 : 10) + char32_t(v);
    }
    return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0 : c;
}

class AnswerReader {
public:
    explicit AnswerReader(std::string_view xml) : p_(xml.data()), end_(xml.data() + xml.size()) {
        open_.reserve(16);
    }

    // Reads the message element of the envelope, which must be named after info,
    // into obj; throws GiveUp.
    void readEnvelope(const ClassInfo& info, void* obj);

private:
    enum class Kind : std::uint8_t { Start, End, Text };
    struct Token {
        Kind kind = Kind::Text;
        bool empty = false;    // Start: <x/>, which has no end tag
        bool nil = false;      // Start: xsi:nil is true
        bool cdata = false;    // Text: a CDATA section
        bool plain = true;     // Text: nothing to resolve (no reference, no carriage return)
        bool expected = false; // Start: named as the field that next() was told to expect
        std::string_view name; // Start
        std::string_view text; // Text: as written
    };

    bool startsWith(std::string_view s) const {
        return std::size_t(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
    }
    // Moves past the next occurrence of s; returns where it starts.
    const char* skipPast(std::string_view s) {
        const std::string_view rest(p_, std::size_t(end_ - p_));
        const std::size_t at = rest.find(s);
        if (at == std::string_view::npos || std::memchr(p_, 0, at))
            giveUp();
        p_ += at + s.size();
        return p_ - s.size();
    }
    // Moves past a comment that starts at p_. Its end is searched only after
    // the opener, so "<!-->" and "<!--->" open a comment and do not close one.
    void skipComment() {
        p_ += 4;
        skipPast("-->");
    }
    bool skipSpace() {
        const char* begin = p_;
        while (p_ != end_ && isXmlSpace(*p_))
            ++p_;
        return p_ != begin;
    }
    void expect(char c) {
        if (p_ == end_ || *p_ != c)
            giveUp();
        ++p_;
    }
    std::string_view name() {
        const char* begin = p_;
        if (p_ == end_ || !isNameStart(*p_))
            giveUp();
        while (++p_ != end_ && is(*p_, kName)) {
        }
        return {begin, std::size_t(p_ - begin)};
    }

    void prolog();
    void epilog();
    Token next(const FieldInfo* expected = nullptr);
    Token startTag(const FieldInfo* expected);
    void skip(const Token& start);
    std::string_view resolve(const Token& text);
    std::string_view elementText(const Token& start);
    bool atElementOf(const char* p, const FieldInfo& field) const;
    void readFields(const ClassInfo& info, void* obj);
    void readArray(const Token& start, const ArrayInfo& array, void* items);

    const char* p_;
    const char* end_;
    std::vector<std::string_view> open_; // the elements started and not yet ended
    std::string scratch_;                // a text with references or line ends resolved
};

void AnswerReader::prolog() {
    if (startsWith("\xEF\xBB\xBF"))
        p_ += 3;
    if (startsWith("<?xml") && p_ + 5 != end_ && isXmlSpace(p_[5])) {
        const char* begin = p_;
        const std::string_view declaration(begin, std::size_t(skipPast("?>") - begin));
        // pugixml would convert any other encoding first.
        const std::size_t at = declaration.find("encoding");
        if (at != std::string_view::npos) {
            std::string_view value = declaration.substr(at + 8);
            while (!value.empty() &&
                   (isXmlSpace(value[0]) || value[0] == '=' || value[0] == '"' || value[0] == '\''))
                value.remove_prefix(1);
            if (value.size() < 6 || (value[0] | 0x20) != 'u' || (value[1] | 0x20) != 't' ||
                (value[2] | 0x20) != 'f' || value[3] != '-' || value[4] != '8' ||
                (value[5] != '"' && value[5] != '\''))
                giveUp();
        }
    }
    for (;;) {
        skipSpace();
        if (startsWith("<!--")) {
            skipComment();
            continue;
        }
        if (p_ + 1 < end_ && *p_ == '<' && isNameStart(p_[1]))
            return;
        giveUp();
    }
}

void AnswerReader::epilog() {
    for (;;) {
        skipSpace();
        if (p_ == end_)
            return;
        if (!startsWith("<!--"))
            giveUp();
        skipComment();
    }
}

// Whether the text at p is the element name of field, and not the start of a
// longer name: compared by the name's length and first eight bytes (nameHead)
// before anything else.
bool AnswerReader::atElementOf(const char* p, const FieldInfo& field) const {
    const std::size_t n = field.elementLength;
    return std::size_t(end_ - p) > std::max<std::size_t>(n, 8) &&
           loadHead(p, n) == field.elementHead &&
           (n <= 8 || std::memcmp(p + 8, field.element + 8, n - 8) == 0) && !is(p[n], kName);
}

// Reads a start tag; one named as the expected field needs no search of its name's end.
AnswerReader::Token AnswerReader::startTag(const FieldInfo* expected) {
    ++p_; // '<'
    Token t;
    t.kind = Kind::Start;
    std::string_view tag;
    if (expected && atElementOf(p_, *expected)) {
        tag = {p_, expected->elementLength};
        p_ += tag.size();
        t.expected = true;
    } else {
        tag = name();
    }
    t.name = tag;
    bool nilSeen = false;
    for (;;) {
        const bool space = skipSpace();
        if (p_ == end_)
            giveUp();
        if (*p_ == '>') {
            ++p_;
            break;
        }
        if (*p_ == '/') {
            ++p_;
            expect('>');
            t.empty = true;
            break;
        }
        if (!space)
            giveUp();
        const std::string_view attribute = name();
        skipSpace();
        expect('=');
        skipSpace();
        if (p_ == end_ || (*p_ != '"' && *p_ != '\''))
            giveUp();
        const char quote = *p_++;
        const char* value = p_;
        while (p_ != end_ && *p_ != quote) {
            if (*p_ == '<' || *p_ == '&' || *p_ == 0)
                giveUp();
            ++p_;
        }
        expect(quote);
        // The first nil attribute decides, whatever its prefix.
        if (!nilSeen && localPart(attribute) == "nil") {
            nilSeen = true;
            t.nil = value != p_ - 1 && nilValue(*value);
        }
    }
    if (!t.empty)
        open_.push_back(tag);
    return t;
}

AnswerReader::Token AnswerReader::next(const FieldInfo* expected) {
    for (;;) {
        if (p_ == end_)
            giveUp(); // an element is still open
        if (*p_ != '<') {
            Token t;
            const char* begin = p_;
            while (p_ != end_ && isXmlSpace(*p_))
                ++p_;
            if (p_ == end_ || *p_ == '<')
                continue; // white space alone is no text
            // The text keeps its leading white space, carriage returns included.
            p_ = begin;
            for (;;) {
                p_ = findTextStop(p_, end_);
                if (p_ == end_ || *p_ == '<')
                    break;
                if (*p_ == 0)
                    giveUp(); // pugixml ends the document there
                t.plain = false;
                ++p_;
            }
            t.text = {begin, std::size_t(p_ - begin)};
            return t;
        }
        if (p_ + 1 == end_)
            giveUp();
        if (p_[1] == '/') {
            // The end tag must name the element it ends, and nothing longer.
            p_ += 2;
            if (open_.empty())
                giveUp();
            const std::string_view open = open_.back();
            if (std::size_t(end_ - p_) <= open.size() ||
                !sameBytes(p_, open.data(), open.size(), end_) || is(p_[open.size()], kName))
                giveUp();
            p_ += open.size();
            skipSpace();
            expect('>');
            open_.pop_back();
            Token t;
            t.kind = Kind::End;
            return t;
        }
        if (p_[1] != '!')
            return startTag(expected); // processing instructions give up there too
        if (startsWith("<!--")) {
            skipComment();
            continue;
        }
        if (!startsWith("<![CDATA["))
            giveUp();
        p_ += 9;
        const char* begin = p_;
        Token t;
        t.cdata = true;
        t.text = {begin, std::size_t(skipPast("]]>") - begin)};
        t.plain = t.text.find('\r') == std::string_view::npos;
        return t;
    }
}

void AnswerReader::skip(const Token& start) {
    if (start.empty)
        return;
    const std::size_t depth = open_.size();
    for (;;)
        if (next().kind == Kind::End && open_.size() < depth)
            return;
}

std::string_view AnswerReader::resolve(const Token& text) {
    if (text.plain)
        return text.text;
    scratch_.clear();
    const char* s = text.text.data();
    const char* const e = s + text.text.size();
    while (s != e) {
        const char c = *s++;
        if (c == '\r') {
            // Line ends as XML reads them: CR LF and a lone CR are one LF.
            scratch_ += '\n';
            if (s != e && *s == '\n')
                ++s;
        } else if (c != '&' || text.cdata) {
            scratch_ += c;
        } else {
            const char* semicolon = std::find(s, e, ';');
            if (semicolon == e)
                giveUp();
            const std::string_view reference(s, std::size_t(semicolon - s));
            s = semicolon + 1;
            if (reference == "lt")
                scratch_ += '<';
            else if (reference == "gt")
                scratch_ += '>';
            else if (reference == "amp")
                scratch_ += '&';
            else if (reference == "apos")
                scratch_ += '\'';
            else if (reference == "quot")
                scratch_ += '"';
            else if (const char32_t code = characterReference(reference))
                appendUtf8(scratch_, code);
            else
                giveUp();
        }
    }
    return scratch_;
}

// Reads an element's content up to its end tag; returns its first text.
std::string_view AnswerReader::elementText(const Token& start) {
    if (start.empty)
        return {};
    std::string_view text;
    bool found = false;
    for (;;) {
        const Token t = next();
        if (t.kind == Kind::End)
            return text;
        if (t.kind == Kind::Start)
            skip(t);
        else if (!found) {
            found = true;
            text = resolve(t);
        }
    }
}

// Reads the children of the element just started into the fields of obj, up to its end tag.
void AnswerReader::readFields(const ClassInfo& info, void* obj) {
    const FieldInfo* const fields = info.fields.data();
    const std::size_t n = info.fields.size();
    std::size_t next = 0;
    for (;;) {
        // Answers come in wire order: the field after the last one found is expected.
        const Token t = this->next(n != 0 ? &fields[next] : nullptr);
        if (t.kind == Kind::End)
            return;
        if (t.kind == Kind::Text)
            continue;
        const std::size_t i = t.expected ? next : findField(fields, n, next, t.name);
        if (i == n || t.nil) {
            skip(t);
            if (i != n)
                next = i + 1 < n ? i + 1 : 0;
            continue;
        }
        next = i + 1 < n ? i + 1 : 0;
        const FieldInfo& f = fields[i];
        void* value = f.in(obj);
        if (f.kind == FieldKind::Object) {
            void* child = f.classInfo->optionalEmplace(value);
            if (!t.empty)
                readFields(*f.classInfo, child);
        } else if (f.kind == FieldKind::Array) {
            readArray(t, *f.arrayInfo, value);
        } else {
            readText(t.name, elementText(t), f.kind, f.enumInfo, value);
        }
    }
}

void AnswerReader::readArray(const Token& start, const ArrayInfo& array, void* items) {
    array.clear(items);
    if (start.empty)
        return;
    for (;;) {
        const Token t = next();
        if (t.kind == Kind::End)
            return;
        if (t.kind == Kind::Text)
            continue;
        takeItems(1);
        void* item = array.append(items);
        if (t.nil)
            skip(t);
        else if (array.itemKind != FieldKind::Object)
            readText(t.name, elementText(t), array.itemKind, array.enumInfo, item);
        else if (!t.empty)
            readFields(*array.classInfo, item);
    }
}

void AnswerReader::readEnvelope(const ClassInfo& info, void* obj) {
    prolog();
    const Token envelope = next();
    if (envelope.empty || localPart(envelope.name) != "Envelope")
        giveUp();
    Token body;
    do {
        body = next();
        if (body.kind == Kind::End)
            giveUp();
        if (body.kind == Kind::Start && localPart(body.name) != "Body")
            skip(body);
    } while (body.kind != Kind::Start || localPart(body.name) != "Body");
    Token message;
    do {
        if (body.empty || (message = next()).kind == Kind::End)
            giveUp();
    } while (message.kind != Kind::Start);
    if (localPart(message.name) != info.name)
        giveUp();
    if (!message.empty)
        readFields(info, obj);
    while (!open_.empty())
        next();
    epilog();
}

} // namespace

void writeFields(pugi::xml_node element, const ClassInfo& info, const void* obj) {
    TreeOut out(element);
    writeFieldsTo(out, info, obj);
}

void readFields(pugi::xml_node element, const ClassInfo& info, void* obj) {
    const FieldInfo* const fields = info.fields.data();
    const std::size_t n = info.fields.size();
    if (n == 0)
        return;
    std::size_t next = 0;
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        // Text, comments and the like have no name; only elements fill fields.
        const std::string_view name = c.name();
        if (name.empty())
            continue;
        const std::size_t i = findField(fields, n, next, name);
        if (i == n)
            continue;
        next = i + 1 < n ? i + 1 : 0;
        if (isNil(c))
            continue;
        const FieldInfo& f = fields[i];
        readValue(c, f.kind, f.enumInfo, f.classInfo, f.arrayInfo, f.in(obj));
    }
}

std::string xmlText(pugi::xml_node node) {
    std::string out;
    appendNode(out, node);
    return out;
}

void appendTextElement(std::string& out, std::string_view name, std::string_view utf8) {
    const auto element = [&](std::string_view text) {
        out += '<';
        out += name;
        out += '>';
        appendEscaped(out, text, false);
        out += "</";
        out += name;
        out += '>';
    };
    if (keptThroughQString(utf8)) {
        if (!utf8.empty())
            element(utf8);
        return;
    }
    const QByteArray text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toUtf8();
    if (!text.isEmpty())
        element(std::string_view(text.constData()));
}

namespace {

bool parseXmlWith(pugi::xml_document& doc, std::string_view xml, unsigned flags, SoapError* error) {
    const pugi::xml_parse_result r =
        doc.load_buffer(xml.data(), xml.size(), flags, pugi::encoding_auto);
    if (r)
        return true;
    return fail(error, SoapError::Kind::Xml,
                QStringLiteral("La respuesta del servidor no es un XML válido: %1.")
                    .arg(XmlParseFailureText(r)));
}

} // namespace

QString XmlParseFailureText(const pugi::xml_parse_result& result) {
    if (result)
        return {};
    return QStringLiteral("%1 (posición %2)")
        .arg(xmlFaultText(result.status))
        .arg(qlonglong(result.offset));
}

bool parseXml(pugi::xml_document& doc, std::string_view xml, SoapError* error) {
    return parseXmlWith(doc, xml, pugi::parse_default, error);
}

std::string makeEnvelope(const ClassInfo& info, const void* obj) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"";
    out += kSoapEnvelopeNamespace;
    out += "\" xmlns:xsi=\"";
    out += kXsiNamespace;
    out += "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><";
    out += info.name;
    out += " xmlns=\"";
    appendEscaped(out, model().targetNamespace, true);
    out += "\">";
    TextOut message(out);
    writeFieldsTo(message, info, obj);
    message.close(info.name);
    out += "</soap:Body></soap:Envelope>";
    return out;
}

std::string makeFaultEnvelope(const QString& faultCode, const QString& faultString) {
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

namespace {
bool readTree(std::string_view xml, const ClassInfo& info, void* obj, SoapError* error,
              bool& tooMany);
} // namespace

bool readEnvelope(std::string_view xml, const ClassInfo& info, void* obj, SoapError* error) {
    // Should the text reader give up, the tree reads the object as it was.
    const std::unique_ptr<void, void (*)(void*)> before(info.create(), info.destroy);
    info.copy(before.get(), obj);
    try {
        if (readEnvelopeFromText(xml, info, obj))
            return true;
    } catch (const TooManyItems& e) {
        info.copy(obj, before.get());
        if (error)
            *error = e.error();
        return false;
    }
    info.copy(obj, before.get());
    bool tooMany = false;
    if (readTree(xml, info, obj, error, tooMany))
        return true;
    if (tooMany)
        info.copy(obj, before.get());
    return false;
}

bool readEnvelopeFromText(std::string_view xml, const ClassInfo& info, void* obj) {
    const ItemBudget budget;
    try {
        AnswerReader(xml).readEnvelope(info, obj);
        return true;
    } catch (const GiveUp&) {
    } catch (const TooManyItems&) {
        throw;
    } catch (const SoapException&) {
        // A value that cannot be read: the tree reports it, unless the text is not XML at all.
    }
    return false;
}

bool readEnvelopeTree(std::string_view xml, const ClassInfo& info, void* obj, SoapError* error) {
    bool tooMany = false;
    return readTree(xml, info, obj, error, tooMany);
}

namespace {

// readEnvelopeTree; tooMany tells a refusal for the answer's items.
bool readTree(std::string_view xml, const ClassInfo& info, void* obj, SoapError* error,
              bool& tooMany) {
    pugi::xml_document doc;
    if (!parseXmlWith(doc, xml, kEnvelopeParseFlags, error))
        return false;
    const pugi::xml_node body = envelopeBody(doc);
    if (!body)
        return fail(error, SoapError::Kind::Protocol,
                    QStringLiteral("La respuesta del servidor no es un mensaje SOAP."));
    const pugi::xml_node message = firstElement(body);
    if (message && localName(message.name()) == "Fault") {
        if (error) {
            // SOAP 1.1 faultcode/faultstring; SOAP 1.2 Code/Value and Reason/Text.
            QString code = QString::fromUtf8(childByLocalName(message, "faultcode").child_value());
            QString text =
                QString::fromUtf8(childByLocalName(message, "faultstring").child_value());
            if (code.isEmpty())
                code = QString::fromUtf8(
                    childByLocalName(childByLocalName(message, "Code"), "Value").child_value());
            if (text.isEmpty())
                text = QString::fromUtf8(
                    childByLocalName(childByLocalName(message, "Reason"), "Text").child_value());
            *error = SoapError{SoapError::Kind::Fault, 0, code, text, QString()};
        }
        return false;
    }
    if (!message)
        return fail(error, SoapError::Kind::Protocol,
                    QStringLiteral("La respuesta del servidor no contiene el elemento %1.")
                        .arg(QString::fromUtf8(info.name)));
    if (localName(message.name()) != info.name)
        return fail(error, SoapError::Kind::Protocol,
                    QStringLiteral("La respuesta del servidor no es la esperada: se esperaba el "
                                   "elemento %1 y ha llegado %2.")
                        .arg(QString::fromUtf8(info.name), QString::fromUtf8(message.name())));
    try {
        const ItemBudget budget;
        readFields(message, info, obj);
    } catch (const SoapException& e) {
        tooMany = dynamic_cast<const TooManyItems*>(&e) != nullptr;
        if (error)
            *error = e.error();
        return false;
    }
    return true;
}

} // namespace

void setMaxAnswerItems(std::size_t items) {
    maxItems = items;
}

std::size_t maxAnswerItems() {
    return maxItems.load();
}

std::string envelopeOperation(std::string_view xml) {
    pugi::xml_document doc;
    if (!parseXml(doc, xml, nullptr))
        return {};
    const pugi::xml_node message = firstElement(envelopeBody(doc));
    return message ? std::string(localName(message.name())) : std::string();
}

} // namespace WebServiceGPS
