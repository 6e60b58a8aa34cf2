// The compiler: one pass of recursive descent over the tokens that checks
// types and builds the node tree with every name resolved to a slot, a
// routine, a host function or an object member.

#include "platform/script/ScriptCompiler.h"

#include "platform/script/ScriptCalls.h"
#include "platform/script/ScriptLexer.h"

#include <cmath>
#include <deque>

namespace qev::script::detail {

namespace {

constexpr int kMaxExprDepth = 1000;
constexpr int kMaxNesting = 200;

enum Builtin {
    BInc = 1,
    BDec,
    BLength,
    BSetLength,
    BHigh,
    BLow,
    BOrd,
    BChr,
    BAssigned,
    BSucc,
    BPred,
    BAbs,
    BSqr
};

// ------------------------------------------------------------ builtin nodes

struct LengthExpr : IntNode {
    ExprP e;
    int64_t evalInt(Ctx& c) override {
        if (e->type->kind == Kind::String)
            return e->evalStr(c).size();
        if (e->type->kind == Kind::Char)
            return 1;
        Value v = e->eval(c);
        if (ArrayData* a = v.arrayData())
            return int64_t(a->items.size());
        if (v.t == VType::Array)
            return 0;
        return v.toString().size();
    }
};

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
        const int64_t n = len->evalInt(c);
        if (n < 0 || n > (var->type->kind == Kind::String ? kMaxStringLength : kMaxArrayLength))
            fail(n < 0 ? msg::indexOutOfRange(n) : msg::arrayTooLong());
        std::shared_ptr<Box> keep;
        Value* p = var->ref(c, keep);
        Value& t = p->t == VType::Ref ? *p->ref : *p;
        if (var->type->kind == Kind::String) {
            QString s = t.s;
            s.resize(qsizetype(n), QLatin1Char(' '));
            t.s = s;
            t.t = VType::Str;
            return Value();
        }
        // A new block each time: references to the old items stay valid.
        std::vector<Value> items;
        items.reserve(size_t(n));
        const ArrayData* old = t.arrayData();
        for (int64_t k = 0; k < n; ++k)
            items.push_back(old && k < int64_t(old->items.size()) ? old->items[size_t(k)]
                                                                  : defaultValue(var->type->elem));
        t = Value::array(std::move(items));
        return Value();
    }
};

struct OrdExpr : IntNode {
    ExprP e;
    int64_t evalInt(Ctx& c) override {
        if (e->type->kind == Kind::Boolean)
            return e->evalBool(c) ? 1 : 0;
        if (e->type->kind == Kind::Variant) {
            Value v = e->eval(c);
            if (v.t == VType::Bool)
                return v.b ? 1 : 0;
            if (v.t == VType::Str)
                return v.toChar();
            return v.toInt();
        }
        return e->evalInt(c);
    }
};

struct ChrExpr : CharNode {
    ExprP e;
    int64_t evalInt(Ctx& c) override {
        const int64_t v = e->evalInt(c);
        if (v < 0 || v > 0xFFFF)
            fail(msg::indexOutOfRange(v));
        return v;
    }
};

struct AssignedExpr : BoolNode {
    ExprP e;
    bool evalBool(Ctx& c) override {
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
    int64_t evalInt(Ctx& c) override { return wrapAdd(e->evalInt(c), delta); }
};

struct AbsInt : IntNode {
    ExprP e;
    bool square = false;
    int64_t evalInt(Ctx& c) override {
        const int64_t v = e->evalInt(c);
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
        if (v.t == VType::Null)
            return v;
        if (v.t == VType::Int)
            return Value(square ? wrapMul(v.i, v.i) : (v.i < 0 ? wrapSub(0, v.i) : v.i));
        const double d = v.toFloat();
        return Value(square ? d * d : std::fabs(d));
    }
};

// Exit(value): sets Result, then leaves.
struct ExitWith : Stmt {
    StmtP assign;
    Flow exec(Ctx& c) override {
        assign->exec(c);
        return Flow::Exit;
    }
};

// with o do ...: the object is kept in a slot of the frame.
struct WithStmt : Stmt {
    int slot;
    ExprP obj;
    StmtP body;
    Flow exec(Ctx& c) override {
        Value v = obj->eval(c);
        objectOf(v); // nil or stale objects fail here, at the with
        c.fp[slot] = v;
        return body ? body->exec(c) : Flow::Normal;
    }
};

QString typeName(const Type* t) {
    if (!t)
        return QStringLiteral("?");
    if (t->kind == Kind::Bracket)
        return QStringLiteral("Set");
    return t->name;
}

struct WithScope {
    ClassInfo* cls;
    int slot;
};

// --------------------------------------------------------------- compiler

class Compiler {
public:
    Compiler(Impl& impl, const QString& text) : I(impl), lx(text), text_(text) {
        foldCtx.eng = &impl;
    }

    void program();
    bool header(Signature& sig);
    Type* typeFromText();
    bool hostLevel = false; // declarations go to the engine's own names

private:
    Impl& I;
    Lexer lx;
    QString text_;
    Token tok;
    // Routines of the program level by upper-case name, where their header
    // starts: a call before the declaration reads the header from there.
    QHash<QString, Lexer::Mark> headers;
    void scanHeaders();
    Routine* declareAhead(const QString& up);
    Ctx foldCtx;
    Routine* cur = nullptr; // routine being compiled (the main block too)
    Scope* local = nullptr; // its scope; null at the program level
    // The routines enclosing a nested one being compiled, outermost first.
    struct Enclosing {
        Scope* scope;
        Routine* routine;
    };
    std::vector<Enclosing> enclosing;
    std::deque<Symbol> outerHits; // locals of enclosing routines as found, with their distance
    // The link slots from the routine being compiled out `hops` routines.
    std::vector<int> linkPath(int hops) const {
        std::vector<int> path;
        const Routine* r = cur;
        for (int k = int(enclosing.size()) - 1; hops-- > 0; --k) {
            path.push_back(r->linkSlot);
            r = enclosing[size_t(k)].routine;
        }
        return path;
    }
    std::vector<WithScope> withs;
    int loops = 0;
    int nesting = 0;
    bool inRoutine = false;

    struct Nest {
        Compiler& k;
        explicit Nest(Compiler& c) : k(c) {
            if (++k.nesting > kMaxNesting)
                k.error(msg::tooComplex());
        }
        ~Nest() { --k.nesting; }
    };

    // ---- tokens
    void advance() { tok = lx.next(); }
    [[noreturn]] void error(const QString& m) const { throw ScriptError(m, tok.line, tok.col); }
    [[noreturn]] void errorAt(const QString& m, int line, int col) const {
        throw ScriptError(m, line, col);
    }
    QString describe(const Token& t) const {
        switch (t.t) {
        case Tok::End:
            return QStringLiteral("el final del texto");
        case Tok::Str:
            return msg::q(t.text);
        case Tok::Int:
            return QString::number(t.iv);
        case Tok::Float:
            return QString::number(t.fv);
        default:
            return msg::q(t.text);
        }
    }
    void expect(const char* sym) {
        if (!tok.is(sym))
            error(msg::expected(msg::q(QString::fromLatin1(sym)), describe(tok)));
        advance();
    }
    void expectKw(const char* word) {
        if (!tok.kw(word))
            error(msg::expected(msg::q(QString::fromLatin1(word).toLower()), describe(tok)));
        advance();
    }
    QString ident() {
        if (tok.t != Tok::Ident || isReserved(tok.up))
            error(msg::expected(QStringLiteral("un identificador"), describe(tok)));
        QString n = tok.text;
        advance();
        return n;
    }
    static bool isReserved(const QString& up) {
        static const QSet<QString> words = {
            "AND",    "ARRAY", "BEGIN",  "CASE",    "CONST", "DIV",       "DO",      "DOWNTO",
            "ELSE",   "END",   "EXCEPT", "FINALLY", "FOR",   "FUNCTION",  "IF",      "IN",
            "MOD",    "NIL",   "NOT",    "OF",      "OR",    "PROCEDURE", "PROGRAM", "RAISE",
            "REPEAT", "SET",   "SHL",    "SHR",     "THEN",  "TO",        "TRY",     "TYPE",
            "UNTIL",  "USES",  "VAR",    "WHILE",   "WITH",  "XOR",       "IS",      "AS"};
        return words.contains(up);
    }

    // ---- names
    Symbol* lookup(const QString& up) {
        if (local) {
            auto it = local->find(up);
            if (it != local->end())
                return &*it;
        }
        for (size_t k = enclosing.size(); k-- > 0;) {
            auto it = enclosing[k].scope->find(up);
            if (it == enclosing[k].scope->end())
                continue;
            if (it->k != Symbol::Var)
                return &*it;
            outerHits.push_back(*it);
            outerHits.back().hops = int(enclosing.size() - k);
            return &outerHits.back();
        }
        auto it = I.programScope.find(up);
        if (it != I.programScope.end())
            return &*it;
        it = I.hostScope.find(up);
        if (it != I.hostScope.end())
            return &*it;
        return nullptr;
    }
    void declare(const QString& name, Symbol s, int line, int col) {
        Scope& sc = local ? *local : (hostLevel ? I.hostScope : I.programScope);
        const QString k = key(name);
        if (sc.contains(k))
            errorAt(msg::redeclared(name), line, col);
        sc.insert(k, std::move(s));
    }
    int newSlotLocal() {
        cur->init.push_back(Value());
        return cur->frameSize++;
    }
    int newSlot(const Value& init) {
        if (local) {
            cur->init.push_back(init);
            return cur->frameSize++;
        }
        I.globalInit.push_back(init);
        return int(I.hostVars.size() + I.globalInit.size() - 1);
    }

    // ---- nodes
    template <class N>
    std::unique_ptr<N> node(Type* t, int line, int col) {
        auto n = std::make_unique<N>();
        n->type = t;
        n->line = line;
        n->col = col;
        return n;
    }
    void setDepth(Expr* e, std::initializer_list<const Expr*> kids) {
        int d = 0;
        for (const Expr* k : kids)
            if (k)
                d = std::max(d, k->depth);
        e->depth = d + 1;
        if (e->depth > kMaxExprDepth)
            errorAt(msg::tooComplex(), e->line, e->col);
    }
    ExprP fold(ExprP e) {
        try {
            Value v = e->eval(foldCtx);
            auto c = std::make_unique<ConstExpr>(e->type, std::move(v));
            c->line = e->line;
            c->col = e->col;
            return c;
        } catch (ScriptError& err) {
            errorAt(err.message, e->line, e->col);
        }
    }
    // Unary nodes keep their operand in `a`.
    template <class N>
    ExprP unary(ExprP a, Type* t, const Token& at) {
        auto n = node<N>(t, at.line, at.col);
        n->depth = a->depth + 1;
        n->a = std::move(a);
        return n;
    }
    template <class N>
    bool operandConst(Expr* e) {
        auto* n = dynamic_cast<N*>(e);
        return n && n->a->isConst;
    }
    ExprP foldUnary(ExprP e) {
        if (operandConst<IntNeg>(e.get()) || operandConst<FloatNeg>(e.get()) ||
            operandConst<BoolNot>(e.get()) || operandConst<IntNot>(e.get()) ||
            operandConst<VariantNeg>(e.get()))
            return fold(std::move(e));
        return e;
    }
    ExprP constant(Type* t, Value v, int line = 0, int col = 0) {
        auto c = std::make_unique<ConstExpr>(t, std::move(v));
        c->line = line ? line : tok.line;
        c->col = col ? col : tok.col;
        return c;
    }
    ExprP varNode(const Symbol& s, int line, int col) {
        ExprP e;
        if (s.hops > 0) {
            auto o = std::make_unique<OuterVar>();
            o->slot = s.slot;
            o->byRef = s.byRef;
            o->path = linkPath(s.hops);
            e = std::move(o);
        } else if (s.global)
            e = std::make_unique<VarExpr<GlobalAccess>>(s.slot);
        else if (s.byRef)
            e = std::make_unique<VarExpr<RefAccess>>(s.slot);
        else
            e = std::make_unique<VarExpr<LocalAccess>>(s.slot);
        e->type = s.type;
        e->line = line;
        e->col = col;
        return e;
    }

    ExprP coerce(ExprP e, Type* t);
    bool compatibleVar(const Type* a, const Type* b) const;
    ExprP binary(const Token& opTok, ExprP a, ExprP b);
    ExprP bracketTo(ExprP e, Type* t);

    // ---- declarations
    void declarations();
    void varSection();
    void constSection();
    void typeSection();
    void routine(bool isFunction);
    void params(Signature& sig, bool lenient);
    Type* parseType(bool lenient = false);
    Type* arrayType(bool lenient);
    Value constValue(Type** type, Type* declared = nullptr);
    int64_t ordinalConst(Type** type);

    // ---- statements
    StmtP statement();
    StmtP compound();
    void statementList(Block& b, std::initializer_list<const char*> enders);
    StmtP assignment(ExprP lhs, int line, int col);
    StmtP appendInPlace(Expr* lhs, ExprP& rhs);
    StmtP assignmentOrCall(ExprP e, const Token& at);
    StmtP ifStmt();
    StmtP caseStmt();
    StmtP forStmt();
    StmtP whileStmt();
    StmtP repeatStmt();
    StmtP tryStmt();
    TryExcept::On onClause();
    StmtP withStmt();

    // ---- expressions
    ExprP expr();
    ExprP simple();
    ExprP term();
    ExprP factor();
    ExprP designator(const Token& first);
    ExprP postfix(ExprP e);
    ExprP member(ExprP obj, ClassInfo* cls, const QString& name, int line, int col);
    static bool hasText(const Type* t) {
        return t->kind == Kind::Class && t->cls && t->cls->props.contains(t->cls->textProp);
    }
    ExprP textOf(ExprP obj);
    ExprP builtin(int id, const Token& at);
    ExprP cast(Type* t, const Token& at);
    ClassInfo* classOperand(const ExprP& obj, const Token& op);
    ClassInfo* className();
    void callArgs(const Signature& sig, std::vector<ExprP>& out, const QString& name, int line,
                  int col, bool parens);
    void hostArgs(const Signature& sig, HostArgs& out, const QString& name, int line, int col);
    std::vector<ExprP> exprList(const char* close);
};

// ------------------------------------------------------------- type checks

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

ExprP Compiler::bracketTo(ExprP e, Type* t) {
    // A bracket literal arrives as a SetLiteral without a set type yet.
    auto* lit = static_cast<SetLiteral*>(e.get());
    if (t->kind == Kind::Set) {
        for (auto& it : lit->items) {
            if (t->elem && t->elem->kind != Kind::Variant) {
                it.first = coerce(std::move(it.first), t->elem);
                if (it.second)
                    it.second = coerce(std::move(it.second), t->elem);
            } else if (!it.first->type->ordinal() || (it.second && !it.second->type->ordinal())) {
                errorAt(msg::ordinalExpected(), it.first->line, it.first->col);
            }
        }
        lit->type = t;
        bool allConst = true;
        for (auto& it : lit->items)
            allConst = allConst && it.first->isConst && (!it.second || it.second->isConst);
        return allConst ? fold(std::move(e)) : std::move(e);
    }
    Type* elem = t->kind == Kind::Array ? t->elem : I.tVariant;
    auto arr = node<ArrayLiteral>(
        t->kind == Kind::Array ? t : I.findType(QStringLiteral("array of Variant")), e->line,
        e->col);
    if (!arr->type) {
        Type* at = I.newType(Kind::Array, QStringLiteral("array of Variant"));
        at->elem = I.tVariant;
        at->dynamic = true;
        arr->type = at;
    }
    for (auto& it : lit->items) {
        if (it.second)
            errorAt(msg::incompatible(QStringLiteral("Set"), typeName(t)), it.first->line,
                    it.first->col);
        arr->items.push_back(coerce(std::move(it.first), elem));
    }
    return arr;
}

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
    if (t->kind == Kind::Variant && s->kind == Kind::Char) {
        // A character in a Variant is a text, as in Delphi.
        auto n = std::make_unique<CharToStr>(std::move(e), I.tStr);
        n->line = line;
        n->col = col;
        return n->e->isConst ? fold(std::move(n)) : std::move(n);
    }
    if (s == t || t->kind == Kind::Variant)
        return e;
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
        if (s->kind == Kind::Integer) {
            auto n = std::make_unique<IntToFloat>(std::move(e), t);
            n->line = line;
            n->col = col;
            return n->e->isConst ? fold(std::move(n)) : std::move(n);
        }
        if (s->kind == Kind::Float && s->isDate != t->isDate) {
            auto n = std::make_unique<Retype>(std::move(e), t);
            n->line = line;
            n->col = col;
            return n;
        }
        ok = s->kind == Kind::Float;
        break;
    case Kind::Char:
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
        ok = s->kind == Kind::Set && (!s->elem || !t->elem || s->elem->kind == t->elem->kind);
        break;
    case Kind::Array:
        ok = s->kind == Kind::Array && compatibleVar(t->elem, s->elem) &&
             (t->dynamic || (s->low == t->low && s->high == t->high));
        break;
    case Kind::Class:
        if (s->kind == Kind::Nil)
            return constant(t, Value::object(0), line, col);
        ok = s->kind == Kind::Class && (!t->cls || (s->cls && s->cls->inherits(t->cls)));
        break;
    default:
        break;
    }
    if (!ok)
        errorAt(msg::incompatible(typeName(s), typeName(t)), line, col);
    if (s->kind == t->kind && s != t && (t->kind == Kind::Integer || t->kind == Kind::String))
        e->type = e->isConst ? t : e->type;
    return e;
}

// A node of two operands (and, when it has one, the operator).
template <class N>
ExprP pair(ExprP a, ExprP b, Type* t, Op op = Op::Add) {
    auto n = std::make_unique<N>();
    if constexpr (requires { n->op; })
        n->op = op;
    n->a = std::move(a);
    n->b = std::move(b);
    n->type = t;
    return n;
}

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

bool isComparison(Op op) {
    return op >= Op::Eq && op <= Op::Ge;
}

ExprP Compiler::binary(const Token& opTok, ExprP a, ExprP b) {
    const Op op = opOf(opTok);
    const int line = opTok.line, col = opTok.col;
    const bool bothConst = a->isConst && b->isConst;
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
        Type* st = ta->kind == Kind::Set   ? ta
                   : tb->kind == Kind::Set ? tb
                                           : I.newType(Kind::Set, QStringLiteral("Set"));
        if (ta->kind == Kind::Bracket)
            a = bracketTo(std::move(a), st);
        if (tb->kind == Kind::Bracket)
            b = bracketTo(std::move(b), st);
        return binary(opTok, std::move(a), std::move(b));
    } else if (ta->kind == Kind::Variant || tb->kind == Kind::Variant) {
        const bool objects = ta->kind == Kind::Class || tb->kind == Kind::Class ||
                             ta->kind == Kind::Nil || tb->kind == Kind::Nil;
        if (objects && op != Op::Eq && op != Op::Ne)
            return bad();
        if (isComparison(op))
            out = pair<VariantCmp>(std::move(a), std::move(b), I.tBool, op);
        else
            out = pair<VariantBin>(std::move(a), std::move(b), I.tVariant, op);
    } else if (ta->kind == Kind::Set && tb->kind == Kind::Set) {
        if (op == Op::Add || op == Op::Sub || op == Op::Mul)
            out = pair<SetBin>(std::move(a), std::move(b), ta, op);
        else if (op == Op::Eq || op == Op::Ne || op == Op::Le || op == Op::Ge)
            out = pair<SetCmp>(std::move(a), std::move(b), I.tBool, op);
        else
            return bad();
    } else if (logical) {
        if (ta->kind == Kind::Boolean && tb->kind == Kind::Boolean) {
            out = op == Op::And  ? pair<BoolAnd>(std::move(a), std::move(b), I.tBool)
                  : op == Op::Or ? pair<BoolOr>(std::move(a), std::move(b), I.tBool)
                                 : pair<BoolXor>(std::move(a), std::move(b), I.tBool);
        } else if (ta->kind == Kind::Integer && tb->kind == Kind::Integer) {
            out = op == Op::And  ? pair<IntBin<Op::And>>(std::move(a), std::move(b), I.tInt)
                  : op == Op::Or ? pair<IntBin<Op::Or>>(std::move(a), std::move(b), I.tInt)
                                 : pair<IntBin<Op::Xor>>(std::move(a), std::move(b), I.tInt);
        } else {
            return bad();
        }
    } else if (op == Op::IntDiv || op == Op::Mod || op == Op::Shl || op == Op::Shr) {
        if (ta->kind != Kind::Integer || tb->kind != Kind::Integer)
            return bad();
        out = op == Op::IntDiv ? pair<IntBin<Op::IntDiv>>(std::move(a), std::move(b), I.tInt)
              : op == Op::Mod  ? pair<IntBin<Op::Mod>>(std::move(a), std::move(b), I.tInt)
              : op == Op::Shl  ? pair<IntBin<Op::Shl>>(std::move(a), std::move(b), I.tInt)
                               : pair<IntBin<Op::Shr>>(std::move(a), std::move(b), I.tInt);
    } else if (arithmetic) {
        if (op == Op::Add && ta->stringish() && tb->stringish()) {
            out =
                pair<StrConcat>(coerce(std::move(a), I.tStr), coerce(std::move(b), I.tStr), I.tStr);
        } else if (ta->kind == Kind::Integer && tb->kind == Kind::Integer && op != Op::Div) {
            out = op == Op::Add   ? pair<IntBin<Op::Add>>(std::move(a), std::move(b), I.tInt)
                  : op == Op::Sub ? pair<IntBin<Op::Sub>>(std::move(a), std::move(b), I.tInt)
                                  : pair<IntBin<Op::Mul>>(std::move(a), std::move(b), I.tInt);
        } else if (ta->numeric() && tb->numeric()) {
            // A date plus or minus a number of days is still a date.
            Type* t =
                (op == Op::Add || op == Op::Sub) && (ta->isDate != tb->isDate) ? I.tDate : I.tFloat;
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
        const bool objects = (ta->kind == Kind::Class || ta->kind == Kind::Nil) &&
                             (tb->kind == Kind::Class || tb->kind == Kind::Nil) &&
                             (op == Op::Eq || op == Op::Ne);
        if ((ta->kind == Kind::Integer && tb->kind == Kind::Integer) ||
            (ta->kind == Kind::Char && tb->kind == Kind::Char) || sameEnum || objects)
            out = mkCmp<IntCmp>(op, std::move(a), std::move(b), I.tBool);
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
    out->line = line;
    out->col = col;
    out->depth = depth;
    if (depth > kMaxExprDepth)
        errorAt(msg::tooComplex(), line, col);
    return bothConst ? fold(std::move(out)) : std::move(out);
}

// ----------------------------------------------------------- declarations

void Compiler::program() {
    advance();
    if (tok.kw("PROGRAM")) {
        advance();
        ident();
        expect(";");
    }
    if (tok.kw("USES")) {
        // Units are not loaded: everything a script may use is registered.
        while (tok.t != Tok::End && !tok.is(";"))
            advance();
        expect(";");
    }
    scanHeaders();
    auto main = std::make_unique<Routine>();
    main->sig.name = QStringLiteral("main");
    main->sig.result = I.tVoid;
    main->init.push_back(Value());
    cur = main.get();
    declarations();
    if (!tok.kw("BEGIN"))
        error(msg::expected(msg::q(QStringLiteral("begin")), describe(tok)));
    cur = main.get();
    local = nullptr;
    main->line = tok.line;
    main->col = tok.col;
    // The main block's own slots (with-statement objects) live in its frame.
    Scope mainScope;
    local = &mainScope;
    inRoutine = false;
    main->body = compound();
    local = nullptr;
    if (!tok.is("."))
        error(msg::expected(msg::q(QStringLiteral(".")), describe(tok)));
    for (auto& r : I.routines)
        if (!r->defined)
            errorAt(msg::unsatisfiedForward(r->sig.name), r->line, r->col);
    main->defined = true;
    I.mainBlock = main.get();
    I.routines.push_back(std::move(main));
}

void Compiler::scanHeaders() {
    Lexer scan(text_);
    int depth = 0;
    int open = 0; // routines whose body has not ended: the headers inside them are nested
    try {
        for (Lexer::Mark at = scan.mark();; at = scan.mark()) {
            const Token t = scan.next();
            if (t.t == Tok::End)
                break;
            if (t.t != Tok::Ident)
                continue;
            if (t.up == QLatin1String("BEGIN") || t.up == QLatin1String("CASE") ||
                t.up == QLatin1String("TRY"))
                ++depth;
            else if (t.up == QLatin1String("END")) {
                if (--depth == 0 && open > 0)
                    --open;
            } else if (depth == 0 &&
                       (t.up == QLatin1String("PROCEDURE") || t.up == QLatin1String("FUNCTION"))) {
                const Token n = scan.next();
                if (n.t == Tok::Ident) {
                    if (open == 0 && !headers.contains(n.up))
                        headers.insert(n.up, at);
                    ++open;
                }
            } else if (depth == 0 && t.up == QLatin1String("FORWARD") && open > 0) {
                --open;
            }
        }
    } catch (const ScriptError&) {
        // The compilation proper reports the error where it is.
    }
}

Routine* Compiler::declareAhead(const QString& up) {
    auto it = headers.constFind(up);
    if (it == headers.constEnd() || I.programScope.contains(up))
        return nullptr;
    Compiler sub(I, text_);
    sub.lx.seek(*it);
    sub.advance();
    const bool isFunction = sub.tok.kw("FUNCTION");
    sub.advance();
    const Token n = sub.tok;
    Signature sig;
    sig.name = sub.ident();
    sub.params(sig, false);
    sig.result = I.tVoid;
    if (isFunction) {
        sub.expect(":");
        sig.result = sub.parseType();
    }
    auto owned = std::make_unique<Routine>();
    Routine* r = owned.get();
    r->sig = sig;
    r->line = n.line;
    r->col = n.col;
    I.routines.push_back(std::move(owned));
    Symbol s;
    s.k = Symbol::RoutineSym;
    s.routine = r;
    s.type = sig.result;
    I.programScope.insert(up, s);
    return r;
}

void Compiler::declarations() {
    for (;;) {
        if (tok.kw("VAR"))
            varSection();
        else if (tok.kw("CONST"))
            constSection();
        else if (tok.kw("TYPE"))
            typeSection();
        else if (tok.kw("PROCEDURE") || tok.kw("FUNCTION"))
            routine(tok.kw("FUNCTION"));
        else
            return;
    }
}

void Compiler::varSection() {
    advance();
    while (tok.t == Tok::Ident && !isReserved(tok.up)) {
        std::vector<Token> names;
        for (;;) {
            names.push_back(tok);
            ident();
            if (!tok.is(","))
                break;
            advance();
        }
        expect(":");
        Type* t = parseType();
        ExprP init;
        if (tok.is("=")) {
            advance();
            init = coerce(expr(), t);
            if (!init->isConst)
                errorAt(msg::constantExpected(), init->line, init->col);
        }
        expect(";");
        for (const Token& n : names) {
            Symbol s;
            s.k = Symbol::Var;
            s.type = t;
            s.global = !local;
            s.slot = newSlot(init ? copyForAssign(init->eval(foldCtx), t) : defaultValue(t));
            declare(n.text, s, n.line, n.col);
        }
    }
}

void Compiler::constSection() {
    advance();
    while (tok.t == Tok::Ident && !isReserved(tok.up)) {
        const Token n = tok;
        ident();
        Type* declared = nullptr;
        if (tok.is(":")) {
            advance();
            declared = parseType();
        }
        expect("=");
        Symbol s;
        s.k = Symbol::Const;
        s.value = constValue(&s.type, declared);
        expect(";");
        declare(n.text, s, n.line, n.col);
    }
}

void Compiler::typeSection() {
    advance();
    while (tok.t == Tok::Ident && !isReserved(tok.up)) {
        const Token n = tok;
        ident();
        expect("=");
        Type* t = parseType();
        expect(";");
        Symbol s;
        s.k = Symbol::TypeSym;
        s.type = t;
        declare(n.text, s, n.line, n.col);
    }
}

Value Compiler::constValue(Type** type, Type* declared) {
    ExprP e = expr();
    if (declared)
        e = coerce(std::move(e), declared);
    if (e->type->kind == Kind::Bracket)
        e = coerce(std::move(e), I.newType(Kind::Set, QStringLiteral("Set")));
    if (!e->isConst)
        errorAt(msg::constantExpected(), e->line, e->col);
    if (type)
        *type = e->type;
    return e->eval(foldCtx);
}

int64_t Compiler::ordinalConst(Type** type) {
    const int line = tok.line, col = tok.col;
    Type* t = nullptr;
    Value v = constValue(&t);
    if (!t->ordinal())
        errorAt(msg::ordinalExpected(), line, col);
    if (type)
        *type = t;
    return t->kind == Kind::Boolean ? (v.b ? 1 : 0) : v.toInt();
}

Type* Compiler::arrayType(bool lenient) {
    advance(); // array
    if (tok.is("[")) {
        advance();
        std::vector<std::pair<int64_t, int64_t>> dims;
        for (;;) {
            const int line = tok.line, col = tok.col;
            int64_t lo = ordinalConst(nullptr);
            expect("..");
            int64_t hi = ordinalConst(nullptr);
            if (hi < lo)
                errorAt(msg::indexOutOfRange(hi), line, col);
            if (hi - lo >= kMaxArrayLength)
                errorAt(msg::arrayTooLong(), line, col);
            dims.emplace_back(lo, hi);
            if (!tok.is(","))
                break;
            advance();
        }
        expect("]");
        expectKw("OF");
        Type* elem = parseType(lenient);
        for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
            Type* t = I.newType(Kind::Array, QStringLiteral("array[%1..%2] of %3")
                                                 .arg(it->first)
                                                 .arg(it->second)
                                                 .arg(elem->name));
            t->low = it->first;
            t->high = it->second;
            t->elem = elem;
            const int64_t inner = elem->kind == Kind::Array && !elem->dynamic ? elem->cells : 1;
            if (inner > kMaxArrayLength / (it->second - it->first + 1))
                error(msg::arrayTooLong());
            t->cells = (it->second - it->first + 1) * inner;
            elem = t;
        }
        return elem;
    }
    Type* elem = I.tVariant;
    if (tok.kw("OF")) {
        advance();
        if (tok.kw("CONST"))
            advance();
        else
            elem = parseType(lenient);
    }
    Type* t = I.newType(Kind::Array, QStringLiteral("array of ") + elem->name);
    t->elem = elem;
    t->dynamic = true;
    return t;
}

Type* Compiler::parseType(bool lenient) {
    Nest guard(*this);
    if (tok.kw("ARRAY"))
        return arrayType(lenient);
    if (tok.kw("SET")) {
        advance();
        expectKw("OF");
        Type* elem;
        if (tok.t == Tok::Ident && !isReserved(tok.up) && lookup(tok.up) &&
            lookup(tok.up)->k == Symbol::TypeSym) {
            elem = parseType(lenient);
        } else {
            Type* bt = nullptr;
            ordinalConst(&bt);
            expect("..");
            ordinalConst(nullptr);
            elem = bt;
        }
        if (!elem->ordinal())
            error(msg::ordinalExpected());
        Type* t = I.newType(Kind::Set, QStringLiteral("set of ") + elem->name);
        t->elem = elem;
        return t;
    }
    if (tok.is("(")) {
        advance();
        Type* t = I.newType(Kind::Enum, QString());
        for (;;) {
            const Token n = tok;
            ident();
            Symbol s;
            s.k = Symbol::Const;
            s.type = t;
            s.value = Value(int64_t(t->enumNames.size()));
            declare(n.text, s, n.line, n.col);
            t->enumNames << n.text;
            if (!tok.is(","))
                break;
            advance();
        }
        expect(")");
        t->name =
            QStringLiteral("(") + t->enumNames.join(QStringLiteral(", ")) + QStringLiteral(")");
        return t;
    }
    if (tok.t == Tok::Ident && !isReserved(tok.up)) {
        const Token n = tok;
        Symbol* s = lookup(n.up);
        if (s && s->k == Symbol::TypeSym) {
            advance();
            if (n.up == QLatin1String("STRING") && tok.is("[")) { // string[20]
                advance();
                ordinalConst(nullptr);
                expect("]");
            }
            return s->type;
        }
        if (!s || s->k != Symbol::Const) {
            if (lenient) {
                advance();
                return I.tVariant;
            }
            error(msg::undeclared(n.text));
        }
    }
    // A subrange of constants: its base type.
    Type* bt = nullptr;
    ordinalConst(&bt);
    expect("..");
    ordinalConst(nullptr);
    return bt->kind == Kind::Enum ? bt : (bt->kind == Kind::Char ? I.tChar : I.tInt);
}

void Compiler::params(Signature& sig, bool lenient) {
    if (!tok.is("("))
        return;
    advance();
    if (tok.is(")")) {
        advance();
        return;
    }
    for (;;) {
        Param::Mode mode = Param::ByValue;
        if (tok.kw("VAR") || tok.kw("OUT")) {
            mode = Param::ByVar;
            advance();
        } else if (tok.kw("CONST")) {
            mode = Param::ByConst;
            advance();
        }
        std::vector<Token> names;
        for (;;) {
            names.push_back(tok);
            ident();
            if (!tok.is(","))
                break;
            advance();
        }
        Type* t = I.tVariant;
        if (tok.is(":")) {
            advance();
            if (tok.kw("ARRAY")) {
                t = arrayType(lenient);
                t->dynamic = true;
            } else {
                t = parseType(lenient);
            }
        }
        bool hasDef = false;
        Value def;
        if (tok.is("=")) {
            advance();
            const int line = tok.line, col = tok.col;
            ExprP e = coerce(expr(), t);
            if (!e->isConst)
                errorAt(msg::constantExpected(), line, col);
            def = e->eval(foldCtx);
            hasDef = true;
        }
        for (const Token& n : names) {
            Param p;
            p.name = n.text;
            p.type = t;
            p.mode = mode;
            p.hasDefault = hasDef;
            p.def = def;
            sig.params.push_back(p);
        }
        if (!tok.is(";"))
            break;
        advance();
    }
    expect(")");
}

bool Compiler::header(Signature& sig) {
    advance();
    bool isFunction = tok.kw("FUNCTION");
    if (!tok.kw("PROCEDURE") && !tok.kw("FUNCTION") && !tok.kw("CONSTRUCTOR"))
        error(msg::expected(msg::q(QStringLiteral("function")), describe(tok)));
    advance();
    sig.name = ident();
    params(sig, true);
    sig.result = I.tVoid;
    if (isFunction) {
        expect(":");
        sig.result = parseType(true);
    }
    if (tok.is(";"))
        advance();
    if (tok.t != Tok::End)
        error(msg::expected(QStringLiteral("el final de la declaración"), describe(tok)));
    return true;
}

Type* Compiler::typeFromText() {
    advance();
    Type* t = parseType(false);
    if (tok.t != Tok::End)
        error(msg::expected(QStringLiteral("el final del tipo"), describe(tok)));
    return t;
}

void Compiler::routine(bool isFunction) {
    advance();
    const Token n = tok;
    const QString name = ident();
    Signature sig;
    sig.name = name;
    params(sig, false);
    sig.result = I.tVoid;
    if (isFunction) {
        expect(":");
        sig.result = parseType();
    }
    expect(";");

    Routine* r = nullptr;
    // A nested routine is declared in the enclosing routine's scope, and has
    // no forward declaration.
    const bool nested = inRoutine;
    Symbol* existing =
        !nested && I.programScope.contains(key(name)) ? &I.programScope[key(name)] : nullptr;
    if (existing && existing->k == Symbol::RoutineSym && !existing->routine->defined) {
        r = existing->routine;
        if (r->sig.params.size() != sig.params.size())
            errorAt(msg::redeclared(name), n.line, n.col);
    } else {
        auto owned = std::make_unique<Routine>();
        r = owned.get();
        I.routines.push_back(std::move(owned));
        Symbol s;
        s.k = Symbol::RoutineSym;
        s.routine = r;
        s.type = sig.result;
        declare(name, s, n.line, n.col);
    }
    r->sig = sig;
    r->line = n.line;
    r->col = n.col;
    if (tok.kw("FORWARD")) {
        if (nested)
            error(msg::invalidDeclaration(QStringLiteral("forward")));
        advance();
        expect(";");
        return;
    }

    Scope scope;
    Routine* savedCur = cur;
    Scope* savedLocal = local;
    if (nested)
        enclosing.push_back({local, cur});
    cur = r;
    local = &scope;
    inRoutine = true;
    r->frameSize = 1 + int(sig.params.size());
    r->init.assign(size_t(r->frameSize), Value());
    r->level = int(enclosing.size());
    if (nested)
        r->linkSlot = newSlotLocal();
    r->init[0] = defaultValue(sig.result->kind == Kind::Void ? I.tVariant : sig.result);
    if (isFunction) {
        Symbol res;
        res.k = Symbol::Var;
        res.type = sig.result;
        res.slot = 0;
        scope.insert(QStringLiteral("RESULT"), res);
    }
    for (size_t k = 0; k < sig.params.size(); ++k) {
        Symbol p;
        p.k = Symbol::Var;
        p.type = sig.params[k].type;
        p.slot = int(1 + k);
        p.byRef = sig.params[k].mode == Param::ByVar;
        declare(sig.params[k].name, p, n.line, n.col);
    }
    declarations();
    if (!tok.kw("BEGIN"))
        error(msg::expected(msg::q(QStringLiteral("begin")), describe(tok)));
    r->defined = true; // recursion is allowed from here on
    r->body = compound();
    expect(";");
    local = nested ? savedLocal : nullptr;
    inRoutine = nested;
    cur = savedCur;
    if (nested)
        enclosing.pop_back();
}

// ------------------------------------------------------------- statements

StmtP Compiler::compound() {
    expectKw("BEGIN");
    auto b = std::make_unique<Block>();
    b->line = tok.line;
    b->col = tok.col;
    statementList(*b, {"END"});
    expectKw("END");
    return b;
}

void Compiler::statementList(Block& b, std::initializer_list<const char*> enders) {
    for (;;) {
        bool end = tok.t == Tok::End;
        for (const char* e : enders)
            end = end || tok.kw(e);
        if (end)
            return;
        if (StmtP s = statement())
            b.list.push_back(std::move(s));
        if (tok.is(";")) {
            advance();
            continue;
        }
        end = false;
        for (const char* e : enders)
            end = end || tok.kw(e);
        if (!end)
            error(msg::expected(msg::q(QStringLiteral(";")), describe(tok)));
    }
}

StmtP Compiler::statement() {
    Nest guard(*this);
    const Token at = tok;
    StmtP s;
    if (tok.t == Tok::Ident) {
        const QString& u = tok.up;
        if (u == QLatin1String("BEGIN"))
            s = compound();
        else if (u == QLatin1String("IF"))
            s = ifStmt();
        else if (u == QLatin1String("CASE"))
            s = caseStmt();
        else if (u == QLatin1String("FOR"))
            s = forStmt();
        else if (u == QLatin1String("WHILE"))
            s = whileStmt();
        else if (u == QLatin1String("REPEAT"))
            s = repeatStmt();
        else if (u == QLatin1String("TRY"))
            s = tryStmt();
        else if (u == QLatin1String("WITH"))
            s = withStmt();
        else if (u == QLatin1String("RAISE")) {
            advance();
            auto r = std::make_unique<RaiseStmt>();
            if (!tok.is(";") && !tok.kw("END") && !tok.kw("ELSE") && !tok.kw("UNTIL") &&
                !tok.kw("EXCEPT") && !tok.kw("FINALLY"))
                r->what = coerce(expr(), I.tVariant);
            s = std::move(r);
        } else if ((u == QLatin1String("BREAK") || u == QLatin1String("CONTINUE")) && !lookup(u)) {
            if (loops == 0)
                error(msg::outsideLoop(tok.text));
            s = std::make_unique<FlowStmt>(u == QLatin1String("BREAK") ? Flow::Break
                                                                       : Flow::Continue);
            advance();
        } else if (u == QLatin1String("EXIT") && !lookup(u)) {
            advance();
            if (tok.is("(")) {
                advance();
                if (cur->sig.result->kind == Kind::Void)
                    error(msg::tooManyArguments(QStringLiteral("Exit")));
                Symbol res;
                res.type = cur->sig.result;
                res.slot = 0;
                auto ex = std::make_unique<ExitWith>();
                ex->assign = assignment(varNode(res, at.line, at.col), at.line, at.col);
                expect(")");
                s = std::move(ex);
            } else {
                s = std::make_unique<FlowStmt>(Flow::Exit);
            }
        } else if (isReserved(u) || u == QLatin1String("END")) {
            return nullptr; // an empty statement
        } else {
            advance();
            // F := value inside function F sets its result.
            if (tok.is(":=") && cur && cur->sig.result && cur->sig.result->kind != Kind::Void &&
                inRoutine && at.up == key(cur->sig.name)) {
                Symbol res;
                res.type = cur->sig.result;
                res.slot = 0;
                advance();
                ExprP lhs = varNode(res, at.line, at.col);
                s = assignment(std::move(lhs), at.line, at.col);
            } else {
                s = assignmentOrCall(designator(at), at);
            }
        }
    } else if (tok.is("<") || tok.is("(")) {
        s = assignmentOrCall(factor(), at);
    } else if (tok.is(";")) {
        return nullptr;
    } else {
        error(QStringLiteral("Se esperaba una sentencia pero se encontró ") + describe(tok));
    }
    if (s && s->line == 0) {
        s->line = at.line;
        s->col = at.col;
    }
    return s;
}

// What a statement that starts with a name or a report variable becomes:
// an assignment to it, or the call it is.
StmtP Compiler::assignmentOrCall(ExprP e, const Token& at) {
    if (tok.is(":=")) {
        advance();
        return assignment(std::move(e), at.line, at.col);
    }
    if (!e->isCall)
        errorAt(QStringLiteral("Se esperaba una sentencia"), at.line, at.col);
    auto es = std::make_unique<ExprStmt>();
    es->e = std::move(e);
    return es;
}

// s := s + ... for a string variable s: an append in place; null for any
// other assignment.
StmtP Compiler::appendInPlace(Expr* lhs, ExprP& rhs) {
    std::vector<StrConcat*> chain; // outermost first
    Expr* leaf = rhs.get();
    while (auto* sc = dynamic_cast<StrConcat*>(leaf)) {
        chain.push_back(sc);
        leaf = sc->a.get();
    }
    if (chain.empty() || leaf->type->kind != Kind::String)
        return nullptr;
    auto make = [&](auto* target, auto* source) -> StmtP {
        using Node = std::remove_pointer_t<decltype(target)>;
        auto* same = dynamic_cast<Node*>(source);
        if (!target || !same || same->slot != target->slot)
            return nullptr;
        using A = typename Node::Access;
        auto s = std::make_unique<AppendVar<A>>(target->slot);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            s->pieces.push_back(std::move((*it)->b));
        rhs.reset();
        return s;
    };
    if (StmtP s = make(dynamic_cast<VarExpr<LocalAccess>*>(lhs), leaf))
        return s;
    if (StmtP s = make(dynamic_cast<VarExpr<GlobalAccess>*>(lhs), leaf))
        return s;
    return make(dynamic_cast<VarExpr<RefAccess>*>(lhs), leaf);
}

// The text property of an object that stands for a text (a TStrings' Text).
ExprP Compiler::textOf(ExprP obj) {
    ClassInfo* cls = obj->type->cls;
    const PropInfo& pi = cls->props[cls->textProp];
    auto p = node<PropExpr>(pi.type, obj->line, obj->col);
    p->obj = std::move(obj);
    p->p = pi;
    return p;
}

StmtP Compiler::assignment(ExprP lhs, int line, int col) {
    if (!lhs->assignable())
        errorAt(msg::notAssignable(), line, col);
    ExprP given = expr();
    // A text given to an object property that stands for a text fills it
    // (Memo.Lines := 'a'#13'b'); a Variant goes to the host's property as it
    // is, which takes a text or an object of the class.
    const bool hostProperty = dynamic_cast<PropExpr*>(lhs.get()) != nullptr;
    if (hostProperty && hasText(lhs->type) && given->type->stringish())
        lhs = textOf(std::move(lhs));
    else if (hostProperty && hasText(lhs->type) && given->type->kind == Kind::Variant) {
        auto a = std::make_unique<AssignStore>();
        a->lhs = std::move(lhs);
        a->rhs = std::move(given);
        a->line = line;
        a->col = col;
        return a;
    }
    ExprP rhs = coerce(std::move(given), lhs->type);
    StmtP s;
    auto* local = dynamic_cast<VarExpr<LocalAccess>*>(lhs.get());
    auto* global = dynamic_cast<VarExpr<GlobalAccess>*>(lhs.get());
    const Kind k = lhs->type->kind;
    const bool date = lhs->type->isDate;
    auto typed = [&](auto access, int slot) -> StmtP {
        using A = decltype(access);
        switch (k) {
        case Kind::Integer:
            return std::make_unique<AssignVar<A, Kind::Integer>>(slot, std::move(rhs), date);
        case Kind::Enum:
            return std::make_unique<AssignVar<A, Kind::Enum>>(slot, std::move(rhs), date);
        case Kind::Char:
            return std::make_unique<AssignVar<A, Kind::Char>>(slot, std::move(rhs), date);
        case Kind::Float:
            return std::make_unique<AssignVar<A, Kind::Float>>(slot, std::move(rhs), date);
        case Kind::Boolean:
            return std::make_unique<AssignVar<A, Kind::Boolean>>(slot, std::move(rhs), date);
        case Kind::String:
            return std::make_unique<AssignVar<A, Kind::String>>(slot, std::move(rhs), date);
        default:
            return nullptr;
        }
    };
    if (k == Kind::String)
        s = appendInPlace(lhs.get(), rhs);
    if (!s && local)
        s = typed(LocalAccess{}, local->slot);
    else if (!s && global)
        s = typed(GlobalAccess{}, global->slot);
    if (!s) {
        auto a = std::make_unique<AssignStore>();
        a->lhs = std::move(lhs);
        a->rhs = std::move(rhs);
        s = std::move(a);
    }
    s->line = line;
    s->col = col;
    return s;
}

StmtP Compiler::ifStmt() {
    advance();
    auto s = std::make_unique<IfStmt>();
    s->cond = coerce(expr(), I.tBool);
    expectKw("THEN");
    s->then = statement();
    if (tok.kw("ELSE")) {
        advance();
        s->otherwise = statement();
    }
    return s;
}

StmtP Compiler::caseStmt() {
    advance();
    auto s = std::make_unique<CaseStmt>();
    s->sel = expr();
    Type* st = s->sel->type;
    if (st->kind == Kind::Variant)
        s->sel = coerce(std::move(s->sel), st = I.tStr);
    s->textual = st->kind == Kind::String;
    if (!s->textual && !st->ordinal())
        errorAt(msg::ordinalExpected(), s->sel->line, s->sel->col);
    expectKw("OF");
    while (!tok.kw("END") && !tok.kw("ELSE") && tok.t != Tok::End) {
        CaseStmt::Branch br;
        for (;;) {
            ExprP lo = coerce(expr(), s->textual ? I.tStr : st);
            ExprP hi;
            if (tok.is("..")) {
                advance();
                hi = coerce(expr(), s->textual ? I.tStr : st);
            }
            for (Expr* x : {lo.get(), hi.get()})
                if (x && !x->isConst)
                    errorAt(msg::constantExpected(), x->line, x->col);
            if (s->textual)
                br.texts.emplace_back(lo->evalStr(foldCtx), (hi ? hi : lo)->evalStr(foldCtx));
            else
                br.ranges.emplace_back(lo->evalInt(foldCtx), (hi ? hi : lo)->evalInt(foldCtx));
            if (!tok.is(","))
                break;
            advance();
        }
        expect(":");
        br.body = statement();
        s->branches.push_back(std::move(br));
        if (!tok.is(";"))
            break;
        advance();
    }
    if (tok.kw("ELSE")) {
        advance();
        auto b = std::make_unique<Block>();
        statementList(*b, {"END"});
        s->otherwise = std::move(b);
    }
    expectKw("END");
    return s;
}

StmtP Compiler::forStmt() {
    advance();
    const Token v = tok;
    if (v.t != Tok::Ident || isReserved(v.up))
        error(msg::expected(QStringLiteral("un identificador"), describe(tok)));
    advance();
    ExprP var = designator(v);
    auto* isVar = dynamic_cast<VarExpr<LocalAccess>*>(var.get());
    auto* isGlobal = dynamic_cast<VarExpr<GlobalAccess>*>(var.get());
    auto* isRef = dynamic_cast<VarExpr<RefAccess>*>(var.get());
    if (!(isVar || isGlobal || isRef) || !var->type->ordinal())
        errorAt(QStringLiteral("La variable de control debe ser una variable ordinal"), v.line,
                v.col);
    expect(":=");
    auto s = std::make_unique<ForStmt>();
    s->from = coerce(expr(), var->type);
    if (tok.kw("DOWNTO"))
        s->down = true;
    else if (!tok.kw("TO"))
        error(msg::expected(msg::q(QStringLiteral("to")), describe(tok)));
    advance();
    s->to = coerce(expr(), var->type);
    expectKw("DO");
    s->tag = var->type->kind == Kind::Char      ? VType::Char
             : var->type->kind == Kind::Boolean ? VType::Bool
                                                : VType::Int;
    if (var->type->kind == Kind::Boolean)
        error(msg::ordinalExpected());
    s->var = std::move(var);
    ++loops;
    s->body = statement();
    --loops;
    return s;
}

StmtP Compiler::whileStmt() {
    advance();
    auto s = std::make_unique<WhileStmt>();
    s->cond = coerce(expr(), I.tBool);
    expectKw("DO");
    ++loops;
    s->body = statement();
    --loops;
    return s;
}

StmtP Compiler::repeatStmt() {
    advance();
    auto s = std::make_unique<RepeatStmt>();
    auto b = std::make_unique<Block>();
    ++loops;
    statementList(*b, {"UNTIL"});
    --loops;
    expectKw("UNTIL");
    s->body = std::move(b);
    s->cond = coerce(expr(), I.tBool);
    return s;
}

StmtP Compiler::tryStmt() {
    advance();
    auto body = std::make_unique<Block>();
    statementList(*body, {"EXCEPT", "FINALLY"});
    if (tok.kw("EXCEPT")) {
        advance();
        auto s = std::make_unique<TryExcept>();
        s->body = std::move(body);
        while (tok.kw("ON"))
            s->ons.push_back(onClause());
        if (!s->ons.empty() && tok.kw("ELSE"))
            advance();
        if (s->ons.empty() || !tok.kw("END")) {
            auto h = std::make_unique<Block>();
            statementList(*h, {"END"});
            s->handler = std::move(h);
        }
        expectKw("END");
        return s;
    }
    expectKw("FINALLY");
    auto s = std::make_unique<TryFinally>();
    auto f = std::make_unique<Block>();
    statementList(*f, {"END"});
    expectKw("END");
    s->body = std::move(body);
    s->fin = std::move(f);
    return s;
}

// on [Name:] Class do Statement; the name is a variable of the statement.
TryExcept::On Compiler::onClause() {
    advance();
    TryExcept::On on;
    QString name;
    if (tok.t == Tok::Ident) {
        Lexer::Mark m = lx.mark();
        const Token saved = tok;
        advance();
        if (tok.is(":")) {
            name = saved.text;
            advance();
        } else {
            lx.seek(m);
            tok = saved;
        }
    }
    on.cls = className();
    expectKw("DO");
    if (!local)
        error(msg::invalidDeclaration(QStringLiteral("on")));
    std::optional<Symbol> shadowed;
    if (!name.isEmpty()) {
        on.slot = newSlotLocal();
        Symbol s;
        s.k = Symbol::Var;
        s.type = on.cls->type;
        s.slot = on.slot;
        auto it = local->find(key(name));
        if (it != local->end()) {
            shadowed = *it;
            local->erase(it);
        }
        local->insert(key(name), s);
    }
    on.body = statement();
    if (!name.isEmpty()) {
        local->remove(key(name));
        if (shadowed)
            local->insert(key(name), *shadowed);
    }
    if (tok.is(";"))
        advance();
    return on;
}

StmtP Compiler::withStmt() {
    advance();
    std::vector<std::unique_ptr<WithStmt>> parts;
    for (;;) {
        ExprP obj = expr();
        if (obj->type->kind != Kind::Class || !obj->type->cls)
            errorAt(msg::incompatible(typeName(obj->type), QStringLiteral("TObject")), obj->line,
                    obj->col);
        auto w = std::make_unique<WithStmt>();
        w->line = obj->line;
        w->col = obj->col;
        w->slot = newSlotLocal();
        withs.push_back({obj->type->cls, w->slot});
        w->obj = std::move(obj);
        parts.push_back(std::move(w));
        if (!tok.is(","))
            break;
        advance();
    }
    expectKw("DO");
    StmtP body = statement();
    for (size_t k = 0; k < parts.size(); ++k)
        withs.pop_back();
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        (*it)->body = std::move(body);
        body = std::move(*it);
    }
    return body;
}

// ------------------------------------------------------------ expressions

ExprP Compiler::expr() {
    Nest guard(*this);
    ExprP a = simple();
    while (tok.is("=") || tok.is("<>") || tok.is("<") || tok.is(">") || tok.is("<=") ||
           tok.is(">=") || tok.kw("IN") || tok.kw("IS")) {
        const Token op = tok;
        advance();
        if (op.kw("IS")) {
            auto n = node<IsExpr>(I.tBool, op.line, op.col);
            n->cls = classOperand(a, op);
            n->depth = a->depth + 1;
            n->obj = std::move(a);
            a = std::move(n);
            continue;
        }
        a = binary(op, std::move(a), simple());
    }
    return a;
}

ExprP Compiler::simple() {
    ExprP a = term();
    while (tok.is("+") || tok.is("-") || tok.kw("OR") || tok.kw("XOR")) {
        const Token op = tok;
        advance();
        a = binary(op, std::move(a), term());
    }
    return a;
}

ExprP Compiler::term() {
    ExprP a = factor();
    while (tok.is("*") || tok.is("/") || tok.kw("DIV") || tok.kw("MOD") || tok.kw("AND") ||
           tok.kw("SHL") || tok.kw("SHR") || tok.kw("AS")) {
        const Token op = tok;
        advance();
        if (op.kw("AS")) {
            // As a typecast to a class: nil stays nil, an object of another class is an error.
            ClassInfo* cls = classOperand(a, op);
            a = std::make_unique<Unbox>(std::move(a), cls->type);
            a->line = op.line;
            a->col = op.col;
            continue;
        }
        a = binary(op, std::move(a), factor());
    }
    return a;
}

std::vector<ExprP> Compiler::exprList(const char* close) {
    std::vector<ExprP> out;
    if (tok.is(close)) {
        advance();
        return out;
    }
    for (;;) {
        out.push_back(expr());
        if (!tok.is(","))
            break;
        advance();
    }
    expect(close);
    return out;
}

ExprP Compiler::factor() {
    Nest guard(*this);
    const Token at = tok;
    switch (tok.t) {
    case Tok::Int:
        advance();
        return postfix(constant(I.tInt, Value(at.iv), at.line, at.col));
    case Tok::Float:
        advance();
        return constant(I.tFloat, Value(at.fv), at.line, at.col);
    case Tok::Str:
        advance();
        if (at.text.size() == 1)
            return constant(I.tChar, Value::chr(at.text.at(0).unicode()), at.line, at.col);
        return postfix(constant(I.tStr, Value(at.text), at.line, at.col));
    case Tok::End:
        error(msg::expected(QStringLiteral("una expresión"), describe(tok)));
    default:
        break;
    }
    if (tok.is("(")) {
        advance();
        ExprP e = expr();
        expect(")");
        return postfix(std::move(e));
    }
    if (tok.is("[")) {
        advance();
        auto lit = node<SetLiteral>(I.tBracket, at.line, at.col);
        if (!tok.is("]")) {
            for (;;) {
                ExprP lo = expr();
                ExprP hi;
                if (tok.is("..")) {
                    advance();
                    hi = expr();
                }
                lit->items.emplace_back(std::move(lo), std::move(hi));
                if (!tok.is(","))
                    break;
                advance();
            }
        }
        expect("]");
        return lit;
    }
    if (tok.is("-") || tok.is("+") || tok.kw("NOT")) {
        const QString op = tok.is("-")   ? QStringLiteral("-")
                           : tok.is("+") ? QStringLiteral("+")
                                         : QStringLiteral("not");
        advance();
        ExprP e = factor();
        const Kind k = e->type->kind;
        auto bad = [&]() -> ExprP {
            errorAt(msg::notApplicable(op, typeName(e->type)), at.line, at.col);
        };
        if (op == QLatin1String("+"))
            return e->type->numeric() || k == Kind::Variant ? std::move(e) : bad();
        const bool neg = op == QLatin1String("-");
        ExprP out;
        if (k == Kind::Variant) {
            out = unary<VariantNeg>(std::move(e), I.tVariant, at);
            static_cast<VariantNeg*>(out.get())->isNot = !neg;
        } else if (neg && k == Kind::Integer) {
            out = unary<IntNeg>(std::move(e), I.tInt, at);
        } else if (neg && k == Kind::Float) {
            Type* t = e->type;
            out = unary<FloatNeg>(std::move(e), t, at);
        } else if (!neg && k == Kind::Boolean) {
            out = unary<BoolNot>(std::move(e), I.tBool, at);
        } else if (!neg && k == Kind::Integer) {
            out = unary<IntNot>(std::move(e), I.tInt, at);
        } else {
            return bad();
        }
        return foldUnary(std::move(out));
    }
    if (tok.is("<")) {
        // <Variable> or <Dataset."Field">: asked of the host while running.
        auto rv = node<ReportVar>(I.tVariant, at.line, at.col);
        rv->name = lx.readReportVariable(at.line, at.col);
        if (rv->name.isEmpty())
            errorAt(msg::expected(QStringLiteral("un nombre de variable"), QStringLiteral("'<>'")),
                    at.line, at.col);
        advance();
        return postfix(std::move(rv));
    }
    if (tok.kw("NIL")) {
        advance();
        return constant(I.tNil, Value::object(0), at.line, at.col);
    }
    if (tok.t == Tok::Ident && !isReserved(tok.up)) {
        advance();
        return designator(at);
    }
    error(msg::expected(QStringLiteral("una expresión"), describe(tok)));
}

void Compiler::callArgs(const Signature& sig, std::vector<ExprP>& out, const QString& name,
                        int line, int col, bool parens) {
    std::vector<ExprP> given;
    if (parens && tok.is("(")) {
        advance();
        given = exprList(")");
    }
    if (given.size() > sig.params.size())
        errorAt(msg::tooManyArguments(name), given[sig.params.size()]->line,
                given[sig.params.size()]->col);
    for (size_t k = 0; k < sig.params.size(); ++k) {
        const Param& p = sig.params[k];
        if (k >= given.size()) {
            if (!p.hasDefault)
                errorAt(msg::notEnoughArguments(name), line, col);
            out.push_back(constant(p.type, p.def, line, col));
            continue;
        }
        ExprP a = std::move(given[k]);
        if (p.mode == Param::ByVar) {
            if (!a->addressable())
                errorAt(msg::varArgument(), a->line, a->col);
            if (!compatibleVar(p.type, a->type))
                errorAt(msg::incompatible(typeName(a->type), typeName(p.type)), a->line, a->col);
            out.push_back(std::move(a));
        } else {
            out.push_back(coerce(std::move(a), p.type));
        }
    }
}

void Compiler::hostArgs(const Signature& sig, HostArgs& out, const QString& name, int line,
                        int col) {
    callArgs(sig, out.args, name, line, col, true);
    out.params = sig.params;
    for (size_t k = 0; k < out.params.size(); ++k)
        if (out.params[k].mode == Param::ByVar && !out.args[k]->assignable())
            errorAt(msg::varArgument(), out.args[k]->line, out.args[k]->col);
}

ExprP Compiler::cast(Type* t, const Token& at) {
    expect("(");
    ExprP e = expr();
    expect(")");
    Type* s = e->type;
    ExprP out;
    if (t->kind == Kind::Variant || s == t) {
        e->type = t->kind == Kind::Variant ? e->type : t;
        return e;
    }
    bool ok = false;
    if (s->kind == Kind::Variant || s->kind == Kind::Bracket) {
        return coerce(std::move(e), t);
    }
    switch (t->kind) {
    case Kind::Integer:
    case Kind::Enum:
    case Kind::Char:
        ok = s->ordinal() || s->kind == Kind::Class || s->kind == Kind::Nil;
        break;
    case Kind::Boolean:
        ok = s->ordinal();
        break;
    case Kind::Float:
        ok = s->numeric();
        break;
    case Kind::String:
        ok = s->stringish();
        break;
    case Kind::Class:
        ok = s->kind == Kind::Class || s->kind == Kind::Integer || s->kind == Kind::Nil;
        break;
    default:
        break;
    }
    if (!ok)
        errorAt(msg::invalidCast(typeName(t)), at.line, at.col);
    if (s->kind == Kind::Boolean && t->kind != Kind::Boolean) {
        // A Boolean cast to an ordinal counts as Ord does: True is 1, False 0
        // (only a Variant holding True converts to -1).
        const bool constant = e->isConst;
        auto ord = node<OrdExpr>(I.tInt, at.line, at.col);
        ord->depth = e->depth + 1;
        ord->e = std::move(e);
        e = constant ? fold(std::move(ord)) : ExprP(std::move(ord));
    }
    if (t->kind == Kind::Class || t->kind == Kind::Float || t->kind == Kind::String) {
        out = coerce(s->kind == Kind::Class || s->kind == Kind::Integer || s->kind == Kind::Nil
                         ? ExprP(std::make_unique<Unbox>(std::move(e), t))
                         : std::move(e),
                     t);
        if (auto* u = dynamic_cast<Unbox*>(out.get())) {
            u->line = at.line;
            u->col = at.col;
        }
        return out;
    }
    out = std::make_unique<Retype>(std::move(e), t);
    out->line = at.line;
    out->col = at.col;
    if (static_cast<Retype*>(out.get())->e->isConst)
        return fold(std::move(out));
    return out;
}

// The class named next in the text.
ClassInfo* Compiler::className() {
    const Token at = tok;
    const QString name = ident();
    Symbol* s = lookup(key(name));
    if (!s)
        errorAt(msg::undeclared(name), at.line, at.col);
    if (s->k != Symbol::TypeSym || s->type->kind != Kind::Class || !s->type->cls)
        errorAt(msg::expected(QStringLiteral("una clase"), msg::q(name)), at.line, at.col);
    return s->type->cls;
}

// The class after "is" or "as", whose left side must be an object.
ClassInfo* Compiler::classOperand(const ExprP& obj, const Token& op) {
    const Kind k = obj->type->kind;
    if (k != Kind::Class && k != Kind::Variant && k != Kind::Nil)
        errorAt(msg::notApplicable(op.text.toLower(), typeName(obj->type)), op.line, op.col);
    return className();
}

ExprP Compiler::builtin(int id, const Token& at) {
    const QString name = at.text;
    expect("(");
    std::vector<ExprP> a = exprList(")");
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
        return c ? fold(std::move(n)) : ExprP(std::move(n));
    }
    case BChr: {
        need(1, 1);
        auto n = node<ChrExpr>(I.tChar, at.line, at.col);
        n->e = coerce(std::move(a[0]), I.tInt);
        const bool c = n->e->isConst;
        return c ? fold(std::move(n)) : ExprP(std::move(n));
    }
    case BAssigned: {
        need(1, 1);
        const Kind k = a[0]->type->kind;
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
    errorAt(msg::undeclared(name), at.line, at.col);
}

ExprP Compiler::member(ExprP obj, ClassInfo* cls, const QString& name, int line, int col) {
    const QString up = key(name);
    if (up == QLatin1String("FREE")) {
        auto f = node<FreeCall>(I.tVoid, line, col);
        f->obj = std::move(obj);
        f->isCall = true;
        if (tok.is("(")) {
            advance();
            expect(")");
        }
        return f;
    }
    if (up == QLatin1String("CREATE") && cls->hasCtor && obj == nullptr) {
        auto c = node<CtorCall>(cls->type, line, col);
        c->cls = cls;
        hostArgs(cls->ctor, c->a, name, line, col);
        c->isCall = true;
        return c;
    }
    if (!obj)
        errorAt(msg::noMember(cls->name, name), line, col);
    auto pit = cls->props.constFind(up);
    if (pit != cls->props.constEnd()) {
        auto p = node<PropExpr>(pit->type, line, col);
        p->obj = std::move(obj);
        p->p = *pit;
        if (!pit->index.empty()) {
            expect("[");
            Signature sig;
            sig.params = pit->index;
            std::vector<ExprP> given = exprList("]");
            if (given.size() != sig.params.size())
                errorAt(given.size() < sig.params.size() ? msg::notEnoughArguments(name)
                                                         : msg::tooManyArguments(name),
                        line, col);
            for (size_t k = 0; k < given.size(); ++k)
                p->index.push_back(coerce(std::move(given[k]), sig.params[k].type));
        }
        if (!pit->readable && !tok.is(":="))
            errorAt(QStringLiteral("La propiedad ") + msg::q(name) +
                        QStringLiteral(" es de solo escritura"),
                    line, col);
        return p;
    }
    auto mit = cls->methods.constFind(up);
    if (mit != cls->methods.constEnd()) {
        auto m = node<MethodCall>(mit->sig.result, line, col);
        m->obj = std::move(obj);
        m->m = *mit;
        hostArgs(mit->sig, m->a, name, line, col);
        m->isCall = true;
        return m;
    }
    if (up == QLatin1String("CLASSNAME")) {
        auto n = node<ClassNameExpr>(I.tStr, line, col);
        n->obj = std::move(obj);
        if (tok.is("(")) {
            advance();
            expect(")");
        }
        return n;
    }
    errorAt(msg::noMember(cls->name, name), line, col);
}

ExprP Compiler::designator(const Token& first) {
    const QString& up = first.up;
    // Members of the objects of enclosing with statements come first.
    for (auto it = withs.rbegin(); it != withs.rend(); ++it) {
        if (it->cls->props.contains(up) || it->cls->methods.contains(up)) {
            Symbol s;
            s.type = it->cls->type;
            s.slot = it->slot;
            return postfix(member(varNode(s, first.line, first.col), it->cls, first.text,
                                  first.line, first.col));
        }
    }
    Symbol* s = lookup(up);
    if (!s)
        if (!(s = declareAhead(up) ? lookup(up) : nullptr))
            errorAt(msg::undeclared(first.text), first.line, first.col);
    switch (s->k) {
    case Symbol::Var:
        return postfix(varNode(*s, first.line, first.col));
    case Symbol::Const:
        return postfix(constant(s->type, s->value, first.line, first.col));
    case Symbol::TypeSym:
        if (tok.is("("))
            return postfix(cast(s->type, first));
        if (tok.is(".") && s->type->kind == Kind::Class && s->type->cls) {
            advance();
            const Token m = tok;
            const QString name = ident();
            return postfix(member(nullptr, s->type->cls, name, m.line, m.col));
        }
        errorAt(msg::notAValue(), first.line, first.col);
    case Symbol::RoutineSym: {
        auto call = node<ScriptCall>(s->routine->sig.result, first.line, first.col);
        call->r = s->routine;
        if (s->routine->linkSlot >= 0)
            call->linkPath = linkPath(int(enclosing.size()) - s->routine->level + 1);
        callArgs(s->routine->sig, call->args, first.text, first.line, first.col, true);
        call->isCall = true;
        return postfix(std::move(call));
    }
    case Symbol::NativeSym: {
        auto call = node<NativeCall>(s->native->sig.result, first.line, first.col);
        call->fn = s->native;
        call->upName = key(s->native->sig.name);
        hostArgs(s->native->sig, call->a, first.text, first.line, first.col);
        call->isCall = true;
        return postfix(std::move(call));
    }
    case Symbol::Builtin:
        return postfix(builtin(s->builtin, first));
    }
    errorAt(msg::undeclared(first.text), first.line, first.col);
}

ExprP Compiler::postfix(ExprP e) {
    for (;;) {
        if (tok.is(".")) {
            advance();
            const Token m = tok;
            const QString name = ident();
            if (e->type->kind == Kind::Class && e->type->cls) {
                ClassInfo* cls = e->type->cls;
                e = member(std::move(e), cls, name, m.line, m.col);
            } else if (e->type->kind == Kind::Variant ||
                       (e->type->kind == Kind::Class && !e->type->cls)) {
                auto d = node<DynMember>(I.tVariant, m.line, m.col);
                d->obj = std::move(e);
                d->name = name;
                d->upName = key(name);
                if (tok.is("(")) {
                    advance();
                    d->args = exprList(")");
                    for (auto& x : d->args)
                        x = coerce(std::move(x), I.tVariant);
                    d->withArgs = true;
                }
                d->isCall = true;
                e = std::move(d);
            } else {
                errorAt(msg::noMember(typeName(e->type), name), m.line, m.col);
            }
            continue;
        }
        if (tok.is("[")) {
            const Token at = tok;
            advance();
            std::vector<ExprP> idx = exprList("]");
            if (idx.empty())
                errorAt(msg::expected(QStringLiteral("un índice"), QStringLiteral("']'")), at.line,
                        at.col);
            Type* t = e->type;
            if (t->kind == Kind::Class && t->cls && !t->cls->defaultProp.isEmpty()) {
                const PropInfo& pi = t->cls->props[t->cls->defaultProp];
                auto p = node<PropExpr>(pi.type, at.line, at.col);
                p->obj = std::move(e);
                p->p = pi;
                if (idx.size() != pi.index.size())
                    errorAt(msg::notEnoughArguments(pi.name), at.line, at.col);
                for (size_t k = 0; k < idx.size(); ++k)
                    p->index.push_back(coerce(std::move(idx[k]), pi.index[k].type));
                e = std::move(p);
                continue;
            }
            for (auto& i : idx) {
                t = e->type;
                if (t->kind == Kind::Array) {
                    auto a = node<ArrayElem>(t->elem, i->line, i->col);
                    a->index = coerce(std::move(i), I.tInt);
                    a->base = std::move(e);
                    setDepth(a.get(), {a->base.get(), a->index.get()});
                    e = std::move(a);
                } else if (t->kind == Kind::String) {
                    auto a = node<StrChar>(I.tChar, i->line, i->col);
                    a->index = coerce(std::move(i), I.tInt);
                    a->base = std::move(e);
                    setDepth(a.get(), {a->base.get(), a->index.get()});
                    e = std::move(a);
                } else if (t->kind == Kind::Variant) {
                    auto a = node<VariantIndex>(I.tVariant, i->line, i->col);
                    a->index = coerce(std::move(i), I.tInt);
                    a->base = std::move(e);
                    setDepth(a.get(), {a->base.get(), a->index.get()});
                    e = std::move(a);
                } else {
                    errorAt(msg::notApplicable(QStringLiteral("[]"), typeName(t)), at.line, at.col);
                }
            }
            continue;
        }
        return e;
    }
}

} // namespace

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
    }
}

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
