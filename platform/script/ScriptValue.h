#pragma once
// Values that scripts compute with and that cross between scripts and the host.

#include <QString>
#include <QVariant>
#include <bitset>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qev::script {

// Dynamic type of a value. Date is a float counted in days from 30 December
// 1899 that converts to text as a date; Char holds one UTF-16 code unit.
// Empty is a Variant that was never assigned (Unassigned): unlike Null it is
// not Null to VarIsNull or `= Null`, and reads as 0, '' or False.
enum class VType : uint8_t {
    Null,
    Bool,
    Int,
    Float,
    Date,
    Char,
    Str,
    Object,
    Array,
    Set,
    Ref,
    Empty
};

// Heap part of arrays and sets; shared between values.
struct Box {
    virtual ~Box() = default;
};

struct ArrayData;

// One script value. The union member that is valid follows `t`; typed storage
// slots keep their member meaningful even when they hold Null (a missing
// argument): an Integer slot holding Null reads as 0.
class Value {
public:
    VType t = VType::Null;
    union {
        int64_t i = 0;
        double d;
        bool b;
        Value* ref; // t == Ref: the variable a var parameter stands for
    };
    // Str: the text. Date: the format it reads with as text (FormatDateTime's
    // letters), which a host gives a value that must read as its data wrote
    // it ("10:10", not "10:10:00"); empty: the date, the time or both in full.
    // A value computed from it reads in full again.
    QString s;
    std::shared_ptr<Box> box; // arrays and sets; for Ref, what keeps the target alive

    Value() {}
    Value(bool v) : t(VType::Bool) {
        i = 0;
        b = v;
    }
    Value(int v) : t(VType::Int) { i = v; }
    Value(int64_t v) : t(VType::Int) { i = v; }
    Value(long long v) : t(VType::Int) { i = int64_t(v); }
    Value(double v) : t(VType::Float) { d = v; }
    Value(const QString& v) : t(VType::Str), s(v) {}
    Value(QString&& v) : t(VType::Str), s(std::move(v)) {}
    Value(const char* v) : t(VType::Str), s(QString::fromUtf8(v)) {}
    static Value null() { return Value(); }
    static Value unassigned() {
        Value r;
        r.t = VType::Empty;
        return r;
    }
    static Value date(double v) {
        Value r(v);
        r.t = VType::Date;
        return r;
    }
    static Value chr(char16_t c) {
        Value r;
        r.t = VType::Char;
        r.i = c;
        return r;
    }
    static Value object(int64_t handle) {
        Value r;
        r.t = VType::Object;
        r.i = handle;
        return r;
    }
    static Value array(std::vector<Value> items, int64_t low = 0);
    static Value set(const std::bitset<256>& bits);

    bool isNull() const { return t == VType::Null; }
    bool isUnassigned() const { return t == VType::Empty; }
    // Null or Unassigned: no value at all.
    bool isNullOrUnassigned() const { return t == VType::Null || t == VType::Empty; }
    bool isNumber() const { return t == VType::Int || t == VType::Float || t == VType::Date; }

    // Conversions with the script's rules: Null and Unassigned give 0, '' or
    // False; a text
    // that is not a number raises a ScriptError.
    int64_t toInt() const;
    double toFloat() const;
    bool toBool() const;
    QString toString() const; // VarToStr
    char16_t toChar() const;
    ArrayData* arrayData() const; // null unless an array with items
    std::bitset<256> setBits() const;
    const Value& deref() const { return t == VType::Ref ? *ref : *this; }

    QString typeName() const;
    QVariant toVariant() const;
    static Value fromVariant(const QVariant& v);
};

using ValueList = std::vector<Value>;

struct ArrayData : Box {
    int64_t low = 0;
    std::vector<Value> items;
};

struct SetData : Box {
    std::bitset<256> bits;
};

inline ArrayData* Value::arrayData() const {
    return t == VType::Array ? static_cast<ArrayData*>(box.get()) : nullptr;
}

// An error of a script: at compilation, or raised while it runs. Line and
// column are 1-based; 0 when not known yet (the statement running fills it).
struct ScriptError : std::runtime_error {
    QString message;
    int line = 0;
    int column = 0;
    bool fatal = false; // not caught by try/except: the run budget ran out
    int64_t object = 0; // the handle of the exception object a script raised; 0: none
    explicit ScriptError(const QString& msg, int l = 0, int c = 0)
        : std::runtime_error(msg.toStdString()), message(msg), line(l), column(c) {}
};

// Days from 30 December 1899 for a date and time, and back.
double toDateTimeValue(const QDateTime& dt);
QDateTime fromDateTimeValue(double v);

} // namespace qev::script
