/*
 * A one-pass compiler over the lexer's tokens. advance() moves the lexer into tok, the parse
 * functions consume tokens through expect, expectKw and ident, and names resolve through lookup:
 * the local scope first, then the enclosing routines innermost first, then the program scope, then
 * the host scope. The node helpers stamp each node with its type and position. setDepth caps how
 * deep expressions go and Nest caps how deep constructs nest. Unary operations on constants are
 * folded at once by evaluating them in foldCtx. The parse functions share the current routine and
 * scope, the enclosing stack, the open with-scopes and the loop count.
 */
#pragma once
// The compiler's parser: one class of recursive descent over the tokens that
// checks types and builds the node tree with every name resolved to a slot, a
// routine, a host function or an object member. The grammar it parses is in
// GRAMMAR.md, and each parse function names the rule it parses. Its functions
// sit where the grammar splits: ScriptCompileDecls.cpp (program, declarations,
// types), ScriptCompileStmts.cpp (statements), ScriptCompileExprs.cpp
// (expressions), ScriptCompileBuiltins.cpp (the built-in routines) and
// ScriptCompiler.cpp (type rules and the entry points).

#include "platform/script/ScriptCalls.h"
#include "platform/script/ScriptCompiler.h"
#include "platform/script/ScriptLexer.h"

#include <deque>

namespace qev::script::detail {

// setDepth refuses an expression whose node tree is deeper than this, so no tree deeper than this
// reaches evaluation.
constexpr int kMaxExprDepth = 1000;
// The most Nest guards that may be alive at once; one more raises tooComplex.
constexpr int kMaxNesting = 200;

// Ord of any ordinal. A Boolean gives 0 or 1. A Variant is inspected at run time: a Bool gives 0
// or 1, a text goes through toChar (so 'A' gives its character code), and anything else goes
// through toInt. Other ordinals evaluate as integers directly.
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
// The type name used in messages; a null type prints as "?" and a Bracket type prints as Set.
inline QString typeName(const Type* t) {
    if (!t)
        return QStringLiteral("?");
    if (t->kind == Kind::Bracket)
        return QStringLiteral("Set");
    return t->name;
}

// An open with-statement: the class whose members its bare names may reach, and the slot that
// holds the object.
struct WithScope {
    ClassInfo* cls;
    int slot;
};
class Compiler {
public:
    // foldCtx is the context that constant folding evaluates nodes in, so it needs the engine as a
    // run context does.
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
    // A deque rather than a vector: lookup returns pointers into it, and push_back on a deque
    // keeps the earlier elements at their addresses.
    std::deque<Symbol> outerHits; // locals of enclosing routines as found, with their distance
    // The link slots from the routine being compiled out `hops` routines.
    std::vector<int> linkPath(int hops) const {
        std::vector<int> path;
        const Routine* r = cur;
        // Each hop records the current routine's link slot and steps out one routine. For example,
        // compiling C inside B inside A with hops 2 gives path [C.linkSlot, B.linkSlot], which
        // reaches A's frame.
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

    // Scoped counter. Construct one per nested construct: the constructor raises tooComplex past
    // kMaxNesting, and the destructor gives the level back when the construct is done.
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
    // Errors without an explicit position point at the token being looked at.
    [[noreturn]] void error(const QString& m) const { throw ScriptError(m, tok.line, tok.col); }
    [[noreturn]] void errorAt(const QString& m, int line, int col) const {
        throw ScriptError(m, line, col);
    }
    // Renders the token found, for "expected X, found Y" messages: texts are quoted, numbers
    // appear as their values, and the end of the text gets its own wording.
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
    // The lexer hands reserved words over as Ident tokens, so they are refused here by their
    // upper-case form.
    QString ident() {
        if (tok.t != Tok::Ident || isReserved(tok.up))
            error(msg::expected(QStringLiteral("un identificador"), describe(tok)));
        QString n = tok.text;
        advance();
        return n;
    }
    // Compared by upper-case spelling. These words can never name a variable, type or routine.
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
        // A variable of an enclosing routine is copied into outerHits with hops set to its
        // distance, so a hit in the innermost enclosing routine gets hops 1. Constants, types and
        // routines found there are returned as they are, since reaching them needs no frame link.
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
        // Inside a routine names go to its local scope; at the program level they go to the host
        // or program scope, depending on hostLevel.
        Scope& sc = local ? *local : (hostLevel ? I.hostScope : I.programScope);
        const QString k = key(name);
        // Only a duplicate within the same scope is an error; a local may shadow a program or host
        // name.
        if (sc.contains(k))
            errorAt(msg::redeclared(name), line, col);
        sc.insert(k, std::move(s));
    }
    // Needs a routine being compiled. The new slot is the frame size before the increment.
    int newSlotLocal() {
        cur->init.push_back(Value());
        return cur->frameSize++;
    }
    // Global slots are numbered after the host variables. For example, with 3 host variables, the
    // first global pushed makes globalInit size 1 and gets slot 3 + 1 - 1 = 3.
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
    // Depth is one more than the deepest non-null child, so a leaf has depth 1.
    void setDepth(Expr* e, std::initializer_list<const Expr*> kids) {
        int d = 0;
        for (const Expr* k : kids)
            if (k)
                d = std::max(d, k->depth);
        e->depth = d + 1;
        if (e->depth > kMaxExprDepth)
            errorAt(msg::tooComplex(), e->line, e->col);
    }
    // Evaluates, at compile time, a node whose operands are constant. A ScriptError raised there,
    // such as a division by zero, becomes a compile error at the node's position.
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
    // True when e is a node of class N whose operand is constant.
    template <class N>
    bool operandConst(Expr* e) {
        auto* n = dynamic_cast<N*>(e);
        return n && n->a->isConst;
    }
    // Only these five unary node kinds are folded; any other node is returned unchanged.
    ExprP foldUnary(ExprP e) {
        if (operandConst<IntNeg>(e.get()) || operandConst<FloatNeg>(e.get()) ||
            operandConst<BoolNot>(e.get()) || operandConst<IntNot>(e.get()) ||
            operandConst<VariantNeg>(e.get()))
            return fold(std::move(e));
        return e;
    }
    // A zero line or column falls back to the current token's position.
    ExprP constant(Type* t, Value v, int line = 0, int col = 0) {
        auto c = std::make_unique<ConstExpr>(t, std::move(v));
        c->line = line ? line : tok.line;
        c->col = col ? col : tok.col;
        return c;
    }
    ExprP varNode(const Symbol& s, int line, int col) {
        ExprP e;
        // Chooses how the variable is reached: a variable of an enclosing routine goes through the
        // link path, and otherwise by global slot, by reference (var parameters), or as a plain
        // local slot.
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
    // The class names a text property, and that name is among its properties.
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
} // namespace qev::script::detail
