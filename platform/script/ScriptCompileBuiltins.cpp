// The built-in routines (Inc, Length, SetLength, Ord, Abs, ...) and their nodes.

#include "platform/script/ScriptParser.h"

#include <cmath>

namespace qev::script::detail {

struct LengthExpr : IntNode {
    ExprP e;
    int64_t evalInt(Ctx& c) override {
        // Length is chosen by the argument's static type. A String counts QChar (UTF-16) units, as
        // QString::size gives them. A Char gives 1 without evaluating its expression. Anything
        // else is evaluated as a Value.
        if (e->type->kind == Kind::String)
            return e->evalStr(c).size();
        if (e->type->kind == Kind::Char)
            return 1;
        Value v = e->eval(c);
        // An array value answers with its item count. An Array-tagged value without array data
        // gives 0. Any other value gives the length of its string form, so a Variant holding 123
        // gives 3.
        if (ArrayData* a = v.arrayData())
            return int64_t(a->items.size());
        if (v.t == VType::Array)
            return 0;
        return v.toString().size();
    }
};

// High and Low worked out while running, for dynamic arrays, strings and Variants. A string runs
// from 1 to its size. An array runs from its stored low to low + count - 1: low 0 with 3 items
// gives Low 0 and High 2. A value with no array data gives Low 0 and High -1.
struct BoundExpr : IntNode {
    ExprP e;
    bool high = false;
    int64_t evalInt(Ctx& c) override {
        Value v = e->eval(c);
        if (v.t == VType::Str)
            return high ? v.s.size() : 1;
        ArrayData* a = v.arrayData();
        const int64_t low = a ? a->low : 0;
        return high ? low + (a ? int64_t(a->items.size()) : 0) - 1 : low;
    }
};

struct SetLengthExpr : Expr {
    ExprP var, len;
    Value eval(Ctx& c) override {
        // The limit depends on the variable's kind. A negative length reports an index error; a
        // length over the limit reports that the value is too long.
        const int64_t n = len->evalInt(c);
        if (n < 0 || n > (var->type->kind == Kind::String ? kMaxStringLength : kMaxArrayLength))
            fail(n < 0 ? msg::indexOutOfRange(n) : msg::arrayTooLong());
        // The bytes are charged before the variable is touched: n QChars for a string, n Values
        // for an array.
        c.charge(n * int64_t(var->type->kind == Kind::String ? sizeof(QChar) : sizeof(Value)), line,
                 col);
        std::shared_ptr<Box> keep;
        Value* p = var->ref(c, keep);
        // A by-reference slot is followed to the variable it refers to.
        Value& t = p->t == VType::Ref ? *p->ref : *p;
        if (var->type->kind == Kind::String) {
            // The string is resized on a copy and padded with spaces. For "abc", length 5 gives
            // "abc  " and length 2 gives "ab".
            QString s = t.s;
            s.resize(qsizetype(n), QLatin1Char(' '));
            t.s = s;
            t.t = VType::Str;
            return Value();
        }
        // A new block each time: references to the old items stay valid.
        std::vector<Value> items;
        items.reserve(size_t(n));
        // The old array may be absent, for example when the variable holds no array yet. Then
        // every item takes the element type's default. With [x,y,z] and n = 5, the result is
        // [x,y,z,d,d], where d is that default.
        const ArrayData* old = t.arrayData();
        for (int64_t k = 0; k < n; ++k)
            items.push_back(old && k < int64_t(old->items.size()) ? old->items[size_t(k)]
                                                                  : defaultValue(var->type->elem));
        t = Value::array(std::move(items));
        return Value();
    }
};

struct ChrExpr : CharNode {
    ExprP e;
    int64_t evalInt(Ctx& c) override {
        // The code must fit one UTF-16 unit (0..65535) or an index error is raised. The number
        // passes through unchanged, and the node's Char type makes it a character.
        const int64_t v = e->evalInt(c);
        if (v < 0 || v > 0xFFFF)
            fail(msg::indexOutOfRange(v));
        return v;
    }
};

struct AssignedExpr : BoolNode {
    ExprP e;
    bool evalBool(Ctx& c) override {
        // Null or unassigned gives false. An Object or Int counts only when it is nonzero and the
        // object table still finds that handle. Any other value, a string for example, gives true.
        Value v = e->eval(c);
        if (v.isNullOrUnassigned())
            return false;
        if (v.t == VType::Object || v.t == VType::Int)
            return v.i != 0 && ObjectTable::instance().find(v.i);
        return true;
    }
};

struct SuccExpr : IntNode {
    ExprP e;
    int64_t delta = 1;
    // Succ uses delta +1 and Pred uses -1, added with wrapAdd.
    int64_t evalInt(Ctx& c) override { return wrapAdd(e->evalInt(c), delta); }
};

struct AbsInt : IntNode {
    ExprP e;
    bool square = false;
    int64_t evalInt(Ctx& c) override {
        const int64_t v = e->evalInt(c);
        // Squaring uses wrapMul. A negative value is negated as wrapSub(0, v).
        return square ? wrapMul(v, v) : (v < 0 ? wrapSub(0, v) : v);
    }
};
struct AbsFloat : FloatNode {
    ExprP e;
    bool square = false;
    double evalFloat(Ctx& c) override {
        const double v = e->evalFloat(c);
        return square ? v * v : std::fabs(v);
    }
};
struct AbsVariant : Expr {
    ExprP e;
    bool square = false;
    Value eval(Ctx& c) override {
        Value v = e->eval(c);
        // Null stays Null and an Int stays an Int, so Abs(-3) gives Int 3. Any other value is
        // turned into a Double first.
        if (v.t == VType::Null)
            return v;
        if (v.t == VType::Int)
            return Value(square ? wrapMul(v.i, v.i) : (v.i < 0 ? wrapSub(0, v.i) : v.i));
        const double d = v.toFloat();
        return Value(square ? d * d : std::fabs(d));
    }
};

/* builtin -> (Inc | Dec | Length | SetLength | High | Low | Ord | Chr | Assigned
            | Succ | Pred | Abs | Sqr) '(' exprlist ')' */
ExprP Compiler::builtin(int id, const Token& at) {
    const QString name = at.text;
    expect("(");
    std::vector<ExprP> a = exprList(")");
    // Too few arguments are reported at the builtin's name. Too many are reported at the first
    // extra one: Length(x, y) reports at y.
    auto need = [&](size_t lo, size_t hi) {
        if (a.size() < lo)
            errorAt(msg::notEnoughArguments(name), at.line, at.col);
        if (a.size() > hi)
            errorAt(msg::tooManyArguments(name), a[hi]->line, a[hi]->col);
    };
    switch (id) {
    case BInc:
    case BDec: {
        need(1, 2);
        // Inc and Dec need an assignable ordinal or Variant. A Char variable is stepped with the
        // Char tag and everything else with Int. The optional amount is coerced to Integer.
        if (!a[0]->assignable() || !(a[0]->type->ordinal() || a[0]->type->kind == Kind::Variant))
            errorAt(msg::varArgument(), a[0]->line, a[0]->col);
        auto s = std::make_unique<IncDec>();
        s->dec = id == BDec;
        s->tag = a[0]->type->kind == Kind::Char ? VType::Char : VType::Int;
        s->var = std::move(a[0]);
        if (a.size() > 1)
            s->amount = coerce(std::move(a[1]), I.tInt);
        // Inc and Dec are statements; wrap them so a statement list takes them.
        struct IncDecExpr : Expr {
            std::unique_ptr<IncDec> s;
            Value eval(Ctx& c) override {
                s->exec(c);
                return Value();
            }
        };
        // The wrapper is typed Void and marked as a call, so it can stand alone as a statement.
        auto e = node<IncDecExpr>(I.tVoid, at.line, at.col);
        e->s = std::move(s);
        e->isCall = true;
        return e;
    }
    case BLength: {
        need(1, 1);
        Kind k = a[0]->type->kind;
        if (k != Kind::String && k != Kind::Char && k != Kind::Array && k != Kind::Variant)
            errorAt(msg::incompatible(typeName(a[0]->type), QStringLiteral("String")), a[0]->line,
                    a[0]->col);
        auto n = node<LengthExpr>(I.tInt, at.line, at.col);
        n->e = std::move(a[0]);
        return n;
    }
    case BSetLength: {
        need(2, 2);
        Kind k = a[0]->type->kind;
        // SetLength needs an addressable String or dynamic array. Static arrays and other kinds
        // report a var-argument error.
        if (!a[0]->addressable() ||
            !(k == Kind::String || (k == Kind::Array && a[0]->type->dynamic)))
            errorAt(msg::varArgument(), a[0]->line, a[0]->col);
        auto n = node<SetLengthExpr>(I.tVoid, at.line, at.col);
        n->var = std::move(a[0]);
        n->len = coerce(std::move(a[1]), I.tInt);
        n->isCall = true;
        return n;
    }
    case BHigh:
    case BLow: {
        need(1, 1);
        Type* t = a[0]->type;
        // A static array's bounds come from its type and fold to constants. An enum folds to 0 and
        // count - 1, typed as the enum itself, so (a, b, c) gives High 2. Only dynamic arrays,
        // strings and Variants reach the runtime node.
        if (t->kind == Kind::Array && !t->dynamic)
            return constant(I.tInt, Value(id == BHigh ? t->high : t->low), at.line, at.col);
        if (t->kind == Kind::Enum)
            return constant(t, Value(int64_t(id == BHigh ? t->enumNames.size() - 1 : 0)), at.line,
                            at.col);
        if (t->kind != Kind::Array && t->kind != Kind::String && t->kind != Kind::Variant)
            errorAt(msg::incompatible(typeName(t), QStringLiteral("Array")), a[0]->line, a[0]->col);
        auto n = node<BoundExpr>(I.tInt, at.line, at.col);
        n->high = id == BHigh;
        n->e = std::move(a[0]);
        return n;
    }
    case BOrd: {
        need(1, 1);
        if (!a[0]->type->ordinal() && a[0]->type->kind != Kind::Variant)
            errorAt(msg::ordinalExpected(), a[0]->line, a[0]->col);
        auto n = node<OrdExpr>(I.tInt, at.line, at.col);
        const bool c = a[0]->isConst;
        n->e = std::move(a[0]);
        // Ord is folded to a constant when its argument is constant.
        return c ? fold(std::move(n)) : ExprP(std::move(n));
    }
    case BChr: {
        need(1, 1);
        auto n = node<ChrExpr>(I.tChar, at.line, at.col);
        // The argument is coerced to Integer first, and the node is folded when that is constant.
        n->e = coerce(std::move(a[0]), I.tInt);
        const bool c = n->e->isConst;
        return c ? fold(std::move(n)) : ExprP(std::move(n));
    }
    case BAssigned: {
        need(1, 1);
        const Kind k = a[0]->type->kind;
        // Assigned accepts class, Variant, nil and Integer arguments, since integers can hold
        // object handles.
        if (k != Kind::Class && k != Kind::Variant && k != Kind::Nil && k != Kind::Integer)
            errorAt(msg::incompatible(typeName(a[0]->type), QStringLiteral("TObject")), a[0]->line,
                    a[0]->col);
        auto n = node<AssignedExpr>(I.tBool, at.line, at.col);
        n->e = std::move(a[0]);
        return n;
    }
    case BSucc:
    case BPred: {
        need(1, 1);
        if (!a[0]->type->ordinal())
            errorAt(msg::ordinalExpected(), a[0]->line, a[0]->col);
        Type* t = a[0]->type;
        auto n = node<SuccExpr>(I.tInt, at.line, at.col);
        n->delta = id == BSucc ? 1 : -1;
        n->e = std::move(a[0]);
        // The node computes an Integer. For Char, enum or Boolean arguments it is wrapped in
        // Retype, so the result keeps the argument's type.
        if (t->kind == Kind::Integer)
            return n;
        auto r = std::make_unique<Retype>(std::move(n), t);
        r->line = at.line;
        r->col = at.col;
        return r;
    }
    case BAbs:
    case BSqr: {
        need(1, 1);
        // The node follows the argument's static kind: Integer, Float or Variant. The result type
        // follows the same choice.
        const Kind k = a[0]->type->kind;
        if (k == Kind::Integer) {
            auto n = node<AbsInt>(I.tInt, at.line, at.col);
            n->square = id == BSqr;
            n->e = std::move(a[0]);
            return n;
        }
        if (k == Kind::Float) {
            auto n = node<AbsFloat>(I.tFloat, at.line, at.col);
            n->square = id == BSqr;
            n->e = std::move(a[0]);
            return n;
        }
        if (k == Kind::Variant) {
            auto n = node<AbsVariant>(I.tVariant, at.line, at.col);
            n->square = id == BSqr;
            n->e = std::move(a[0]);
            return n;
        }
        errorAt(msg::incompatible(typeName(a[0]->type), QStringLiteral("Double")), a[0]->line,
                a[0]->col);
    }
    default:
        break;
    }
    // A builtin id that none of the cases handles is reported as undeclared.
    errorAt(msg::undeclared(name), at.line, at.col);
}
} // namespace qev::script::detail
