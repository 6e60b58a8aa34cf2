// Statements.

#include "platform/script/ScriptParser.h"

namespace qev::script::detail {

// Exit(value): sets Result, then leaves.
struct ExitWith : Stmt {
    // The assignment stores the value into the routine's result slot, and then the statement ends
    // the routine.
    StmtP assign;
    Flow exec(Ctx& c) override {
        assign->exec(c);
        return Flow::Exit;
    }
};

// with o do ...: the object is kept in a slot of the frame.
struct WithStmt : Stmt {
    // The frame slot given by slot holds the object evaluated once at the start. Member accesses
    // in the body read that slot instead of evaluating the expression again.
    int slot;
    ExprP obj;
    StmtP body;
    Flow exec(Ctx& c) override {
        Value v = obj->eval(c);
        objectOf(v); // nil or stale objects fail here, at the with
        c.fp[slot] = v;
        // A with whose body is an empty statement still evaluates and checks the object.
        return body ? body->exec(c) : Flow::Normal;
    }
};

/* compound -> BEGIN statlist END */
StmtP Compiler::compound() {
    expectKw("BEGIN");
    auto b = std::make_unique<Block>();
    // The block takes the position of the token after BEGIN.
    b->line = tok.line;
    b->col = tok.col;
    statementList(*b, {"END"});
    expectKw("END");
    return b;
}

/* statlist -> [stat] {';' [stat]} */
void Compiler::statementList(Block& b, std::initializer_list<const char*> enders) {
    for (;;) {
        // Reading stops, without consuming anything, at the end of the text or at any of the
        // enders. The caller expects the ender it needs.
        bool end = tok.t == Tok::End;
        for (const char* e : enders)
            end = end || tok.kw(e);
        if (end)
            return;
        // Empty statements come back null and are not stored. So "a;; b" yields two statements.
        if (StmtP s = statement())
            b.list.push_back(std::move(s));
        if (tok.is(";")) {
            advance();
            continue;
        }
        // Without a ';', the next token must be an ender. So "a b" is an error, while "a end" is
        // not.
        end = false;
        for (const char* e : enders)
            end = end || tok.kw(e);
        if (!end)
            error(msg::expected(msg::q(QStringLiteral(";")), describe(tok)));
    }
}

/* stat -> compound | ifstat | casestat | forstat | whilestat | repeatstat | trystat
         | withstat | raisestat | BREAK | CONTINUE | exitstat | assignorcall */
StmtP Compiler::statement() {
    Nest guard(*this);
    const Token at = tok;
    StmtP s;
    // Keywords reach this point as identifier tokens and are told apart by their upper-case text.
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
            // When the statement ends right after RAISE, what stays null. Otherwise the raised
            // value is converted to Variant.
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
                // Exit(value) stores into slot 0, the result slot, and is rejected in a routine
                // with no result.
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
    // Statements that did not set a position take the position of their first token.
    if (s && s->line == 0) {
        s->line = at.line;
        s->col = at.col;
    }
    return s;
}

/* assignorcall -> designator [':=' expr] | reportvar ':=' expr */
// What a statement that starts with a name or a report variable becomes:
// an assignment to it, or the call it is.
StmtP Compiler::assignmentOrCall(ExprP e, const Token& at) {
    if (tok.is(":=")) {
        advance();
        return assignment(std::move(e), at.line, at.col);
    }
    // A name that is not followed by ':=' must be a call. So a bare variable as a statement is an
    // error.
    if (!e->isCall)
        errorAt(QStringLiteral("Se esperaba una sentencia"), at.line, at.col);
    auto es = std::make_unique<ExprStmt>();
    es->e = std::move(e);
    return es;
}

// s := s + ... for a string variable s: an append in place; null for any
// other assignment.
StmtP Compiler::appendInPlace(Expr* lhs, ExprP& rhs) {
    // The '+' chain is left-nested, so s := s + a + b is ((s + a) + b). Walking the left operands
    // gives chain = [outer, inner] with leaf s.
    std::vector<StrConcat*> chain; // outermost first
    Expr* leaf = rhs.get();
    while (auto* sc = dynamic_cast<StrConcat*>(leaf)) {
        chain.push_back(sc);
        leaf = sc->a.get();
    }
    // Only a chain whose innermost left operand is a string qualifies.
    if (chain.empty() || leaf->type->kind != Kind::String)
        return nullptr;
    auto make = [&](auto* target, auto* source) -> StmtP {
        using Node = std::remove_pointer_t<decltype(target)>;
        auto* same = dynamic_cast<Node*>(source);
        // The leaf must be the same kind of variable node, with the same slot, as the target. So s
        // := t + a returns null.
        if (!target || !same || same->slot != target->slot)
            return nullptr;
        using A = typename Node::Access;
        auto s = std::make_unique<AppendVar<A>>(target->slot);
        // Walking the chain innermost first moves the right operands out in source order: a, then
        // b.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            s->pieces.push_back(std::move((*it)->b));
        // The right side's pieces have been moved out, so it is dropped.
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
    // The object's class names the property that stands for its text, and a property node on that
    // property is returned.
    ClassInfo* cls = obj->type->cls;
    const PropInfo& pi = cls->props[cls->textProp];
    auto p = node<PropExpr>(pi.type, obj->line, obj->col);
    p->obj = std::move(obj);
    p->p = pi;
    return p;
}

/* assignorcall -> designator ':=' expr */
StmtP Compiler::assignment(ExprP lhs, int line, int col) {
    if (!lhs->assignable())
        errorAt(msg::notAssignable(), line, col);
    ExprP given = expr();
    // A text given to an object property that stands for a text fills it
    // (Memo.Lines := 'a'#13'b'); a Variant goes to the host's property as it
    // is, which takes a text or an object of the class.
    const bool hostProperty = dynamic_cast<PropExpr*>(lhs.get()) != nullptr;
    // A string given to a text-capable object property is redirected to that object's text
    // property and then assigned as usual.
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
    auto* byRef = dynamic_cast<VarExpr<RefAccess>*>(lhs.get()); // a var parameter
    const Kind k = lhs->type->kind;
    const bool date = lhs->type->isDate;
    // Plain variables of scalar kinds get an assignment node specialized by access and kind. Other
    // kinds return null and fall through to AssignStore.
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
    // String assignments first try the in-place append. When it does not apply, s stays null and
    // the typed path is used.
    if (k == Kind::String)
        s = appendInPlace(lhs.get(), rhs);
    if (!s && local)
        s = typed(LocalAccess{}, local->slot);
    else if (!s && global)
        s = typed(GlobalAccess{}, global->slot);
    else if (!s && byRef)
        s = typed(RefAccess{}, byRef->slot);
    // Every other target, such as properties, array elements and variables of other kinds, uses
    // the general store.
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

/* stat -> ifstat: IF expr THEN stat [ELSE stat] */
StmtP Compiler::ifStmt() {
    advance();
    auto s = std::make_unique<IfStmt>();
    // The condition is converted to Boolean. Either branch may be null when it is an empty
    // statement.
    s->cond = coerce(expr(), I.tBool);
    expectKw("THEN");
    s->then = statement();
    if (tok.kw("ELSE")) {
        advance();
        s->otherwise = statement();
    }
    return s;
}

/* stat -> casestat: CASE expr OF {caselabel {',' caselabel} ':' stat [';']}
                    [ELSE statlist] END */
StmtP Compiler::caseStmt() {
    advance();
    auto s = std::make_unique<CaseStmt>();
    s->sel = expr();
    Type* st = s->sel->type;
    // A Variant selector is converted to String, so its labels are matched as texts.
    if (st->kind == Kind::Variant)
        s->sel = coerce(std::move(s->sel), st = I.tStr);
    s->textual = st->kind == Kind::String;
    if (!s->textual && !st->ordinal())
        errorAt(msg::ordinalExpected(), s->sel->line, s->sel->col);
    expectKw("OF");
    while (!tok.kw("END") && !tok.kw("ELSE") && tok.t != Tok::End) {
        CaseStmt::Branch br;
        for (;;) {
            // Labels are converted to the selector's type and must be constants, so they are
            // evaluated at compile time. A single label is stored as a range with itself at both
            // ends: 3 becomes (3, 3), and 'a'..'c' becomes ('a', 'c').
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
        // A branch without a following ';' ends the list of branches. ELSE or END must come next.
        if (!tok.is(";"))
            break;
        advance();
    }
    // The ELSE part is a statement list ending at END.
    if (tok.kw("ELSE")) {
        advance();
        auto b = std::make_unique<Block>();
        statementList(*b, {"END"});
        s->otherwise = std::move(b);
    }
    expectKw("END");
    return s;
}

/* stat -> forstat: FOR name ':=' expr (TO | DOWNTO) expr DO stat */
StmtP Compiler::forStmt() {
    advance();
    const Token v = tok;
    if (v.t != Tok::Ident || isReserved(v.up))
        error(msg::expected(QStringLiteral("un identificador"), describe(tok)));
    advance();
    ExprP var = designator(v);
    // The control variable must be a plain local, global or var-parameter variable of ordinal
    // type. Fields and properties are rejected.
    auto* isVar = dynamic_cast<VarExpr<LocalAccess>*>(var.get());
    auto* isGlobal = dynamic_cast<VarExpr<GlobalAccess>*>(var.get());
    auto* isRef = dynamic_cast<VarExpr<RefAccess>*>(var.get());
    if (!(isVar || isGlobal || isRef) || !var->type->ordinal())
        errorAt(QStringLiteral("La variable de control debe ser una variable ordinal"), v.line,
                v.col);
    expect(":=");
    auto s = std::make_unique<ForStmt>();
    // Both bounds are converted to the control variable's type.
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
    // The counter is raised only around the body, so BREAK and CONTINUE inside it are accepted.
    ++loops;
    s->body = statement();
    --loops;
    return s;
}

/* stat -> whilestat: WHILE expr DO stat */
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

/* stat -> repeatstat: REPEAT statlist UNTIL expr */
StmtP Compiler::repeatStmt() {
    advance();
    auto s = std::make_unique<RepeatStmt>();
    auto b = std::make_unique<Block>();
    // Only the body counts as inside the loop. The UNTIL condition is read after the counter is
    // lowered.
    ++loops;
    statementList(*b, {"UNTIL"});
    --loops;
    expectKw("UNTIL");
    s->body = std::move(b);
    s->cond = coerce(expr(), I.tBool);
    return s;
}

/* stat -> trystat: TRY statlist (FINALLY statlist | EXCEPT {onclause} [ELSE] [statlist]) END */
StmtP Compiler::tryStmt() {
    advance();
    auto body = std::make_unique<Block>();
    // The protected statements end at EXCEPT or FINALLY.
    statementList(*body, {"EXCEPT", "FINALLY"});
    if (tok.kw("EXCEPT")) {
        advance();
        auto s = std::make_unique<TryExcept>();
        s->body = std::move(body);
        // ON clauses come first. After at least one of them, an ELSE introduces the catch-all
        // statements.
        while (tok.kw("ON"))
            s->ons.push_back(onClause());
        if (!s->ons.empty() && tok.kw("ELSE"))
            advance();
        // A handler block is read when there are no ON clauses, so "try ... except end" gets an
        // empty handler. It is also read when statements remain before END.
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

/* onclause -> ON [name ':'] classname DO stat [';'] */
// on [Name:] Class do Statement; the name is a variable of the statement.
TryExcept::On Compiler::onClause() {
    advance();
    TryExcept::On on;
    QString name;
    // The lexer position and token are saved because an identifier here may be either a variable
    // name or the class. Without a ':' after it, both are restored so className() reads it again.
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
    // ON clauses need a local scope for their variable.
    if (!local)
        error(msg::invalidDeclaration(QStringLiteral("on")));
    std::optional<Symbol> shadowed;
    // The name is bound to a new local slot only for the clause's statement. A symbol it hides is
    // saved and put back after the statement.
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
    // The ';' after a clause is optional.
    if (tok.is(";"))
        advance();
    return on;
}

/* stat -> withstat: WITH expr {',' expr} DO stat */
StmtP Compiler::withStmt() {
    advance();
    std::vector<std::unique_ptr<WithStmt>> parts;
    for (;;) {
        ExprP obj = expr();
        // Each object must be of a known class so its members can be found at compile time.
        if (obj->type->kind != Kind::Class || !obj->type->cls)
            errorAt(msg::incompatible(typeName(obj->type), QStringLiteral("TObject")), obj->line,
                    obj->col);
        auto w = std::make_unique<WithStmt>();
        w->line = obj->line;
        w->col = obj->col;
        w->slot = newSlotLocal();
        // Each object gets its own frame slot and is pushed before the body is parsed, so names in
        // the body resolve to its members. All are popped after.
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
    // The parts are nested from last to first. So "with a, b do S" becomes With(a, With(b, S)),
    // and a is evaluated before b.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        (*it)->body = std::move(body);
        body = std::move(*it);
    }
    return body;
}
} // namespace qev::script::detail
