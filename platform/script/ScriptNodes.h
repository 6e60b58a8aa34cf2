/*
 * Defines the node tree a compiled script runs as: expressions derive from Expr and statements
 * from Stmt, and each node evaluates its children recursively against a Ctx holding the frame
 * pointer, globals, stack registers and run budget. The typed bases let a node implement only the
 * evalInt, evalFloat, evalBool or evalStr of its static type and derive the generic Value form
 * from it, so parents of known type read results without building Values. Variable nodes take an
 * access policy that maps a slot to the Value it lives in. Statements return a Flow that loops and
 * blocks act on, errors travel as ScriptError exceptions that Block stamps with a position, and
 * loops call c.tick while allocating nodes call c.charge so time and memory are counted.
 */
#pragma once
// The node kinds compiled scripts are made of.

#include "platform/script/ScriptInternal.h"

#include <QVarLengthArray>
#include <cmath>

namespace qev::script::detail {

// ------------------------------------------------------------- typed bases

struct IntNode : Expr {
    // Every other form comes from evalInt, e.g. 42 becomes Value(42), 42.0 and the text "42", so a
    // subclass supplies only evalInt.
    Value eval(Ctx& c) override { return Value(evalInt(c)); }
    int64_t evalInt(Ctx& c) override = 0;
    double evalFloat(Ctx& c) override { return double(evalInt(c)); }
    QString evalStr(Ctx& c) override { return QString::number(evalInt(c)); }
};
struct CharNode : Expr {
    // A character is held as its UTF-16 code in an int64; the char16_t cast keeps only the low 16
    // bits, e.g. 65 yields 'A'.
    Value eval(Ctx& c) override { return Value::chr(char16_t(evalInt(c))); }
    int64_t evalInt(Ctx& c) override = 0;
    QString evalStr(Ctx& c) override { return QString(QChar(char16_t(evalInt(c)))); }
};
struct FloatNode : Expr {
    Value eval(Ctx& c) override {
        // Dates and floats share the double representation; only the node's static type decides
        // whether the Value is tagged Date.
        return type->isDate ? Value::date(evalFloat(c)) : Value(evalFloat(c));
    }
    double evalFloat(Ctx& c) override = 0;
};
struct BoolNode : Expr {
    Value eval(Ctx& c) override { return Value(evalBool(c)); }
    bool evalBool(Ctx& c) override = 0;
    int64_t evalInt(Ctx& c) override { return evalBool(c) ? 1 : 0; } // Ord(True) = 1
};
struct StrNode : Expr {
    Value eval(Ctx& c) override { return Value(evalStr(c)); }
    QString evalStr(Ctx& c) override = 0;
};

// -------------------------------------------------------------- constants

struct ConstExpr : Expr {
    Value v;
    ConstExpr(Type* t, Value val) : v(std::move(val)) {
        type = t;
        isConst = true;
    }
    Value eval(Ctx&) override { return v; }
    // Each evalX returns the stored field when the tag already matches and converts otherwise,
    // e.g. a Float constant 2.5 read by evalInt goes through v.toInt().
    int64_t evalInt(Ctx&) override {
        return (v.t == VType::Int || v.t == VType::Char) ? v.i : v.toInt();
    }
    double evalFloat(Ctx&) override {
        return (v.t == VType::Float || v.t == VType::Date) ? v.d : v.toFloat();
    }
    bool evalBool(Ctx&) override { return v.t == VType::Bool ? v.b : v.toBool(); }
    QString evalStr(Ctx&) override { return v.t == VType::Str ? v.s : v.toString(); }
};

// -------------------------------------------------------------- variables

struct LocalAccess {
    // LocalAccess reads the current frame at fp, GlobalAccess the global array, and RefAccess
    // follows the pointer stored in a frame slot, so that slot must hold a Ref.
    static Value& get(Ctx& c, int slot) { return c.fp[slot]; }
};
struct GlobalAccess {
    static Value& get(Ctx& c, int slot) { return c.globals[slot]; }
};
struct RefAccess {
    static Value& get(Ctx& c, int slot) { return *c.fp[slot].ref; }
};

// The integer a variable of an ordinal type holds (Null, a missing argument,
// reads as 0).
inline int64_t intOf(const Value& v) {
    return (v.t == VType::Int || v.t == VType::Char || v.t == VType::Null) ? v.i : v.toInt();
}

// Reads a variable where it lives through the access policy A; each evalX takes the field directly
// when the tag matches, and ref hands out the slot's address, which is why the node reports itself
// addressable.
template <class A>
struct VarExpr : Expr {
    using Access = A;
    int slot;
    explicit VarExpr(int s) : slot(s) {}
    Value eval(Ctx& c) override { return A::get(c, slot); }
    int64_t evalInt(Ctx& c) override { return intOf(A::get(c, slot)); }
    double evalFloat(Ctx& c) override {
        const Value& v = A::get(c, slot);
        return (v.t == VType::Float || v.t == VType::Date) ? v.d : v.toFloat();
    }
    bool evalBool(Ctx& c) override {
        const Value& v = A::get(c, slot);
        return v.t == VType::Bool ? v.b : v.toBool();
    }
    QString evalStr(Ctx& c) override {
        const Value& v = A::get(c, slot);
        return v.t == VType::Str ? v.s : v.toString();
    }
    Value* ref(Ctx& c, std::shared_ptr<Box>&) override { return &A::get(c, slot); }
    bool addressable() const override { return true; }
};

// A local or parameter of an enclosing routine, seen from a nested one.
struct OuterVar : Expr {
    int slot = 0;
    bool byRef = false;
    std::vector<int> path;
    // outerFrame follows path to the enclosing routine's frame; a by-reference variable adds one
    // more hop through the pointer stored in its slot.
    Value& at(Ctx& c) {
        Value& v = outerFrame(c, path)[slot];
        return byRef ? *v.ref : v;
    }
    Value eval(Ctx& c) override { return at(c); }
    Value* ref(Ctx& c, std::shared_ptr<Box>&) override { return &at(c); }
    bool addressable() const override { return true; }
};

// x := e for a variable of a simple type, without building a Value.
template <class A, Kind K>
struct AssignVar : Stmt {
    int slot;
    ExprP rhs;
    bool date = false; // a TDateTime variable
    AssignVar(int s, ExprP r, bool isDate) : slot(s), rhs(std::move(r)), date(isDate) {}
    // Each branch evaluates rhs first and only then fetches the slot, so no reference to it is
    // held while the right side runs, as in AppendVar; the payload and tag are written in place,
    // and Integer and Enum both store the Int tag.
    Flow exec(Ctx& c) override {
        if constexpr (K == Kind::Integer || K == Kind::Enum) {
            int64_t x = rhs->evalInt(c);
            Value& v = A::get(c, slot);
            v.i = x;
            v.t = VType::Int;
        } else if constexpr (K == Kind::Char) {
            int64_t x = rhs->evalInt(c);
            Value& v = A::get(c, slot);
            v.i = x;
            v.t = VType::Char;
        } else if constexpr (K == Kind::Float) {
            double x = rhs->evalFloat(c);
            Value& v = A::get(c, slot);
            v.d = x;
            v.t = date ? VType::Date : VType::Float;
        } else if constexpr (K == Kind::Boolean) {
            bool x = rhs->evalBool(c);
            Value& v = A::get(c, slot);
            // i is cleared as well as b being set, so no integer left from the slot's earlier
            // value stays behind.
            v.i = 0;
            v.b = x;
            v.t = VType::Bool;
        } else if constexpr (K == Kind::String) {
            QString x = rhs->evalStr(c);
            Value& v = A::get(c, slot);
            v.s = std::move(x);
            v.t = VType::Str;
        }
        return Flow::Normal;
    }
};

// s := s + a + b ... for a string variable s: the pieces are appended where s
// lives, so that building a text a piece at a time takes linear time rather
// than copying the whole text at every step. The pieces are evaluated first,
// in order; should one of them change s meanwhile, the result is made from the
// value s had before, as the plain concatenation would.
template <class A>
struct AppendVar : Stmt {
    int slot;
    std::vector<ExprP> pieces;
    explicit AppendVar(int s) : slot(s) {}
    Flow exec(Ctx& c) override {
        const Value& before = A::get(c, slot);
        // head shares s's text rather than copying it, so the value before the pieces run survives
        // even if a piece assigns to s.
        QString head = before.t == VType::Str ? before.s : before.toString();
        // total is the final length, e.g. s of 10 characters plus pieces of 3 and 4 gives 17,
        // checked against the length limit before any text is built.
        int64_t total = head.size();
        QVarLengthArray<QString, 2> parts;
        for (auto& p : pieces) {
            parts.append(p->evalStr(c));
            total += parts.back().size();
        }
        checkStringLength(total);
        // Fetched again rather than reusing before, since evaluating the pieces may have moved or
        // changed the slot.
        Value& v = A::get(c, slot);
        // Matching data pointer and size show s is still the very text head was taken from, so
        // appending in place gives the same result as the plain concatenation.
        if (v.t == VType::Str && v.s.constData() == head.constData() && v.s.size() == head.size()) {
            head = QString(); // gives up its share, so that s can grow in place
            // Growing in place makes only the new part, unless s shares its
            // text with another value and so is copied.
            c.charge((v.s.isDetached() ? total - v.s.size() : total) * int64_t(sizeof(QChar)), line,
                     col);
        } else {
            // s was replaced meanwhile or was not a string, so the result is rebuilt from the old
            // value and its full length is charged.
            c.charge(total * int64_t(sizeof(QChar)), line, col);
            v.s = std::move(head);
            v.t = VType::Str;
        }
        for (const QString& part : parts)
            v.s.append(part);
        return Flow::Normal;
    }
};

struct AssignStore : Stmt {
    ExprP lhs, rhs;
    Flow exec(Ctx& c) override {
        // The general assignment: rhs becomes a full Value, copyForAssign adapts it to the
        // target's type, and only then does lhs->store evaluate the target's own parts, such as an
        // index.
        lhs->store(c, copyForAssign(rhs->eval(c), lhs->type));
        return Flow::Normal;
    }
};

// ------------------------------------------------------------ conversions

// obj is Class: False for nil; a stale handle is an error.
struct IsExpr : BoolNode {
    ExprP obj;
    ClassInfo* cls = nullptr;
    bool evalBool(Ctx& c) override {
        // A Null value or handle 0 is nil and gives false; otherwise the object's own class is
        // checked through inherits, so an instance of a subclass also gives true.
        const Value v = obj->eval(c);
        if (v.isNull() || v.i == 0)
            return false;
        const ObjectTable::Entry& e = objectOf(v);
        return c.eng->classFor(e.desc)->inherits(cls);
    }
};

// obj.ClassName: the class the object was made as.
struct ClassNameExpr : StrNode {
    ExprP obj;
    // The name comes from the object's descriptor, so it reflects the class the object was created
    // as, not obj's static type.
    QString evalStr(Ctx& c) override { return objectOf(obj->eval(c)).desc->className(); }
};

struct Unbox : Expr {
    ExprP e;
    // depth records nesting, one more than the wrapped child.
    Unbox(ExprP x, Type* t) : e(std::move(x)) {
        type = t;
        depth = e->depth + 1;
    }
    Value eval(Ctx& c) override { return convertValue(e->eval(c), type, c.eng); }
    int64_t evalInt(Ctx& c) override {
        // A Char target converts the full Value through toChar rather than trusting the child's
        // evalInt; every other form is passed straight to the child.
        if (type->kind == Kind::Char)
            return e->eval(c).toChar();
        return e->evalInt(c);
    }
    double evalFloat(Ctx& c) override { return e->evalFloat(c); }
    bool evalBool(Ctx& c) override { return e->evalBool(c); }
    QString evalStr(Ctx& c) override { return e->evalStr(c); }
};

struct IntToFloat : FloatNode {
    ExprP e;
    IntToFloat(ExprP x, Type* t) : e(std::move(x)) {
        type = t;
        depth = e->depth + 1;
    }
    // Widens exactly for magnitudes up to 2^53; larger integers round to the nearest double.
    double evalFloat(Ctx& c) override { return double(e->evalInt(c)); }
};

struct CharToStr : StrNode {
    ExprP e;
    CharToStr(ExprP x, Type* t) : e(std::move(x)) {
        type = t;
        depth = e->depth + 1;
    }
    // Builds a one-character text from the child's code, cut to 16 bits like CharNode.
    QString evalStr(Ctx& c) override { return QString(QChar(char16_t(e->evalInt(c)))); }
};

// Keeps the value, changes the static type (Integer(ch), TEnum(3), ...).
struct Retype : Expr {
    ExprP e;
    Retype(ExprP x, Type* t) : e(std::move(x)) {
        type = t;
        depth = e->depth + 1;
    }
    Value eval(Ctx& c) override { return convertValue(e->eval(c), type, c.eng); }
    int64_t evalInt(Ctx& c) override { return e->evalInt(c); }
    double evalFloat(Ctx& c) override { return e->evalFloat(c); }
    // Tests the integer form for non-zero, e.g. a retyped 2 reads as True.
    bool evalBool(Ctx& c) override { return e->evalInt(c) != 0; }
    // Text comes from the converted value, not from the child's own evalStr, so it follows the new
    // static type.
    QString evalStr(Ctx& c) override { return convertValue(e->eval(c), type, c.eng).toString(); }
};

// -------------------------------------------------------------- operators

enum class Op : uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    And,
    Or,
    Xor,
    Shl,
    Shr,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    In
};

// Arithmetic in uint64_t wraps modulo 2^64 instead of overflowing signed, e.g. wrapAdd(INT64_MAX,
// 1) gives INT64_MIN.
inline int64_t wrapAdd(int64_t a, int64_t b) {
    return int64_t(uint64_t(a) + uint64_t(b));
}
inline int64_t wrapSub(int64_t a, int64_t b) {
    return int64_t(uint64_t(a) - uint64_t(b));
}
inline int64_t wrapMul(int64_t a, int64_t b) {
    return int64_t(uint64_t(a) * uint64_t(b));
}

// x O y on integers; `at` is where a division by zero is reported.
template <Op O>
inline int64_t intOp([[maybe_unused]] const Expr* at, int64_t x, int64_t y) {
    if constexpr (O == Op::Add)
        return wrapAdd(x, y);
    else if constexpr (O == Op::Sub)
        return wrapSub(x, y);
    else if constexpr (O == Op::Mul)
        return wrapMul(x, y);
    else if constexpr (O == Op::IntDiv || O == Op::Mod) {
        // A zero divisor is reported through fail at the position of the node passed as at.
        if (y == 0)
            at->fail(msg::divisionByZero());
        // INT64_MIN / -1 overflows in C++, so -1 is done as wrapping negation: INT64_MIN div -1
        // gives INT64_MIN, and mod -1 is always 0.
        if (y == -1)
            return O == Op::IntDiv ? wrapSub(0, x) : 0;
        // C++ division truncates toward zero, so -7 div 2 is -3 and -7 mod 2 is -1, taking the
        // dividend's sign.
        return O == Op::IntDiv ? x / y : x % y;
    } else if constexpr (O == Op::And)
        return x & y;
    else if constexpr (O == Op::Or)
        return x | y;
    else if constexpr (O == Op::Xor)
        return x ^ y;
    else if constexpr (O == Op::Shl)
        return int64_t(uint64_t(x) << (y & 63));
    else if constexpr (O == Op::Shr)
        return int64_t(uint64_t(x) >> (y & 63));
    else
        return 0;
}

template <Op O>
struct IntBin : IntNode {
    ExprP a, b;
    int64_t evalInt(Ctx& c) override { return intOp<O>(this, a->evalInt(c), b->evalInt(c)); }
};

// Integer operations whose right operand is a constant k, and those whose
// left one is also a variable, read where it lives: the common i + 1, n < 2.
template <Op O>
struct IntBinK : IntNode {
    ExprP a;
    int64_t k = 0;
    int64_t evalInt(Ctx& c) override { return intOp<O>(this, a->evalInt(c), k); }
};
template <class A, Op O>
struct VarIntBinK : IntNode {
    int slot = 0;
    int64_t k = 0;
    // The variable is read through intOf, so a Null slot counts as 0.
    int64_t evalInt(Ctx& c) override { return intOp<O>(this, intOf(A::get(c, slot)), k); }
};

template <Op O>
struct FloatBin : FloatNode {
    ExprP a, b;
    double evalFloat(Ctx& c) override {
        const double x = a->evalFloat(c), y = b->evalFloat(c);
        if constexpr (O == Op::Add)
            return x + y;
        else if constexpr (O == Op::Sub)
            return x - y;
        else if constexpr (O == Op::Mul)
            return x * y;
        else {
            // Only Div reaches here; a zero divisor, including -0.0, goes to fail instead of
            // quietly producing an infinity.
            if (y == 0)
                fail(msg::divisionByZero());
            return x / y;
        }
    }
};

template <Op O, class T>
inline bool compareOp(const T& x, const T& y) {
    if constexpr (O == Op::Eq)
        return x == y;
    else if constexpr (O == Op::Ne)
        return x != y;
    else if constexpr (O == Op::Lt)
        return x < y;
    else if constexpr (O == Op::Gt)
        return x > y;
    else if constexpr (O == Op::Le)
        return x <= y;
    else
        return x >= y;
}

template <Op O>
struct IntCmp : BoolNode {
    ExprP a, b;
    bool evalBool(Ctx& c) override { return compareOp<O>(a->evalInt(c), b->evalInt(c)); }
};
template <Op O>
struct IntCmpK : BoolNode {
    ExprP a;
    int64_t k = 0;
    bool evalBool(Ctx& c) override { return compareOp<O>(a->evalInt(c), k); }
};
template <class A, Op O>
struct VarIntCmpK : BoolNode {
    int slot = 0;
    int64_t k = 0;
    bool evalBool(Ctx& c) override { return compareOp<O>(intOf(A::get(c, slot)), k); }
};
template <Op O>
struct FloatCmp : BoolNode {
    ExprP a, b;
    bool evalBool(Ctx& c) override { return compareOp<O>(a->evalFloat(c), b->evalFloat(c)); }
};
template <Op O>
struct StrCmp : BoolNode {
    ExprP a, b;
    // QString::compare is case-sensitive by default and orders by UTF-16 code units, so "B" sorts
    // before "a".
    bool evalBool(Ctx& c) override { return compareOp<O>(a->evalStr(c).compare(b->evalStr(c)), 0); }
};
template <Op O>
struct BoolCmp : BoolNode {
    ExprP a, b;
    bool evalBool(Ctx& c) override {
        // Booleans compare as 0 and 1, so False < True.
        return compareOp<O>(int(a->evalBool(c)), int(b->evalBool(c)));
    }
};

struct StrConcat : StrNode {
    ExprP a, b;
    QString evalStr(Ctx& c) override {
        QString x = a->evalStr(c);
        const QString y = b->evalStr(c);
        // The length is checked before joining; the charge covers the whole result, e.g. 3 + 4
        // characters charges 14 bytes.
        if (x.size() + y.size() > kMaxStringLength)
            fail(msg::stringTooLong());
        c.charge((x.size() + y.size()) * int64_t(sizeof(QChar)), line, col);
        x += y;
        return x;
    }
};

struct BoolAnd : BoolNode {
    ExprP a, b;
    // Short-circuits: b runs only when a is true, and in BoolOr only when a is false; BoolXor
    // always evaluates both.
    bool evalBool(Ctx& c) override { return a->evalBool(c) && b->evalBool(c); }
};
struct BoolOr : BoolNode {
    ExprP a, b;
    bool evalBool(Ctx& c) override { return a->evalBool(c) || b->evalBool(c); }
};
struct BoolXor : BoolNode {
    ExprP a, b;
    bool evalBool(Ctx& c) override { return a->evalBool(c) != b->evalBool(c); }
};
struct BoolNot : BoolNode {
    ExprP a;
    bool evalBool(Ctx& c) override { return !a->evalBool(c); }
};
struct IntNeg : IntNode {
    ExprP a;
    // Wraps, so negating INT64_MIN gives INT64_MIN.
    int64_t evalInt(Ctx& c) override { return wrapSub(0, a->evalInt(c)); }
};
struct IntNot : IntNode {
    ExprP a;
    // Complements all 64 bits, e.g. not 0 gives -1.
    int64_t evalInt(Ctx& c) override { return ~a->evalInt(c); }
};
struct FloatNeg : FloatNode {
    ExprP a;
    double evalFloat(Ctx& c) override { return -a->evalFloat(c); }
};

// Operations on values whose type is known only while running.
Value variantBinary(Op op, const Value& a, const Value& b);
bool variantCompare(Op op, const Value& a, const Value& b);

struct VariantBin : Expr {
    Op op;
    ExprP a, b;
    Value eval(Ctx& c) override {
        Value x = a->eval(c);
        // Short-circuits only when the left value is a Bool; integer and and or evaluate both
        // sides.
        if (op == Op::And && x.t == VType::Bool && !x.b)
            return Value(false);
        if (op == Op::Or && x.t == VType::Bool && x.b)
            return Value(true);
        Value y = b->eval(c);
        Value r;
        try {
            r = variantBinary(op, x, y);
        } catch (ScriptError& e) {
            fail(e.message);
        }
        // Only a text result is charged, by its size in bytes.
        if (r.t == VType::Str)
            c.charge(r.s.size() * int64_t(sizeof(QChar)), line, col);
        return r;
    }
};
struct VariantCmp : BoolNode {
    Op op;
    ExprP a, b;
    bool evalBool(Ctx& c) override {
        Value x = a->eval(c), y = b->eval(c);
        return variantCompare(op, x, y);
    }
};
struct VariantNeg : Expr {
    ExprP a;
    bool isNot = false;
    // Null passes through unchanged. not is logical on a Bool and bitwise on toInt otherwise;
    // minus keeps an Int with wraparound and turns anything else into a float.
    Value eval(Ctx& c) override {
        Value x = a->eval(c);
        if (x.t == VType::Null)
            return x;
        if (isNot)
            return x.t == VType::Bool ? Value(!x.b) : Value(~x.toInt());
        if (x.t == VType::Int)
            return Value(wrapSub(0, x.i));
        return Value(-x.toFloat());
    }
};

// ------------------------------------------------------------------- sets

struct SetLiteral : Expr {
    std::vector<std::pair<ExprP, ExprP>> items; // a single value has no second
    Value eval(Ctx& c) override;
};

struct SetBin : Expr {
    Op op;
    ExprP a, b;
    Value eval(Ctx& c) override {
        // Sets are 256-bit bitsets: Add is union, Sub difference, and any other op intersection,
        // e.g. [1,2] - [2] gives [1].
        auto x = a->eval(c).setBits(), y = b->eval(c).setBits();
        if (op == Op::Add)
            return Value::set(x | y);
        if (op == Op::Sub)
            return Value::set(x & ~y);
        return Value::set(x & y);
    }
};
// Sets compared: equal, different, or one within the other (<= and >=); no
// other comparison holds.
inline bool setCompare(Op op, const std::bitset<256>& x, const std::bitset<256>& y) {
    switch (op) {
    case Op::Eq:
        return x == y;
    case Op::Ne:
        return x != y;
    case Op::Le:
        // x <= y holds when no member of x is missing from y, e.g. [1] <= [1,2] but not [3] <=
        // [1,2].
        return (x & ~y).none();
    case Op::Ge:
        return (y & ~x).none();
    default:
        return false;
    }
}
struct SetCmp : BoolNode {
    Op op;
    ExprP a, b;
    bool evalBool(Ctx& c) override {
        return setCompare(op, a->eval(c).setBits(), b->eval(c).setBits());
    }
};
struct InSet : BoolNode {
    ExprP a, b;
    bool evalBool(Ctx& c) override {
        const int64_t x = a->evalInt(c);
        // Values outside 0..255 can never be members, and bitset::test would throw
        // std::out_of_range for them, so false is returned without evaluating the set.
        if (x < 0 || x > 255)
            return false;
        return b->eval(c).setBits().test(size_t(x));
    }
};

// ----------------------------------------------------------------- arrays

struct ArrayLiteral : Expr {
    std::vector<ExprP> items;
    Value eval(Ctx& c) override {
        // The item slots are charged before any item is evaluated.
        c.charge(int64_t(items.size() * sizeof(Value)), line, col);
        std::vector<Value> v;
        v.reserve(items.size());
        for (auto& e : items)
            v.push_back(e->eval(c));
        return Value::array(std::move(v));
    }
};

struct ArrayElem : Expr {
    ExprP base, index;
    Value* ref(Ctx& c, std::shared_ptr<Box>& keep) override {
        Value tmp;
        const Value* bv;
        // An addressable base is reached in place, so a write through the returned pointer changes
        // the stored array; otherwise a temporary copy is indexed.
        if (base->addressable()) {
            bv = &base->ref(c, keep)->deref();
        } else {
            tmp = base->eval(c);
            bv = &tmp;
        }
        const int64_t i = index->evalInt(c);
        ArrayData* a = bv->arrayData();
        // Indexes are relative to the low bound: with low 1 and 3 items, 1..3 are valid, and 4
        // gives 4 - 1 = 3, which is not below 3. A value that is not an array fails the same way.
        if (!a || i < a->low || i - a->low >= int64_t(a->items.size()))
            fail(msg::indexOutOfRange(i));
        // keep takes the base's box so the array data, even one held only by tmp, outlives this
        // call while the caller uses the pointer.
        keep = bv->box;
        return &a->items[size_t(i - a->low)];
    }
    Value eval(Ctx& c) override {
        std::shared_ptr<Box> keep;
        return *ref(c, keep);
    }
    int64_t evalInt(Ctx& c) override {
        std::shared_ptr<Box> keep;
        const Value& v = *ref(c, keep);
        return (v.t == VType::Int || v.t == VType::Char) ? v.i : v.toInt();
    }
    double evalFloat(Ctx& c) override {
        std::shared_ptr<Box> keep;
        const Value& v = *ref(c, keep);
        return v.t == VType::Float ? v.d : v.toFloat();
    }
    QString evalStr(Ctx& c) override {
        std::shared_ptr<Box> keep;
        const Value& v = *ref(c, keep);
        return v.t == VType::Str ? v.s : v.toString();
    }
    bool addressable() const override { return true; }
};

struct StrChar : CharNode {
    ExprP base, index;
    int64_t evalInt(Ctx& c) override {
        const QString s = base->evalStr(c);
        const int64_t i = index->evalInt(c);
        // Texts are 1-based, e.g. 'abc' with index 1 gives 'a', and 0 or 4 is out of range.
        if (i < 1 || i > s.size())
            fail(msg::indexOutOfRange(i));
        return s.at(qsizetype(i - 1)).unicode();
    }
    bool assignable() const override { return base->addressable(); }
    // Writes into the text where it lives via the base's address, after checking that the target
    // really is a string and the index is in 1..size.
    void store(Ctx& c, const Value& v) override {
        std::shared_ptr<Box> keep;
        Value* p = base->ref(c, keep);
        Value& target = const_cast<Value&>(p->deref());
        const int64_t i = index->evalInt(c);
        if (target.t != VType::Str || i < 1 || i > target.s.size())
            fail(msg::indexOutOfRange(i));
        // The write below forces the copy, so the whole text is charged before it happens.
        if (!target.s.isDetached()) // a text shared with another value is copied first
            c.charge(target.s.size() * int64_t(sizeof(QChar)), line, col);
        target.s[qsizetype(i - 1)] = QChar(v.toChar());
    }
};

// v[i] on a Variant: an array element or a character of a text.
struct VariantIndex : Expr {
    ExprP base, index;
    // Texts index from 1 and arrays from their low bound; the result is a copy, so this node
    // offers no store or ref.
    Value eval(Ctx& c) override {
        Value b = base->eval(c);
        const int64_t i = index->evalInt(c);
        if (b.t == VType::Str) {
            if (i < 1 || i > b.s.size())
                fail(msg::indexOutOfRange(i));
            return Value::chr(b.s.at(qsizetype(i - 1)).unicode());
        }
        ArrayData* a = b.arrayData();
        if (!a || i < a->low || i - a->low >= int64_t(a->items.size()))
            fail(msg::indexOutOfRange(i));
        return a->items[size_t(i - a->low)];
    }
};

// ------------------------------------------------------------- statements

struct Block : Stmt {
    std::vector<StmtP> list;
    Flow exec(Ctx& c) override {
        // k lives outside the try so the handlers know which statement failed.
        size_t k = 0;
        try {
            for (; k < list.size(); ++k) {
                Flow f = list[k]->exec(c);
                // Break, Exit or any other non-Normal flow stops the block and is passed up to the
                // enclosing statement.
                if (f != Flow::Normal)
                    return f;
            }
        } catch (ScriptError& e) {
            // Only an error that has no position yet gets the failing statement's, so a deeper
            // statement's position is kept.
            if (e.line == 0 && k < list.size()) {
                e.line = list[k]->line;
                e.column = list[k]->col;
            }
            throw;
        } catch (const std::bad_alloc&) {
            // Memory ran out in the engine's own work, before the budget did.
            throw outOfMemory(list[k]->line, list[k]->col);
        }
        return Flow::Normal;
    }
};

struct ExprStmt : Stmt {
    ExprP e;
    Flow exec(Ctx& c) override {
        e->evalDiscard(c);
        return Flow::Normal;
    }
};

struct IfStmt : Stmt {
    ExprP cond;
    StmtP then, otherwise;
    Flow exec(Ctx& c) override {
        if (cond->evalBool(c))
            return then ? then->exec(c) : Flow::Normal;
        return otherwise ? otherwise->exec(c) : Flow::Normal;
    }
};

struct WhileStmt : Stmt {
    ExprP cond;
    StmtP body;
    Flow exec(Ctx& c) override {
        while (cond->evalBool(c)) {
            // One tick per iteration, before the body. Break ends the loop as Normal, Exit goes
            // up, and any other flow just leads to the next test.
            c.tick();
            Flow f = body ? body->exec(c) : Flow::Normal;
            if (f == Flow::Break)
                break;
            if (f == Flow::Exit)
                return f;
        }
        return Flow::Normal;
    }
};

struct RepeatStmt : Stmt {
    ExprP cond;
    StmtP body;
    Flow exec(Ctx& c) override {
        // The body runs at least once, and the loop ends when the condition turns true.
        for (;;) {
            c.tick();
            Flow f = body->exec(c);
            if (f == Flow::Break)
                break;
            if (f == Flow::Exit)
                return f;
            if (cond->evalBool(c))
                break;
        }
        return Flow::Normal;
    }
};

struct ForStmt : Stmt {
    ExprP var, from, to;
    StmtP body;
    bool down = false;
    VType tag = VType::Int;
    Flow exec(Ctx& c) override {
        // Both bounds and the variable's address are fixed once before the first pass, so changing
        // them in the body changes neither the count nor where the counter is written.
        const int64_t a = from->evalInt(c), b = to->evalInt(c);
        std::shared_ptr<Box> keep;
        Value* v = var->ref(c, keep);
        // An empty range runs nothing, e.g. 3 to 1 upward or 1 downto 3.
        if (down ? a < b : a > b)
            return Flow::Normal;
        for (int64_t i = a;;) {
            // The counter is rewritten from i on every pass, so an assignment to it in the body
            // does not alter the iteration.
            v->i = i;
            v->t = tag;
            c.tick();
            if (body) {
                Flow f = body->exec(c);
                if (f == Flow::Break)
                    break;
                if (f == Flow::Exit)
                    return f;
            }
            // Stopping at i == b before stepping means a range ending at INT64_MAX never steps
            // past it; 1 to 3 runs 1, 2, 3.
            if (i == b)
                break;
            i = down ? i - 1 : i + 1;
        }
        return Flow::Normal;
    }
};

struct CaseStmt : Stmt {
    struct Branch {
        std::vector<std::pair<int64_t, int64_t>> ranges;
        std::vector<std::pair<QString, QString>> texts;
        StmtP body;
    };
    ExprP sel;
    bool textual = false;
    std::vector<Branch> branches;
    StmtP otherwise;
    Flow exec(Ctx& c) override {
        if (textual) {
            const QString s = sel->evalStr(c);
            // Branches and their ranges are tried in order, and the first inclusive match wins;
            // texts compare case-sensitively, as in StrCmp.
            for (auto& br : branches)
                for (auto& r : br.texts)
                    if (s.compare(r.first) >= 0 && s.compare(r.second) <= 0)
                        return br.body ? br.body->exec(c) : Flow::Normal;
        } else {
            const int64_t x = sel->evalInt(c);
            for (auto& br : branches)
                for (auto& r : br.ranges)
                    if (x >= r.first && x <= r.second)
                        return br.body ? br.body->exec(c) : Flow::Normal;
        }
        return otherwise ? otherwise->exec(c) : Flow::Normal;
    }
};

// try ... except: either one handler for every exception, or "on [E:] Class
// do" clauses tried in order with `handler` as their else part; an exception
// that no clause takes and no else part handles goes on.
struct TryExcept : Stmt {
    struct On {
        ClassInfo* cls = nullptr;
        int slot = -1; // the frame slot of the clause's variable; -1: none
        StmtP body;
    };
    StmtP body, handler;
    std::vector<On> ons;
    Flow exec(Ctx& c) override {
        // The stack registers are saved before the body so that, after an error thrown from deeper
        // calls, the handler runs with this routine's frame restored.
        Value* sp = c.sp;
        Value* end = c.stackEnd;
        const size_t chunk = c.chunk;
        Value* fp = c.fp;
        const int depth = c.depth;
        try {
            return body->exec(c);
        } catch (ScriptError& e) {
            // Fatal errors skip every handler here.
            if (e.fatal)
                throw;
            c.sp = sp;
            c.stackEnd = end;
            c.chunk = chunk;
            c.fp = fp;
            c.depth = depth;
            return handle(c, e);
        }
    }

private:
    Flow handle(Ctx& c, ScriptError& e) {
        // Without on clauses the error's own object is used; with them, exceptionObjectFor
        // supplies one to test against the clause classes.
        const int64_t object = ons.empty() ? e.object : exceptionObjectFor(c, e);
        Stmt* chosen = handler.get();
        // Taken from the start when there are no clauses, or when an else part exists; otherwise
        // only a matching clause takes it.
        bool taken = ons.empty() || handler;
        for (On& on : ons) {
            // The first clause whose class the object's class inherits wins, and its variable
            // slot, if any, receives the object.
            if (c.eng->classFor(ObjectTable::instance().find(object)->desc)->inherits(on.cls)) {
                if (on.slot >= 0)
                    c.fp[on.slot] = Value::object(object);
                chosen = on.body.get();
                taken = true;
                break;
            }
        }
        if (!taken) {
            // Storing the object in the error lets an outer handler reuse the same object instead
            // of making another.
            e.object = object;
            throw;
        }
        // The current message and object are visible to the handler only while it runs; Restore
        // puts the previous ones back on every exit, including a throw.
        const QString savedMessage = c.exceptionMessage;
        const int64_t savedObject = c.exceptionObject;
        c.exceptionMessage = e.message;
        c.exceptionObject = object;
        struct Restore {
            Ctx& c;
            QString message;
            int64_t object, handled;
            ~Restore() {
                c.exceptionMessage = message;
                c.exceptionObject = object;
            }
        } restore{c, savedMessage, savedObject, object};
        Flow f;
        try {
            f = chosen ? chosen->exec(c) : Flow::Normal;
        } catch (ScriptError& out) {
            if (out.object != object) // "raise;" passes the object on
                releaseExceptionObject(object);
            throw;
        }
        // Released once the handler finishes normally.
        releaseExceptionObject(object);
        return f;
    }
};

struct TryFinally : Stmt {
    StmtP body, fin;
    Flow exec(Ctx& c) override {
        Flow f;
        try {
            f = body->exec(c);
        } catch (ScriptError& e) {
            // fin runs for non-fatal errors before the error goes on; if fin throws, its exception
            // replaces the original one.
            if (!e.fatal && fin)
                fin->exec(c);
            throw;
        }
        if (fin) {
            Flow g = fin->exec(c);
            // A non-Normal flow from fin overrides the body's, e.g. Exit in fin wins over Break in
            // the body.
            if (g != Flow::Normal)
                return g;
        }
        return f;
    }
};

struct RaiseStmt : Stmt {
    ExprP what; // null: raise the exception being handled again
    Flow exec(Ctx& c) override;
};

struct FlowStmt : Stmt {
    Flow f;
    explicit FlowStmt(Flow x) : f(x) {}
    // Returns its flow so that the enclosing blocks and loops act on it.
    Flow exec(Ctx&) override { return f; }
};

struct IncDec : Stmt {
    ExprP var, amount;
    bool dec = false;
    VType tag = VType::Int;
    Flow exec(Ctx& c) override {
        // The amount is evaluated before the target, defaulting to 1.
        const int64_t n = amount ? amount->evalInt(c) : 1;
        std::shared_ptr<Box> keep;
        if (var->addressable()) {
            Value* v = var->ref(c, keep);
            // One level of Ref is followed, Null reads as 0, and the sum wraps, e.g. Inc(x, 2) on
            // 5 gives 7.
            Value& t = v->t == VType::Ref ? *v->ref : *v;
            const int64_t cur =
                (t.t == VType::Int || t.t == VType::Char || t.t == VType::Null) ? t.i : t.toInt();
            t.i = dec ? wrapSub(cur, n) : wrapAdd(cur, n);
            t.t = tag;
        } else {
            // A target that is not addressable is read through evalInt and written back through
            // store.
            const int64_t cur = var->evalInt(c);
            Value nv(dec ? wrapSub(cur, n) : wrapAdd(cur, n));
            nv.t = tag;
            var->store(c, nv);
        }
        return Flow::Normal;
    }
};

} // namespace qev::script::detail
