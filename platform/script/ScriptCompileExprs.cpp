// Expressions, designators and calls.

#include "platform/script/ScriptParser.h"

namespace qev::script::detail {

/* expr -> simple {relop simple | IS classname} */
ExprP Compiler::expr() {
    // The guard is held for the whole relational chain, including each nested simple() it calls.
    Nest guard(*this);
    ExprP a = simple();
    // The relational operators, IN and IS all sit at one left-associative level, so a = b = c
    // parses as (a = b) = c. Every right side is a simple expression.
    while (tok.is("=") || tok.is("<>") || tok.is("<") || tok.is(">") || tok.is("<=") ||
           tok.is(">=") || tok.kw("IN") || tok.kw("IS")) {
        const Token op = tok;
        advance();
        // The right side of IS is a class name, not an expression. The node is built here and the
        // loop continues without going through binary().
        if (op.kw("IS")) {
            auto n = node<IsExpr>(I.tBool, op.line, op.col);
            n->cls = classOperand(a, op);
            // The IS node sits one level above the object it tests.
            n->depth = a->depth + 1;
            n->obj = std::move(a);
            a = std::move(n);
            continue;
        }
        a = binary(op, std::move(a), simple());
    }
    return a;
}

/* simple -> term {('+' | '-' | OR | XOR) term} */
ExprP Compiler::simple() {
    ExprP a = term();
    // OR and XOR bind at the additive level, looser than AND. So a or b and c groups as a or (b
    // and c).
    while (tok.is("+") || tok.is("-") || tok.kw("OR") || tok.kw("XOR")) {
        const Token op = tok;
        advance();
        a = binary(op, std::move(a), term());
    }
    return a;
}

/* term -> factor {('*' | '/' | DIV | MOD | AND | SHL | SHR) factor | AS classname} */
ExprP Compiler::term() {
    ExprP a = factor();
    while (tok.is("*") || tok.is("/") || tok.kw("DIV") || tok.kw("MOD") || tok.kw("AND") ||
           tok.kw("SHL") || tok.kw("SHR") || tok.kw("AS")) {
        const Token op = tok;
        advance();
        // The AS operand is a class name, so the left side is wrapped in an Unbox of that class's
        // type. The loop continues, so x as T as U chains left to right.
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

/* exprlist -> [expr {',' expr}] (then the closing symbol) */
std::vector<ExprP> Compiler::exprList(const char* close) {
    // The closing symbol is always consumed. When it comes first, as in f(), the result is an
    // empty vector. A comma must be followed by another expression, so a trailing comma is an
    // error.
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

/* factor -> int [postfix] | float | string [postfix] | '(' expr ')' {postfix}
           | setliteral | ('-' | '+' | NOT) factor | reportvar {postfix} | NIL | designator */
ExprP Compiler::factor() {
    Nest guard(*this);
    const Token at = tok;
    switch (tok.t) {
    // Integer and string constants go through postfix, so an index or member may follow them. A
    // float constant returns without it.
    case Tok::Int:
        advance();
        return postfix(constant(I.tInt, Value(at.iv), at.line, at.col));
    case Tok::Float:
        advance();
        return constant(I.tFloat, Value(at.fv), at.line, at.col);
    case Tok::Str:
        advance();
        // A one-character literal such as 'a' becomes a Char constant. 'ab', and the empty literal
        // '', stay strings.
        if (at.text.size() == 1)
            return constant(I.tChar, Value::chr(at.text.at(0).unicode()), at.line, at.col);
        return postfix(constant(I.tStr, Value(at.text), at.line, at.col));
    // Reaching the end of the text where a factor is due is reported here rather than falling into
    // the checks below.
    case Tok::End:
        error(msg::expected(QStringLiteral("una expresión"), describe(tok)));
    default:
        break;
    }
    // A parenthesized expression may be followed by any number of postfix selectors, as in
    // (x).Name[1].
    if (tok.is("(")) {
        advance();
        ExprP e = expr();
        expect(")");
        return postfix(std::move(e));
    }
    // Each item is a (lo, hi) pair with hi left null for a single value. So [1, 3..5] yields (1,
    // null) and (3, 5). An empty [] is accepted and still has the I.tBracket type.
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
    // The operand is itself a factor, so -a * b parses as (-a) * b. Unary operators also nest, as
    // in not not x.
    if (tok.is("-") || tok.is("+") || tok.kw("NOT")) {
        const QString op = tok.is("-")   ? QStringLiteral("-")
                           : tok.is("+") ? QStringLiteral("+")
                                         : QStringLiteral("not");
        advance();
        ExprP e = factor();
        const Kind k = e->type->kind;
        // The lambda never returns normally; errorAt reports the operator and the operand's type.
        auto bad = [&]() -> ExprP {
            errorAt(msg::notApplicable(op, typeName(e->type)), at.line, at.col);
        };
        if (op == QLatin1String("+"))
            return e->type->numeric() || k == Kind::Variant ? std::move(e) : bad();
        const bool neg = op == QLatin1String("-");
        ExprP out;
        // A Variant operand uses one node for both operators, and isNot tells 'not' apart from
        // '-'.
        if (k == Kind::Variant) {
            out = unary<VariantNeg>(std::move(e), I.tVariant, at);
            static_cast<VariantNeg*>(out.get())->isNot = !neg;
        } else if (neg && k == Kind::Integer) {
            out = unary<IntNeg>(std::move(e), I.tInt, at);
        } else if (neg && k == Kind::Float) {
            // The type is read before the call because e is moved into it. Float negation keeps
            // the operand's own float type rather than I.tFloat.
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
    // The lexer reads the whole report-variable name straight from the source, starting at this
    // '<'. The advance below then moves past it.
    if (tok.is("<")) {
        // <Variable> or <Dataset."Field">: asked of the host while running.
        auto rv = node<ReportVar>(I.tVariant, at.line, at.col);
        rv->name = lx.readReportVariable(at.line, at.col);
        // Empty angle brackets, <>, give an empty name and are rejected.
        if (rv->name.isEmpty())
            errorAt(msg::expected(QStringLiteral("un nombre de variable"), QStringLiteral("'<>'")),
                    at.line, at.col);
        advance();
        return postfix(std::move(rv));
    }
    if (tok.kw("NIL")) {
        advance();
        // NIL is the object value 0, with its own nil type.
        return constant(I.tNil, Value::object(0), at.line, at.col);
    }
    if (tok.t == Tok::Ident && !isReserved(tok.up)) {
        // The name is consumed first, so designator() starts looking at the token after it, such
        // as '(' or '.'.
        advance();
        return designator(at);
    }
    // Anything else, including a reserved word, cannot start a factor.
    error(msg::expected(QStringLiteral("una expresión"), describe(tok)));
}

/* args -> '(' exprlist ')' (checked against a signature) */
void Compiler::callArgs(const Signature& sig, std::vector<ExprP>& out, const QString& name,
                        int line, int col, bool parens) {
    std::vector<ExprP> given;
    // When parens is false, no list is read, so every parameter must take its default.
    if (parens && tok.is("(")) {
        advance();
        given = exprList(")");
    }
    // The error points at the first extra argument. With 2 parameters and 3 arguments, that is
    // given[2].
    if (given.size() > sig.params.size())
        errorAt(msg::tooManyArguments(name), given[sig.params.size()]->line,
                given[sig.params.size()]->col);
    for (size_t k = 0; k < sig.params.size(); ++k) {
        const Param& p = sig.params[k];
        // Missing trailing arguments are filled with each parameter's default as a constant at the
        // call's position. A missing argument without a default is an error at the call.
        if (k >= given.size()) {
            if (!p.hasDefault)
                errorAt(msg::notEnoughArguments(name), line, col);
            out.push_back(constant(p.type, p.def, line, col));
            continue;
        }
        ExprP a = std::move(given[k]);
        // A var argument is not coerced. It must be addressable and of a compatible type, so the
        // routine can write through it to the caller's variable.
        if (p.mode == Param::ByVar) {
            if (!a->addressable())
                errorAt(msg::varArgument(), a->line, a->col);
            if (!compatibleVar(p.type, a->type))
                errorAt(msg::incompatible(typeName(a->type), typeName(p.type)), a->line, a->col);
            out.push_back(std::move(a));
        } else {
            // A value argument is converted to the parameter's type.
            out.push_back(coerce(std::move(a), p.type));
        }
    }
}

// Host calls always read a parenthesized list when one is present. The signature's parameters are
// copied alongside the arguments. A var argument must also be assignable, which is stricter than
// the addressable check in callArgs. out.args holds one entry per parameter, so out.args[k] exists
// for each k.
void Compiler::hostArgs(const Signature& sig, HostArgs& out, const QString& name, int line,
                        int col) {
    callArgs(sig, out.args, name, line, col, true);
    out.params = sig.params;
    for (size_t k = 0; k < out.params.size(); ++k)
        if (out.params[k].mode == Param::ByVar && !out.args[k]->assignable())
            errorAt(msg::varArgument(), out.args[k]->line, out.args[k]->col);
}

/* designator -> typename '(' expr ')' */
ExprP Compiler::cast(Type* t, const Token& at) {
    expect("(");
    ExprP e = expr();
    expect(")");
    Type* s = e->type;
    ExprP out;
    // Casting to Variant keeps the operand and its own type. Casting to the type the operand
    // already has keeps it too. Neither case adds a node.
    if (t->kind == Kind::Variant || s == t) {
        e->type = t->kind == Kind::Variant ? e->type : t;
        return e;
    }
    bool ok = false;
    // Variant and set-literal operands are converted by coerce() instead of the table below.
    if (s->kind == Kind::Variant || s->kind == Kind::Bracket) {
        return coerce(std::move(e), t);
    }
    // Which source kinds each target accepts. For example, Integer(obj) is allowed, but
    // Boolean(obj) is not, since only ordinals convert to Boolean.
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
        // The Ord node is folded at once only when the Boolean was a constant, as in Integer(True)
        // becoming 1.
        e = constant ? fold(std::move(ord)) : ExprP(std::move(ord));
    }
    // Class, Float and String targets go through coerce(). A class, integer or nil source is first
    // wrapped in an Unbox to the target, as in TObject(i) or Float(i).
    if (t->kind == Kind::Class || t->kind == Kind::Float || t->kind == Kind::String) {
        out = coerce(s->kind == Kind::Class || s->kind == Kind::Integer || s->kind == Kind::Nil
                         ? ExprP(std::make_unique<Unbox>(std::move(e), t))
                         : std::move(e),
                     t);
        // Only an Unbox at the top takes the cast's position. Other nodes keep the positions
        // coerce() gave them.
        if (auto* u = dynamic_cast<Unbox*>(out.get())) {
            u->line = at.line;
            u->col = at.col;
        }
        return out;
    }
    // Other targets, such as Integer, Enum, Char and Boolean, just relabel the value with a Retype
    // node. A constant operand, as in Char(65), is folded at compile time.
    out = std::make_unique<Retype>(std::move(e), t);
    out->line = at.line;
    out->col = at.col;
    if (static_cast<Retype*>(out.get())->e->isConst)
        return fold(std::move(out));
    return out;
}

/* classname -> name (of a registered class) */
// The class named next in the text.
ClassInfo* Compiler::className() {
    const Token at = tok;
    const QString name = ident();
    // The name is looked up by its key form.
    Symbol* s = lookup(key(name));
    if (!s)
        errorAt(msg::undeclared(name), at.line, at.col);
    // The name must be a type symbol of class kind that carries class information. Any other
    // symbol is reported as not being a class.
    if (s->k != Symbol::TypeSym || s->type->kind != Kind::Class || !s->type->cls)
        errorAt(msg::expected(QStringLiteral("una clase"), msg::q(name)), at.line, at.col);
    return s->type->cls;
}

// The class after "is" or "as", whose left side must be an object.
ClassInfo* Compiler::classOperand(const ExprP& obj, const Token& op) {
    // The left side is checked before the class name is read. Only class, Variant and nil values
    // may take IS or AS, and the message shows the operator in lower case.
    const Kind k = obj->type->kind;
    if (k != Kind::Class && k != Kind::Variant && k != Kind::Nil)
        errorAt(msg::notApplicable(op.text.toLower(), typeName(obj->type)), op.line, op.col);
    return className();
}

/* postfix -> '.' name [args] (a member of a registered class) */
ExprP Compiler::member(ExprP obj, ClassInfo* cls, const QString& name, int line, int col) {
    const QString up = key(name);
    // Free is recognized on every class before its own members are searched. An empty pair of
    // parentheses after it is allowed and skipped.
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
    // Create becomes a constructor call only on the class name itself (obj is null) and only for a
    // class that has one. On an instance, Create is searched like any other member.
    if (up == QLatin1String("CREATE") && cls->hasCtor && obj == nullptr) {
        auto c = node<CtorCall>(cls->type, line, col);
        c->cls = cls;
        hostArgs(cls->ctor, c->a, name, line, col);
        c->isCall = true;
        return c;
    }
    // Past this point a member needs an object. So TClass.Prop without an instance is reported as
    // having no such member.
    if (!obj)
        errorAt(msg::noMember(cls->name, name), line, col);
    // Properties are searched before methods, so a name used for both resolves to the property.
    auto pit = cls->props.constFind(up);
    if (pit != cls->props.constEnd()) {
        auto p = node<PropExpr>(pit->type, line, col);
        p->obj = std::move(obj);
        p->p = *pit;
        // An indexed property needs its bracketed index list right after the name, with exactly as
        // many values as it has index parameters. Each value is converted to its parameter's type.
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
        // A write-only property is accepted only when ':=' follows, that is, as the target of an
        // assignment.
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
    // ClassName is available only when the class defines no property or method of that name. Its
    // optional empty parentheses are skipped.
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

/* designator -> name [args] {postfix} | typename '(' expr ')' {postfix}
               | classname '.' name {postfix} | builtin */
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
    // A name not yet known may still be declared further on. declareAhead() is tried and the
    // lookup repeated before reporting it undeclared.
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
        // A type name followed by '(' is a cast. Followed by '.', it names a static member such as
        // TFoo.Create, reached with no object.
        if (tok.is("("))
            return postfix(cast(s->type, first));
        if (tok.is(".") && s->type->kind == Kind::Class && s->type->cls) {
            advance();
            const Token m = tok;
            const QString name = ident();
            return postfix(member(nullptr, s->type->cls, name, m.line, m.col));
        }
        // A bare type name cannot be used as a value.
        errorAt(msg::notAValue(), first.line, first.col);
    case Symbol::RoutineSym: {
        auto call = node<ScriptCall>(s->routine->sig.result, first.line, first.col);
        call->r = s->routine;
        // Routines that need a link get a path whose length comes from the current nesting depth.
        // For example, with two enclosing routines and a routine at level 2, the argument is 2 - 2
        // + 1 = 1.
        if (s->routine->linkSlot >= 0)
            call->linkPath = linkPath(int(enclosing.size()) - s->routine->level + 1);
        callArgs(s->routine->sig, call->args, first.text, first.line, first.col, true);
        // planArgs() runs after all arguments have been checked and converted.
        call->planArgs();
        call->isCall = true;
        return postfix(std::move(call));
    }
    case Symbol::NativeSym: {
        auto call = node<NativeCall>(s->native->sig.result, first.line, first.col);
        call->fn = s->native;
        // The name stored is the key of the native's declared name, not of the text as written.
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

/* postfix -> '.' name [args] | '[' exprlist ']' */
ExprP Compiler::postfix(ExprP e) {
    for (;;) {
        if (tok.is(".")) {
            advance();
            const Token m = tok;
            const QString name = ident();
            // Members of a known class are checked now. A Variant, or an object whose class is
            // unknown, gets a DynMember resolved by name when the script runs, with each argument
            // converted to Variant.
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
                // A dynamic member is always marked as a call, so it can stand alone as a
                // statement.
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
            // Empty brackets, x[], are an error.
            if (idx.empty())
                errorAt(msg::expected(QStringLiteral("un índice"), QStringLiteral("']'")), at.line,
                        at.col);
            Type* t = e->type;
            // On an object with a default property, the whole bracket list indexes that property.
            // Any count mismatch, too few or too many, is reported as not enough arguments.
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
            // Otherwise each index applies in turn to the result of the previous one, so a[i, j]
            // is the same as a[i][j]. Every index is converted to Integer.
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
} // namespace qev::script::detail
