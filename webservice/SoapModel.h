#pragma once
// Reflection over the web-service model: one table entry for each class,
// enumeration, array and operation, generated from WebServiceGPS.xml together with
// the types themselves (WebServiceGPS.h). The XML reader and writer, the XML text
// of data objects, the script engine and the tests walk these tables instead of
// knowing each type.
//
// Objects are reached through type-erased pointers: FieldInfo::member gives the
// address of a field inside an object of the class, and the kind tells its C++ type:
//   Text      QString
//   Int       int
//   Int64     qint64
//   Float     float
//   Bool      bool
//   DateTime  std::optional<TXSDateTime>
//   Enum      the enumeration (one byte, read and written as std::uint8_t)
//   Object    std::optional<T> of the field's class; ClassInfo's optional* helpers
//   Array     std::vector<item>; ArrayInfo's helpers
// Every table is constant and may be read from any thread.

#include "webservice/SoapTypes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <QString>

namespace WebServiceGPS {

enum class FieldKind : std::uint8_t {
    Text,
    Int,
    Int64,
    Float,
    Bool,
    DateTime,
    Enum,
    Object,
    Array
};

struct EnumInfo {
    const char* name;
    const char* xmlNamespace;            // the namespace the type is registered in
    std::span<const char* const> values; // value names by ordinal, as written on the wire

    // The ordinal of a value name (exact, case included), or -1.
    int valueOf(std::string_view valueName) const;
    // The name of an ordinal, or nullptr when out of range.
    const char* nameOf(int ordinal) const;
};

struct ClassInfo;

struct ArrayInfo {
    const char* name;   // "ArrayOfString"
    FieldKind itemKind; // Text, Enum or Object
    const char*
        itemElement; // element name of each item: "string", the enumeration's or class's name
    const EnumInfo* enumInfo;   // for Enum items
    const ClassInfo* classInfo; // for Object items
    std::size_t (*size)(const void* array);
    void* (*at)(void* array, std::size_t index);
    void* (*append)(void* array); // appends a default item and returns it
    void (*clear)(void* array);
    void (*reserve)(void* array, std::size_t count);
};

// The first eight bytes of a name of n bytes (fewer, zero-padded), as one
// integer read from memory: the XML reader compares element names by these and
// the length before it compares any further bytes.
constexpr std::uint64_t nameHead(const char* name, std::size_t n) {
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < n && i < 8; ++i) {
        const std::uint64_t byte = static_cast<unsigned char>(name[i]);
        head |= byte << (std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i));
    }
    return head;
}

struct FieldInfo {
    const char* name;    // the member's name ("Name_")
    const char* element; // its element on the wire ("Name")
    FieldKind kind;
    bool optional;            // written only when it holds a value (text, dateTime, object, array)
    const EnumInfo* enumInfo; // Enum fields
    const ClassInfo* classInfo;    // Object fields
    const ArrayInfo* arrayInfo;    // Array fields
    void* (*member)(void* object); // the field inside an object of the class
    // Worked out from element, for the XML reader.
    std::size_t elementLength = std::char_traits<char>::length(element);
    std::uint64_t elementHead = nameHead(element, elementLength);

    const void* in(const void* object) const { return member(const_cast<void*>(object)); }
    void* in(void* object) const { return member(object); }
};

enum class ClassRole : std::uint8_t { Data, Request, Response };

struct ClassInfo {
    const char* name; // the XML type name, equal to the C++ name
    ClassRole role;
    std::span<const FieldInfo> fields; // in wire order

    void* (*create)(); // new default object (free with destroy)
    void (*destroy)(void* object);
    void (*copy)(void* target, const void* source); // deep copy
    bool (*equal)(const void* a, const void* b);

    // An Object field of this class's type is a std::optional of it.
    const void* (*optionalValue)(const void* optional); // the object, or nullptr
    void* (*optionalEmplace)(void* optional);           // a new default object, held and returned
    void (*optionalReset)(void* optional);

    const FieldInfo* field(std::string_view memberName) const;
    const FieldInfo* fieldByElement(std::string_view element) const;
};

struct OperationInfo {
    const char* name;
    const char* soapAction; // target namespace followed by the name, without quotes
    int index;              // position in the port type
    const ClassInfo* request;
    const ClassInfo* response;
};

struct ModelInfo {
    const char* variant; // "program" or "library"
    const char* port;    // "WebServiceGPSSoap"
    const char* interfaceId;
    const char* targetNamespace;
    const char* makerNamespace;
    const char* servicePath;
    const char* defaultAddress;                    // "http://" + host + servicePath
    std::span<const ClassInfo* const> dataClasses; // in declaration order
    std::span<const ClassInfo* const>
        messageClasses; // request, response of each operation in port order
    std::span<const EnumInfo* const> enums;
    std::span<const ArrayInfo* const> arrays;
    std::span<const OperationInfo> operations; // in port order

    const ClassInfo* findClass(std::string_view name) const;
    const EnumInfo* findEnum(std::string_view name) const;
    const ArrayInfo* findArray(std::string_view name) const;
    const OperationInfo* findOperation(std::string_view name) const;
};

// The model of the variant this library was generated for (WebServiceGPS.cpp).
const ModelInfo& model();

// The SOAPAction of an operation: the target namespace followed by its name,
// without quotes (the HTTP header carries it in double quotes).
std::string soapAction(std::string_view operation);

// Typed access to the tables; specialised for every class and enumeration of
// the model in WebServiceGPS.h.
template <class T>
const ClassInfo& classInfo();
template <class E>
const EnumInfo& enumInfo();

// For each request class: its response class and operation.
template <class Request>
struct OperationTraits;

template <class E>
const char* enumName(E value) {
    return enumInfo<E>().nameOf(static_cast<int>(value));
}

// The value of a name, or nullopt for an unknown name.
template <class E>
std::optional<E> enumFromName(std::string_view name) {
    const int v = enumInfo<E>().valueOf(name);
    if (v < 0)
        return std::nullopt;
    return static_cast<E>(v);
}

// The value of a field or array item, by kind, as its C++ type. visitValue calls f
// with QString&, int&, qint64&, float&, bool&, std::optional<TXSDateTime>&,
// std::uint8_t& (an enumeration's ordinal), ObjectValue (a std::optional of the
// field's class, reached through its ClassInfo) or ArrayValue (a std::vector,
// reached through its ArrayInfo); const when value is.
template <class V>
struct ObjectValue {
    V* optional;
};
template <class V>
struct ArrayValue {
    V* array;
};

template <class V, class T>
using LikeVoid = std::conditional_t<std::is_const_v<V>, const T, T>;

template <class V, class F>
decltype(auto) visitValue(FieldKind kind, V* value, F&& f) {
    static_assert(std::is_void_v<V>, "visitValue takes a type-erased pointer");
    switch (kind) {
    case FieldKind::Text:
        return f(*static_cast<LikeVoid<V, QString>*>(value));
    case FieldKind::Int:
        return f(*static_cast<LikeVoid<V, int>*>(value));
    case FieldKind::Int64:
        return f(*static_cast<LikeVoid<V, qint64>*>(value));
    case FieldKind::Float:
        return f(*static_cast<LikeVoid<V, float>*>(value));
    case FieldKind::Bool:
        return f(*static_cast<LikeVoid<V, bool>*>(value));
    case FieldKind::DateTime:
        return f(*static_cast<LikeVoid<V, std::optional<TXSDateTime>>*>(value));
    case FieldKind::Enum:
        return f(*static_cast<LikeVoid<V, std::uint8_t>*>(value));
    case FieldKind::Object:
        return f(ObjectValue<V>{value});
    case FieldKind::Array:
        break;
    }
    return f(ArrayValue<V>{value});
}

// A set of lambdas as one overloaded callable, for visitValue.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Helpers the generated tables point at.
template <class T>
struct VectorOps {
    static std::size_t size(const void* a) { return static_cast<const std::vector<T>*>(a)->size(); }
    static void* at(void* a, std::size_t i) { return &(*static_cast<std::vector<T>*>(a))[i]; }
    static void* append(void* a) { return &static_cast<std::vector<T>*>(a)->emplace_back(); }
    static void clear(void* a) { static_cast<std::vector<T>*>(a)->clear(); }
    static void reserve(void* a, std::size_t n) { static_cast<std::vector<T>*>(a)->reserve(n); }
};

template <class T>
struct ClassOps {
    static void* create() { return new T(); }
    static void destroy(void* o) { delete static_cast<T*>(o); }
    static void copy(void* t, const void* s) { *static_cast<T*>(t) = *static_cast<const T*>(s); }
    static bool equal(const void* a, const void* b) {
        return *static_cast<const T*>(a) == *static_cast<const T*>(b);
    }
    static const void* optionalValue(const void* o) {
        const auto& opt = *static_cast<const std::optional<T>*>(o);
        return opt ? &*opt : nullptr;
    }
    static void* optionalEmplace(void* o) { return &static_cast<std::optional<T>*>(o)->emplace(); }
    static void optionalReset(void* o) { static_cast<std::optional<T>*>(o)->reset(); }
};

} // namespace WebServiceGPS
