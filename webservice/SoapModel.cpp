/*
 * Looks things up by name in the service model's tables: classes, enumerations, arrays and
 * operations. Each lookup is a linear scan that returns the first match or nullptr, so the order
 * of the tables decides which entry wins. It also builds the SOAPAction header value from the
 * model's target namespace.
 */
#include "webservice/SoapModel.h"

namespace WebServiceGPS {

namespace {

// Shared scan for tables that hold entries by value; nameOf picks which name of an entry to
// compare. The return type is a pointer into the table itself, so the result stays valid as long
// as the table does.
template <class Table, class Name>
auto findByName(const Table& table, std::string_view name, Name nameOf)
    -> decltype(&*table.begin()) {
    for (const auto& entry : table)
        if (name == nameOf(entry))
            return &entry;
    return nullptr;
}

// Same scan for tables of pointers, which always compares the entry's name member.
template <class T>
const T* findPointee(std::span<const T* const> table, std::string_view name) {
    for (const T* entry : table)
        if (name == entry->name)
            return entry;
    return nullptr;
}

} // namespace

// The ordinal is the value's index in values; when a name appears twice the first index wins, and
// an unknown name gives -1.
int EnumInfo::valueOf(std::string_view valueName) const {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (valueName == values[i])
            return static_cast<int>(i);
    return -1;
}

const char* EnumInfo::nameOf(int ordinal) const {
    // Range check before indexing: -1 or values.size() both give nullptr rather than reading out
    // of bounds.
    return ordinal >= 0 && static_cast<std::size_t>(ordinal) < values.size() ? values[ordinal]
                                                                             : nullptr;
}

const FieldInfo* ClassInfo::field(std::string_view memberName) const {
    return findByName(fields, memberName, [](const FieldInfo& f) { return f.name; });
}

// Matches on the field's element name instead of its member name, for fields where the two differ.
const FieldInfo* ClassInfo::fieldByElement(std::string_view element) const {
    return findByName(fields, element, [](const FieldInfo& f) { return f.element; });
}

const ClassInfo* ModelInfo::findClass(std::string_view name) const {
    // Data classes are searched before message classes, so a name present in both resolves to the
    // data class.
    if (const ClassInfo* c = findPointee(dataClasses, name))
        return c;
    return findPointee(messageClasses, name);
}

const EnumInfo* ModelInfo::findEnum(std::string_view name) const {
    return findPointee(enums, name);
}

const ArrayInfo* ModelInfo::findArray(std::string_view name) const {
    return findPointee(arrays, name);
}

const OperationInfo* ModelInfo::findOperation(std::string_view name) const {
    return findByName(operations, name, [](const OperationInfo& op) { return op.name; });
}

std::string soapAction(std::string_view operation) {
    // The operation is appended to targetNamespace with nothing in between, so any separator has
    // to be the namespace's own last character.
    std::string action = model().targetNamespace;
    action += operation;
    return action;
}

} // namespace WebServiceGPS
