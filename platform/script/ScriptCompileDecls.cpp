// The program, its declarations and types.

#include "platform/script/ScriptParser.h"

namespace qev::script::detail {

/* program -> [PROGRAM name ';'] [USES {any} ';'] block '.' */
void Compiler::program() {
    // This advance loads the first token.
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
    // The headers are scanned before any declaration is compiled, so declareAhead can find
    // routines that come later in the text.
    scanHeaders();
    // The main block is compiled as a routine named main, returning Void. Slot 0 holds an empty
    // result.
    auto main = std::make_unique<Routine>();
    main->sig.name = QStringLiteral("main");
    main->sig.result = I.tVoid;
    main->init.push_back(Value());
    cur = main.get();
    declarations();
    if (!tok.kw("BEGIN"))
        error(msg::expected(msg::q(QStringLiteral("begin")), describe(tok)));
    // cur and local are set again for the main block after the declarations.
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
    // Every routine left undefined is reported at its header. This covers a forward declaration,
    // or a routine declared ahead, whose body never came.
    for (auto& r : I.routines)
        if (!r->defined)
            errorAt(msg::unsatisfiedForward(r->sig.name), r->line, r->col);
    main->defined = true;
    // Frames are planned only after all code is compiled. At that point each routine's slot count
    // is final.
    main->planFrame();
    for (auto& r : I.routines)
        r->planFrame();
    I.mainBlock = main.get();
    // main joins the routine list only after the forward check and its own frame plan.
    I.routines.push_back(std::move(main));
}

// This is a second lexer pass over the whole text. It records where each top-level PROCEDURE or
// FUNCTION header starts, keyed by its upper-case name. depth counts BEGIN, CASE and TRY against
// END. A header at depth 0 with open 0 is top-level, and only its first occurrence is kept. In
// "procedure A; procedure B; begin end; begin end;", A is recorded and open goes to 1. B is
// skipped and open goes to 2. Each END at depth 0 then closes one routine.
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
                // A keyword not followed by a name leaves open unchanged.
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
    // Nothing is declared when the name has no recorded header or already exists in the program
    // scope.
    auto it = headers.constFind(up);
    if (it == headers.constEnd() || I.programScope.contains(up))
        return nullptr;
    // A separate compiler starts at the recorded mark. The mark sits before the keyword, so the
    // first advance reads PROCEDURE or FUNCTION.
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
    // The routine is left undefined. When routine() later reaches its text, it finds this symbol
    // as an undefined routine and fills it in.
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

/* declarations -> {varsection | constsection | typesection | routine} */
void Compiler::declarations() {
    // Sections and routines may come in any order and repeat. The loop ends at the first token
    // that starts none of them.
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

/* varsection -> VAR {namelist ':' type ['=' constexpr] ';'} */
void Compiler::varSection() {
    advance();
    // Names sharing one type and initializer are gathered first.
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
            // An initializer must fold to a constant. It is evaluated once when compiling.
            if (!init->isConst)
                errorAt(msg::constantExpected(), init->line, init->col);
        }
        expect(";");
        for (const Token& n : names) {
            Symbol s;
            s.k = Symbol::Var;
            s.type = t;
            s.global = !local;
            // A variable is global when no local scope is open. Each name gets its own slot,
            // holding a copy of the initial value or the type's default.
            s.slot = newSlot(init ? copyForAssign(init->eval(foldCtx), t) : defaultValue(t));
            declare(n.text, s, n.line, n.col);
        }
    }
}

/* constsection -> CONST {name [':' type] '=' constexpr ';'} */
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
        // constValue fills in the constant's type: the declared one, or the expression's own type.
        s.value = constValue(&s.type, declared);
        expect(";");
        declare(n.text, s, n.line, n.col);
    }
}

/* typesection -> TYPE {name '=' type ';'} */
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

/* constexpr -> expr (folded to a constant) */
Value Compiler::constValue(Type** type, Type* declared) {
    ExprP e = expr();
    if (declared)
        e = coerce(std::move(e), declared);
    // A bracketed constant such as [1, 3] becomes a set.
    if (e->type->kind == Kind::Bracket)
        e = coerce(std::move(e), I.newType(Kind::Set, QStringLiteral("Set")));
    if (!e->isConst)
        errorAt(msg::constantExpected(), e->line, e->col);
    if (type)
        *type = e->type;
    // The constant is evaluated in the folding context.
    return e->eval(foldCtx);
}

/* constexpr -> expr (an ordinal constant, as in a subrange) */
int64_t Compiler::ordinalConst(Type** type) {
    // The position is taken before parsing, so an error points at the start of the constant.
    const int line = tok.line, col = tok.col;
    Type* t = nullptr;
    Value v = constValue(&t);
    if (!t->ordinal())
        errorAt(msg::ordinalExpected(), line, col);
    if (type)
        *type = t;
    // Boolean gives 0 or 1; other ordinals give toInt.
    return t->kind == Kind::Boolean ? (v.b ? 1 : 0) : v.toInt();
}

/* arraytype -> ARRAY '[' subrange {',' subrange} ']' OF type | ARRAY [OF (CONST | type)] */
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
            // hi - lo must stay below kMaxArrayLength, so a dimension has at most kMaxArrayLength
            // cells.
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
        // The types are built from the last dimension outward. array[1..2, 0..3] of T becomes
        // array[1..2] of array[0..3] of T. The inner type has 4 cells and the outer 2 * 4 = 8.
        for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
            Type* t = I.newType(Kind::Array, QStringLiteral("array[%1..%2] of %3")
                                                 .arg(it->first)
                                                 .arg(it->second)
                                                 .arg(elem->name));
            t->low = it->first;
            t->high = it->second;
            t->elem = elem;
            // Only a static array element adds its cells. A dynamic array or plain element counts
            // as one.
            const int64_t inner = elem->kind == Kind::Array && !elem->dynamic ? elem->cells : 1;
            // The product is checked by division before multiplying, so it cannot overflow.
            if (inner > kMaxArrayLength / (it->second - it->first + 1))
                error(msg::arrayTooLong());
            t->cells = (it->second - it->first + 1) * inner;
            elem = t;
        }
        return elem;
    }
    // Without brackets the array is dynamic. Its element type is Variant unless OF names one;
    // "array of const" keeps Variant.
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

/* type -> arraytype | settype | enumtype | typename ['[' constexpr ']'] | subrange */
Type* Compiler::parseType(bool lenient) {
    Nest guard(*this);
    if (tok.kw("ARRAY"))
        return arrayType(lenient);
    if (tok.kw("SET")) {
        advance();
        expectKw("OF");
        Type* elem;
        // The set's element is either a named type, or a subrange whose bounds give only the base
        // type and are then dropped.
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
        // Each name becomes a constant of the new enum, numbered 0, 1, 2 in order. The type's name
        // lists the names, as in "(a, b, c)".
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
            // The length in string[20] is parsed but not used; the type is plain String.
            if (n.up == QLatin1String("STRING") && tok.is("[")) { // string[20]
                advance();
                ordinalConst(nullptr);
                expect("]");
            }
            return s->type;
        }
        // An unknown name that is not a constant becomes Variant when lenient; otherwise it is
        // reported as undeclared. Constants fall through to the subrange below.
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
    // A subrange keeps an enum base and maps Char to Char. Every other base, Boolean included,
    // maps to Integer.
    return bt->kind == Kind::Enum ? bt : (bt->kind == Kind::Char ? I.tChar : I.tInt);
}

/* params -> '(' [param {';' param}] ')'
   param -> [VAR | OUT | CONST] namelist [':' type] ['=' constexpr] */
void Compiler::params(Signature& sig, bool lenient) {
    // Without parentheses there are no parameters, and "()" is allowed.
    if (!tok.is("("))
        return;
    advance();
    if (tok.is(")")) {
        advance();
        return;
    }
    for (;;) {
        Param::Mode mode = Param::ByValue;
        // VAR and OUT are both taken by reference.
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
        // Names in one group share the mode, type and default. A parameter with no type is a
        // Variant.
        Type* t = I.tVariant;
        if (tok.is(":")) {
            advance();
            if (tok.kw("ARRAY")) {
                t = arrayType(lenient);
                // The array type built here is marked dynamic, even when it was declared with
                // bounds.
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
            // A default is coerced to the parameter's type and must be constant.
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

/* declaration -> (PROCEDURE | FUNCTION | CONSTRUCTOR) name [params] [':' type] [';'] */
bool Compiler::header(Signature& sig) {
    // A single declaration is parsed on its own: advance loads the first token. CONSTRUCTOR is
    // taken like a procedure, with a Void result. Types are lenient, the closing ';' is optional,
    // and anything left after it is reported.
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

/* typetext -> type */
Type* Compiler::typeFromText() {
    // A type is parsed strictly, and any text after it is reported.
    advance();
    Type* t = parseType(false);
    if (tok.t != Tok::End)
        error(msg::expected(QStringLiteral("el final del tipo"), describe(tok)));
    return t;
}

/* routine -> (PROCEDURE | FUNCTION) name [params] [':' type] ';'
              (FORWARD ';' | declarations compound ';') */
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
    // Only a top-level routine looks for an earlier, undefined routine of the same name, from a
    // forward or declareAhead. The parameter count must match, but the types are not compared
    // here. Otherwise a new routine is declared in the current scope.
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
    // The signature just parsed replaces the earlier one.
    r->sig = sig;
    r->line = n.line;
    r->col = n.col;
    // A forward declaration leaves the routine undefined until its body comes.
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
    // Frame layout: slot 0 is the result and slots 1..n are the parameters. The nested link slot
    // and the locals follow.
    r->frameSize = 1 + int(sig.params.size());
    r->init.assign(size_t(r->frameSize), Value());
    // level is how many routines enclose this one.
    r->level = int(enclosing.size());
    if (nested)
        r->linkSlot = newSlotLocal();
    // Even a procedure's result slot gets a default, a Variant.
    r->init[0] = defaultValue(sig.result->kind == Kind::Void ? I.tVariant : sig.result);
    if (isFunction) {
        Symbol res;
        res.k = Symbol::Var;
        res.type = sig.result;
        res.slot = 0;
        // RESULT names slot 0 and is put straight into the local scope.
        scope.insert(QStringLiteral("RESULT"), res);
    }
    for (size_t k = 0; k < sig.params.size(); ++k) {
        Symbol p;
        p.k = Symbol::Var;
        p.type = sig.params[k].type;
        p.slot = int(1 + k);
        // Only VAR and OUT parameters are references; CONST parameters are not.
        p.byRef = sig.params[k].mode == Param::ByVar;
        declare(sig.params[k].name, p, n.line, n.col);
    }
    declarations();
    if (!tok.kw("BEGIN"))
        error(msg::expected(msg::q(QStringLiteral("begin")), describe(tok)));
    r->defined = true; // recursion is allowed from here on
    r->body = compound();
    expect(";");
    // A nested routine gives back the enclosing routine's scope. A top-level one returns to
    // program level, with no local scope.
    local = nested ? savedLocal : nullptr;
    inRoutine = nested;
    cur = savedCur;
    if (nested)
        enclosing.pop_back();
}
} // namespace qev::script::detail
