#pragma once
// Sample objects made from the model's reflection tables, and the XML round trip
// that both variants' tests run over every class.

#include "webservice/WebServiceGPS.h"

#include <gtest/gtest.h>

#include <memory>

namespace wstest {

using namespace WebServiceGPS;

// Fills every field of obj with a value that is not its default: texts with
// characters that need escaping (and a carriage return, which XML readers turn
// into a line feed unless it is escaped), the last value of each enumeration,
// two items in each array, nested objects down to a few levels.
inline void fillSample(const ClassInfo& info, void* obj, int seed, int depth = 0);

inline void fillItem(FieldKind kind, const EnumInfo* e, const ClassInfo* c, const ArrayInfo* a,
                     void* v, const char* name, int seed, int depth) {
    visitValue(
        kind, v,
        Overloaded{
            [&](QString& s) {
                s = QStringLiteral("%1 %2 ñ<&>\"'\r\nfin").arg(QString::fromUtf8(name)).arg(seed);
            },
            // Seeds repeat past 2000, so a long array's values stay in range.
            [&](int& i) { i = -1000003 * (seed % 2000 + 1); },
            [&](qint64& i) { i = 359000000000000LL + seed; },
            [&](float& f) { f = 40.4168f + 0.1f * float(seed); },
            [&](bool& b) { b = true; },
            [&](std::optional<TXSDateTime>& d) {
                d = TXSDateTime::fromUtcMSecs(1473775500123LL + seed * 1000LL);
            },
            [&](std::uint8_t& ordinal) {
                ordinal = static_cast<std::uint8_t>(e->values.size() - 1);
            },
            [&](ObjectValue<void> o) {
                fillSample(*c, c->optionalEmplace(o.optional), seed + 1, depth + 1);
            },
            [&](ArrayValue<void> array) {
                for (int i = 0; i < 2; ++i) {
                    void* item = a->append(array.array); // an object item is the object itself
                    if (a->itemKind == FieldKind::Object)
                        fillSample(*a->classInfo, item, seed + i, depth + 1);
                    else
                        fillItem(a->itemKind, a->enumInfo, nullptr, nullptr, item, a->itemElement,
                                 seed + i, depth + 1);
                }
            },
        });
}

inline void fillSample(const ClassInfo& info, void* obj, int seed, int depth) {
    if (depth > 6)
        return;
    for (const FieldInfo& f : info.fields)
        fillItem(f.kind, f.enumInfo, f.classInfo, f.arrayInfo, f.in(obj), f.name, seed, depth);
}

struct ObjectDeleter {
    const ClassInfo* info;
    void operator()(void* p) const { info->destroy(p); }
};
using AnyObject = std::unique_ptr<void, ObjectDeleter>;

// The sizes of the model's tables, against what the variant must have.
inline void expectCounts(const char* variant, size_t dataClasses, size_t enums, size_t arrays,
                         size_t messages, size_t operations) {
    const ModelInfo& m = model();
    EXPECT_STREQ(m.variant, variant);
    EXPECT_EQ(m.dataClasses.size(), dataClasses);
    EXPECT_EQ(m.enums.size(), enums);
    EXPECT_EQ(m.arrays.size(), arrays);
    EXPECT_EQ(m.messageClasses.size(), messages);
    EXPECT_EQ(m.operations.size(), operations);
}

inline AnyObject makeObject(const ClassInfo& info) {
    return AnyObject(info.create(), ObjectDeleter{&info});
}

// The fields of obj written under an element named after the class, as text.
inline std::string fieldsText(const ClassInfo& info, const void* obj) {
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child(info.name);
    writeFields(element, info, obj);
    return xmlText(element);
}

template <class T>
std::string fieldsText(const T& obj) {
    return fieldsText(classInfo<T>(), &obj);
}

// Write, read, write over one class filled with samples: the object read back
// equals the original (and its copy), and both writings are the same text.
inline void expectRoundTrip(const ClassInfo& info) {
    SCOPED_TRACE(info.name);
    AnyObject original = makeObject(info);
    fillSample(info, original.get(), 1);
    const std::string first = fieldsText(info, original.get());

    pugi::xml_document doc;
    SoapError error;
    ASSERT_TRUE(parseXml(doc, first, &error)) << error.message.toStdString();
    AnyObject back = makeObject(info);
    readFields(doc.document_element(), info, back.get());
    EXPECT_TRUE(info.equal(original.get(), back.get())) << first;
    EXPECT_EQ(fieldsText(info, back.get()), first);

    AnyObject copy = makeObject(info);
    info.copy(copy.get(), original.get());
    EXPECT_TRUE(info.equal(copy.get(), original.get()));

    // A default object differs from the sample unless the class has no fields.
    AnyObject empty = makeObject(info);
    EXPECT_EQ(info.equal(empty.get(), original.get()), info.fields.empty());
}

} // namespace wstest
