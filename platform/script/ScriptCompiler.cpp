// Type rules of the compiler (compatibility, coercions, binary operators)
// and its entry points.

#include "platform/script/ScriptParser.h"

#include <cmath>

namespace qev::script::detail {

// Checks whether a value of type b may be stored where type a is expected, so the test is
// one-sided: a Variant a accepts anything, and for classes b's class must inherit a's class. Enums
// match by name with case ignored, arrays need the same dynamic flag and recursively compatible
// elements, and any other pair of equal kinds passes.
bool Compiler::compatibleVar(const Type* a, const Type* b) const {
    if (a == b || a->kind == Kind::Variant)
        return true;
    if (a->kind != b->kind)
        return false;
    switch (a->kind) {
    case Kind::Enum:
        return a->name.compare(b->name, Qt::CaseInsensitive) == 0;
    case Kind::Class:
        return b->cls && a->cls && b->cls->inherits(a->cls);
    case Kind::Array:
        return a->dynamic == b->dynamic && compatibleVar(a->elem, b->elem);
    default:
        return true;
    }
}

// Turns an untyped bracket literal into a set literal when t is a Set, or otherwise into an array
// literal whose element type comes from t for arrays and is Variant for every other target.
ExprP Compiler::bracketTo(ExprP e, Type* t) {
    // A bracket literal arrives as a SetLiteral without a set type yet.
    auto* lit = static_cast<SetLiteral*>(e.get());
    if (t->kind == Kind::Set) {
        for (auto& it : lit->items) {
            // With a known, non-Variant element type each bound is coerced to it; without one, the
            // bounds are only required to be ordinal.
            if (t->elem && t->elem->kind != Kind::Variant) {
                it.first = coerce(std::move(it.first), t->elem);
                if (it.second)
                    it.second = coerce(std::move(it.second), t->elem);
            } else if (!it.first->type->ordinal() || (it.second && !it.second->type->ordinal())) {
                errorAt(msg::ordinalExpected(), it.first->line, it.first->col);
            }
        }
        // The set type is attached only after the items are coerced, so a fold sees the final
        // element types.
        lit->type = t;
        bool allConst = true;
        for (auto& it : lit->items)
            allConst = allConst && it.first->isConst && (!it.second || it.second->isConst);
        // Folding needs every bound of every item to be constant; a single variable keeps the
        // whole literal as a runtime node.
        return allConst ? fold(std::move(e)) : std::move(e);
    }
    // For a Variant target the literal becomes a dynamic array of Variant, reusing a registered
    // type of that name if findType returns one.
    Type* elem = t->kind == Kind::Array ? t->elem : I.tVariant;
    auto arr = node<ArrayLiteral>(
        t->kind == Kind::Array ? t : I.findType(QStringLiteral("array of Variant")), e->line,
        e->col);
    // When no such type was found, one is created on the spot as a dynamic array of Variant.
    if (!arr->type) {
        Type* at = I.newType(Kind::Array, QStringLiteral("array of Variant"));
        at->elem = I.tVariant;
        at->dynamic = true;
        arr->type = at;
    }
    for (auto& it : lit->items) {
        // A range item such as 1..3 only has meaning in a set, so in an array it is reported as a
        // Set used where this type is expected.
        if (it.second)
            errorAt(msg::incompatible(QStringLiteral("Set"), typeName(t)), it.first->line,
                    it.first->col);
        arr->items.push_back(coerce(std::move(it.first), elem));
    }
    return arr;
}

// Converts e to type t by returning it unchanged, wrapping it in a conversion node, replacing it
// with a folded constant, or reporting it as incompatible. The order of checks matters: void
// values, bracket literals and the Char-to-Variant case are handled before the shortcut for
// identical types or a Variant target.
ExprP Compiler::coerce(ExprP e, Type* t) {
    Type* s = e->type;
    if (s->kind == Kind::Void)
        errorAt(msg::notAValue(), e->line, e->col);
    if (s->kind == Kind::Bracket) {
        if (t->kind == Kind::Set || t->kind == Kind::Array || t->kind == Kind::Variant)
            return bracketTo(std::move(e), t);
        errorAt(msg::incompatible(typeName(s), typeName(t)), e->line, e->col);
    }
    const int line = e->line, col = e->col;
    // This must precede the Variant shortcut below, which would otherwise store the character
    // unchanged.
    if (t->kind == Kind::Variant && s->kind == Kind::Char) {
        // A character in a Variant is a text, as in Delphi.
        auto n = std::make_unique<CharToStr>(std::move(e), I.tStr);
        n->line = line;
        n->col = col;
        return n->e->isConst ? fold(std::move(n)) : std::move(n);
    }
    if (s == t || t->kind == Kind::Variant)
        return e;
    // A Variant source is wrapped in Unbox with the target type instead of being checked here.
    if (s->kind == Kind::Variant) {
        auto u = std::make_unique<Unbox>(std::move(e), t);
        u->line = line;
        u->col = col;
        return u;
    }
    bool ok = false;
    switch (t->kind) {
    case Kind::Integer:
        ok = s->kind == Kind::Integer;
        break;
    case Kind::Float:
        // An integer in a float context is widened with IntToFloat; a constant such as 3 is folded
        // at once into the float constant 3.0.
        if (s->kind == Kind::Integer) {
            auto n = std::make_unique<IntToFloat>(std::move(e), t);
            n->line = line;
            n->col = col;
            return n->e->isConst ? fold(std::move(n)) : std::move(n);
        }
        // Plain floats and dates share the Float kind and differ only in isDate, so passing
        // between them only needs a Retype node.
        if (s->kind == Kind::Float && s->isDate != t->isDate) {
            auto n = std::make_unique<Retype>(std::move(e), t);
            n->line = line;
            n->col = col;
            return n;
        }
        ok = s->kind == Kind::Float;
        break;
    case Kind::Char:
        // A constant string of exactly one character, such as 'x', becomes a Char constant; longer
        // or non-constant strings fall through to the check below and are rejected.
        if (s->kind == Kind::String && e->isConst) {
            const QString v = static_cast<ConstExpr*>(e.get())->v.toString();
            if (v.size() == 1)
                return constant(t, Value::chr(v.at(0).unicode()), line, col);
        }
        ok = s->kind == Kind::Char;
        break;
    case Kind::String:
        if (hasText(s))
            return textOf(std::move(e));
        if (s->kind == Kind::Char) {
            auto n = std::make_unique<CharToStr>(std::move(e), t);
            n->line = line;
            n->col = col;
            return n->e->isConst ? fold(std::move(n)) : std::move(n);
        }
        ok = s->kind == Kind::String;
        break;
    case Kind::Boolean:
        ok = s->kind == Kind::Boolean;
        break;
    case Kind::Enum:
        ok = s->kind == Kind::Enum && s->name.compare(t->name, Qt::CaseInsensitive) == 0;
        break;
    case Kind::Set:
        // Sets match when either side has no element type yet, or when both element types have the
        // same kind.
        ok = s->kind == Kind::Set && (!s->elem || !t->elem || s->elem->kind == t->elem->kind);
        break;
    case Kind::Array:
        // The target's element type is the accepting side; a static array target also needs the
        // same low and high bounds, while a dynamic target takes any bounds.
        ok = s->kind == Kind::Array && compatibleVar(t->elem, s->elem) &&
             (t->dynamic || (s->low == t->low && s->high == t->high));
        break;
    case Kind::Class:
        // nil becomes an object constant 0 carrying the target class type.
        if (s->kind == Kind::Nil)
            return constant(t, Value::object(0), line, col);
        // A class type without cls accepts any class value.
        ok = s->kind == Kind::Class && (!t->cls || (s->cls && s->cls->inherits(t->cls)));
        break;
    default:
        break;
    }
    if (!ok)
        errorAt(msg::incompatible(typeName(s), typeName(t)), line, col);
    // When kinds match but the Type objects differ, only a constant takes on the target type; a
    // non-constant integer or string keeps its own type.
    if (s->kind == t->kind && s != t && (t->kind == Kind::Integer || t->kind == Kind::String))
        e->type = e->isConst ? t : e->type;
    return e;
}

// A node of two operands (and, when it has one, the operator).
template <class N>
ExprP pair(ExprP a, ExprP b, Type* t, Op op = Op::Add) {
    // Only node types that declare an op member receive it; for the others the op argument is
    // ignored.
    auto n = std::make_unique<N>();
    if constexpr (requires { n->op; })
        n->op = op;
    n->a = std::move(a);
    n->b = std::move(b);
    n->type = t;
    return n;
}

// An integer operation; with a constant right operand, one of the nodes that
// hold it (and read a variable's slot directly).
template <template <Op> class Plain, template <Op> class WithK, template <class, Op> class VarK,
          Op O>
ExprP intPair(ExprP a, ExprP b, Type* t) {
    // The specialised nodes are built only when b is an Int or Char constant and a is not
    // constant; everything else becomes a plain two-operand node.
    const auto* k = dynamic_cast<const ConstExpr*>(b.get());
    if (!k || a->isConst || (k->v.t != VType::Int && k->v.t != VType::Char))
        return pair<Plain<O>>(std::move(a), std::move(b), t);
    // Builds a node that reads the variable's slot directly, with the access kind taken from the
    // VarExpr type. For example, x + 1 with a local x becomes VarIntBinK<LocalAccess, Add> holding
    // x's slot and k = 1.
    auto onVar = [&](auto* var) -> ExprP {
        using A = typename std::remove_pointer_t<decltype(var)>::Access;
        auto n = std::make_unique<VarK<A, O>>();
        n->slot = var->slot;
        n->k = k->v.i;
        n->type = t;
        return n;
    };
    // Local, global and ref variables are tried in turn; any other left operand is kept as a child
    // of a WithK node.
    if (auto* v = dynamic_cast<VarExpr<LocalAccess>*>(a.get()))
        return onVar(v);
    if (auto* v = dynamic_cast<VarExpr<GlobalAccess>*>(a.get()))
        return onVar(v);
    if (auto* v = dynamic_cast<VarExpr<RefAccess>*>(a.get()))
        return onVar(v);
    auto n = std::make_unique<WithK<O>>();
    n->a = std::move(a);
    n->k = k->v.i;
    n->type = t;
    return n;
}

template <Op O>
ExprP intBin(ExprP a, ExprP b, Type* t) {
    return intPair<IntBin, IntBinK, VarIntBinK, O>(std::move(a), std::move(b), t);
}

template <Op O>
ExprP intCmp(ExprP a, ExprP b, Type* t) {
    return intPair<IntCmp, IntCmpK, VarIntCmpK, O>(std::move(a), std::move(b), t);
}

// Any op outside Eq to Le falls into the default and becomes Ge, so callers must pass only
// comparison operators.
ExprP mkIntCmp(Op op, ExprP a, ExprP b, Type* t) {
    switch (op) {
    case Op::Eq:
        return intCmp<Op::Eq>(std::move(a), std::move(b), t);
    case Op::Ne:
        return intCmp<Op::Ne>(std::move(a), std::move(b), t);
    case Op::Lt:
        return intCmp<Op::Lt>(std::move(a), std::move(b), t);
    case Op::Gt:
        return intCmp<Op::Gt>(std::move(a), std::move(b), t);
    case Op::Le:
        return intCmp<Op::Le>(std::move(a), std::move(b), t);
    default:
        return intCmp<Op::Ge>(std::move(a), std::move(b), t);
    }
}

// Same mapping as mkIntCmp, for node templates that hold both operands; Ge is again the default.
template <template <Op> class N>
ExprP mkCmp(Op op, ExprP a, ExprP b, Type* t) {
    switch (op) {
    case Op::Eq:
        return pair<N<Op::Eq>>(std::move(a), std::move(b), t);
    case Op::Ne:
        return pair<N<Op::Ne>>(std::move(a), std::move(b), t);
    case Op::Lt:
        return pair<N<Op::Lt>>(std::move(a), std::move(b), t);
    case Op::Gt:
        return pair<N<Op::Gt>>(std::move(a), std::move(b), t);
    case Op::Le:
        return pair<N<Op::Le>>(std::move(a), std::move(b), t);
    default:
        return pair<N<Op::Ge>>(std::move(a), std::move(b), t);
    }
}

// Symbols are looked up by their text and keywords by the up field of the token; anything not in
// either table yields Op::Add.
Op opOf(const Token& t) {
    if (t.t == Tok::Sym) {
        static const QHash<QString, Op> syms = {
            {"+", Op::Add}, {"-", Op::Sub}, {"*", Op::Mul}, {"/", Op::Div}, {"=", Op::Eq},
            {"<>", Op::Ne}, {"<", Op::Lt},  {">", Op::Gt},  {"<=", Op::Le}, {">=", Op::Ge}};
        return syms.value(t.text, Op::Add);
    }
    static const QHash<QString, Op> words = {
        {"DIV", Op::IntDiv}, {"MOD", Op::Mod}, {"AND", Op::And}, {"OR", Op::Or},
        {"XOR", Op::Xor},    {"SHL", Op::Shl}, {"SHR", Op::Shr}, {"IN", Op::In}};
    return words.value(t.up, Op::Add);
}

// Relies on Eq, Ne, Lt, Gt, Le and Ge lying next to each other in the Op enum.
bool isComparison(Op op) {
    return op >= Op::Eq && op <= Op::Ge;
}

// Type-checks one binary operator and builds its node. Operands are dispatched in a fixed order:
// in, bracket literals, Variant, set pairs, logical, integer-only, arithmetic, then comparisons.
// Each branch either builds out or reports the operand types as incompatible.
ExprP Compiler::binary(const Token& opTok, ExprP a, ExprP b) {
    const Op op = opOf(opTok);
    const int line = opTok.line, col = opTok.col;
    // Captured before any branch moves or coerces the operands.
    const bool bothConst = a->isConst && b->isConst;
    // One more than the deeper operand; for example, operands of depth 3 and 5 give 6, which is
    // then checked against kMaxExprDepth.
    const int depth = std::max(a->depth, b->depth) + 1;
    for (Expr* x : {a.get(), b.get()})
        if (x->type->kind == Kind::Void)
            errorAt(msg::notAValue(), x->line, x->col);
    Type* ta = a->type;
    Type* tb = b->type;
    ExprP out;
    auto bad = [&]() -> ExprP {
        errorAt(msg::incompatible(typeName(ta), typeName(tb)), line, col);
    };
    const bool logical = op == Op::And || op == Op::Or || op == Op::Xor;
    const bool arithmetic = op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div;

    // For c in ['a'..'z'], the bracket becomes a Set whose element type is the left operand's
    // type, or no element type when the left side is a Variant, so the items are then only
    // required to be ordinal.
    if (op == Op::In) {
        if (tb->kind == Kind::Bracket) {
            Type* st = I.newType(Kind::Set, QStringLiteral("Set"));
            st->elem = ta->kind == Kind::Variant ? nullptr : ta;
            b = bracketTo(std::move(b), st);
            tb = b->type;
        }
        if (tb->kind == Kind::Set && (ta->ordinal() || ta->kind == Kind::Variant))
            out = pair<InSet>(std::move(a), std::move(b), I.tBool);
        else if (tb->kind == Kind::Variant)
            out = pair<VariantCmp>(std::move(a), std::move(b), I.tBool, Op::In);
        else
            return bad();
    } else if (ta->kind == Kind::Bracket || tb->kind == Kind::Bracket) {
        // The set type is taken from whichever side is already a set, so in s + [1] the literal
        // takes on s's element type; two bracket literals share one new Set type.
        Type* st = ta->kind == Kind::Set   ? ta
                   : tb->kind == Kind::Set ? tb
                                           : I.newType(Kind::Set, QStringLiteral("Set"));
        if (ta->kind == Kind::Bracket)
            a = bracketTo(std::move(a), st);
        if (tb->kind == Kind::Bracket)
            b = bracketTo(std::move(b), st);
        // The recursive call sees real set operands, and depth and constness are worked out again
        // from the new nodes.
        return binary(opTok, std::move(a), std::move(b));
    } else if (ta->kind == Kind::Variant || tb->kind == Kind::Variant) {
        // A Variant compared with an object or nil allows only = and <>.
        const bool objects = ta->kind == Kind::Class || tb->kind == Kind::Class ||
                             ta->kind == Kind::Nil || tb->kind == Kind::Nil;
        if (objects && op != Op::Eq && op != Op::Ne)
            return bad();
        if (isComparison(op))
            out = pair<VariantCmp>(std::move(a), std::move(b), I.tBool, op);
        else
            out = pair<VariantBin>(std::move(a), std::move(b), I.tVariant, op);
    } else if (ta->kind == Kind::Set && tb->kind == Kind::Set) {
        // Set union, difference and intersection keep the left set's type; =, <>, <= and >=
        // compare sets, and < or > is rejected.
        if (op == Op::Add || op == Op::Sub || op == Op::Mul)
            out = pair<SetBin>(std::move(a), std::move(b), ta, op);
        else if (op == Op::Eq || op == Op::Ne || op == Op::Le || op == Op::Ge)
            out = pair<SetCmp>(std::move(a), std::move(b), I.tBool, op);
        else
            return bad();
    } else if (logical) {
        // and, or and xor are boolean on Boolean operands and bitwise on Integer operands; any
        // other mix is rejected.
        if (ta->kind == Kind::Boolean && tb->kind == Kind::Boolean) {
            out = op == Op::And  ? pair<BoolAnd>(std::move(a), std::move(b), I.tBool)
                  : op == Op::Or ? pair<BoolOr>(std::move(a), std::move(b), I.tBool)
                                 : pair<BoolXor>(std::move(a), std::move(b), I.tBool);
        } else if (ta->kind == Kind::Integer && tb->kind == Kind::Integer) {
            out = op == Op::And  ? intBin<Op::And>(std::move(a), std::move(b), I.tInt)
                  : op == Op::Or ? intBin<Op::Or>(std::move(a), std::move(b), I.tInt)
                                 : intBin<Op::Xor>(std::move(a), std::move(b), I.tInt);
        } else {
            return bad();
        }
    } else if (op == Op::IntDiv || op == Op::Mod || op == Op::Shl || op == Op::Shr) {
        if (ta->kind != Kind::Integer || tb->kind != Kind::Integer)
            return bad();
        out = op == Op::IntDiv ? intBin<Op::IntDiv>(std::move(a), std::move(b), I.tInt)
              : op == Op::Mod  ? intBin<Op::Mod>(std::move(a), std::move(b), I.tInt)
              : op == Op::Shl  ? intBin<Op::Shl>(std::move(a), std::move(b), I.tInt)
                               : intBin<Op::Shr>(std::move(a), std::move(b), I.tInt);
    } else if (arithmetic) {
        // Concatenation applies whenever both sides are stringish, for example a Char plus a
        // String, with both first coerced to String.
        if (op == Op::Add && ta->stringish() && tb->stringish()) {
            out =
                pair<StrConcat>(coerce(std::move(a), I.tStr), coerce(std::move(b), I.tStr), I.tStr);
        } else if (ta->kind == Kind::Integer && tb->kind == Kind::Integer && op != Op::Div) {
            out = op == Op::Add   ? intBin<Op::Add>(std::move(a), std::move(b), I.tInt)
                  : op == Op::Sub ? intBin<Op::Sub>(std::move(a), std::move(b), I.tInt)
                                  : intBin<Op::Mul>(std::move(a), std::move(b), I.tInt);
        } else if (ta->numeric() && tb->numeric()) {
            // A date plus or minus a number of days is still a date.
            Type* t =
                (op == Op::Add || op == Op::Sub) && (ta->isDate != tb->isDate) ? I.tDate : I.tFloat;
            // Integer division with / also arrives here: 7 / 2 becomes a float division giving
            // 3.5.
            a = coerce(std::move(a), I.tFloat);
            b = coerce(std::move(b), I.tFloat);
            out = op == Op::Add   ? pair<FloatBin<Op::Add>>(std::move(a), std::move(b), t)
                  : op == Op::Sub ? pair<FloatBin<Op::Sub>>(std::move(a), std::move(b), t)
                  : op == Op::Mul ? pair<FloatBin<Op::Mul>>(std::move(a), std::move(b), t)
                                  : pair<FloatBin<Op::Div>>(std::move(a), std::move(b), t);
        } else {
            return bad();
        }
    } else {
        // comparisons
        const bool sameEnum = ta->kind == Kind::Enum && tb->kind == Kind::Enum &&
                              ta->name.compare(tb->name, Qt::CaseInsensitive) == 0;
        // Object and nil equality is compared with the same integer comparison nodes as integers,
        // chars and matching enums.
        const bool objects = (ta->kind == Kind::Class || ta->kind == Kind::Nil) &&
                             (tb->kind == Kind::Class || tb->kind == Kind::Nil) &&
                             (op == Op::Eq || op == Op::Ne);
        if ((ta->kind == Kind::Integer && tb->kind == Kind::Integer) ||
            (ta->kind == Kind::Char && tb->kind == Kind::Char) || sameEnum || objects)
            out = mkIntCmp(op, std::move(a), std::move(b), I.tBool);
        else if (ta->numeric() && tb->numeric())
            out = mkCmp<FloatCmp>(op, coerce(std::move(a), I.tFloat),
                                  coerce(std::move(b), I.tFloat), I.tBool);
        else if (ta->stringish() && tb->stringish())
            out = mkCmp<StrCmp>(op, coerce(std::move(a), I.tStr), coerce(std::move(b), I.tStr),
                                I.tBool);
        else if (ta->kind == Kind::Boolean && tb->kind == Kind::Boolean)
            out = mkCmp<BoolCmp>(op, std::move(a), std::move(b), I.tBool);
        else
            return bad();
    }
    // The node's position is the operator token, not the start of the left operand.
    out->line = line;
    out->col = col;
    out->depth = depth;
    if (depth > kMaxExprDepth)
        errorAt(msg::tooComplex(), line, col);
    return bothConst ? fold(std::move(out)) : std::move(out);
}

// Compiles impl.script and reports a ScriptError through impl.error with its position. A failed
// allocation is reported as a memory error at position 0, 0, and other exception types are not
// caught here.
bool compileProgram(Impl& impl) {
    try {
        Compiler c(impl, impl.script);
        c.program();
        return true;
    } catch (ScriptError& e) {
        impl.error.message = e.message;
        impl.error.line = e.line;
        impl.error.column = e.column;
        return false;
    } catch (const std::bad_alloc&) {
        impl.error = {msg::memoryExceeded(), 0, 0};
        return false;
    }
}

// Parses only a declaration header into sig at host level; on error only the message text is
// returned, without a position, and allocation failures are not caught here.
bool parseDeclaration(Impl& impl, const QString& text, Signature& sig, QString* error) {
    try {
        Compiler c(impl, text);
        c.hostLevel = true;
        return c.header(sig);
    } catch (ScriptError& e) {
        if (error)
            *error = e.message;
        return false;
    }
}

// Parses type text at host level and returns nullptr on error, with the message written to error
// when it is non-null.
Type* parseTypeText(Impl& impl, const QString& text, QString* error) {
    try {
        Compiler c(impl, text);
        c.hostLevel = true;
        return c.typeFromText();
    } catch (ScriptError& e) {
        if (error)
            *error = e.message;
        return nullptr;
    }
}
} // namespace qev::script::detail
