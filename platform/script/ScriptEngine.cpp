/*
 * Implements the engine over its Impl: host registration fills hostScope, hostVars and natives,
 * and compile() rebuilds the program's scope, routines and globals from the script. Every run,
 * routine call and event goes through runEntry, which turns what escapes into error(). The
 * host-call nodes evaluate their arguments, run the host code inside located or hostCall so that
 * failures become positioned script errors and results count against the memory budget, and then
 * write back var parameters. A SignalRelay per binding turns a Qt signal into a call of the named
 * routine through callRoutine.
 */
#include "platform/script/ScriptEngine.h"

#include "platform/script/ScriptCalls.h"
#include "platform/script/ScriptCompiler.h"

#include <QMetaMethod>
#include <cxxabi.h>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <variant>

namespace qev::script {

using namespace detail;

namespace {

// A function-local static, so the list exists on first use whatever the order of static
// initialisation; each Engine constructor runs every library registered so far, in registration
// order.
std::vector<std::function<void(Engine&)>>& globalLibraries() {
    static std::vector<std::function<void(Engine&)>> libs;
    return libs;
}

// Receives any signal of one sender, as a slot with no declaration of its
// own, and runs the bound script procedure.
class SignalRelay : public QObject {
public:
    // The sender is the Qt parent, so the relay is destroyed with the sender; eng_ is a plain
    // pointer to the engine's Impl.
    SignalRelay(Impl* eng, QObject* sender, const QMetaMethod& signal, const QString& procedure)
        : QObject(sender), eng_(eng), sender_(sender), signal_(signal), procedure_(procedure) {}
    // The base call consumes QObject's own method ids and returns the remainder; a remainder of 0
    // is the one extra slot that bindEvent connected to. Decrementing reports that slot as
    // handled, as generated code does.
    int qt_metacall(QMetaObject::Call call, int id, void** a) override {
        id = QObject::qt_metacall(call, id, a);
        if (id < 0)
            return id;
        if (call == QMetaObject::InvokeMetaMethod) {
            if (id == 0)
                fire(a);
            --id;
        }
        return id;
    }
    void setProcedure(const QString& p) { procedure_ = p; }

private:
    // a[0] is the return slot, so signal argument k sits at a[k + 1]. The routine is looked up by
    // name at each emission, so a recompiled program's routine of that name is used; a missing
    // name or a non-routine is ignored. Example: clicked(bool) bound to "procedure Go(Sender:
    // TObject)" builds [Sender, checked], which is cut to one argument.
    void fire(void** a) {
        ValueList args{Value::object(ObjectTable::instance().handleFor(sender_))};
        for (int k = 0; k < signal_.parameterCount(); ++k)
            args.push_back(fromQtValue(QVariant(signal_.parameterMetaType(k), a[k + 1])));
        auto it = eng_->programScope.constFind(key(procedure_));
        if (it == eng_->programScope.constEnd() || it->k != Symbol::RoutineSym)
            return;
        args.resize(std::min(args.size(), it->routine->sig.params.size()));
        eng_->callRoutine(it->routine, args);
        // callRoutine clears error before it runs, so a non-empty message means this call failed.
        if (!eng_->error.message.isEmpty() && eng_->errorHandler)
            eng_->errorHandler(eng_->error);
    }
    Impl* eng_;
    QObject* sender_;
    QMetaMethod signal_;
    QString procedure_;
};

} // namespace

// ------------------------------------------------------------------ nodes

namespace detail {

// deref turns references into plain values, so the host sees copies rather than slots.
ValueList HostArgs::collect(Ctx& c) {
    ValueList vals;
    vals.reserve(args.size());
    for (auto& a : args)
        vals.push_back(a->eval(c).deref());
    return vals;
}

// Only ByVar parameters are stored back, converted to the argument expression's own type, up to
// the shorter of the parameter and value lists.
void HostArgs::writeBack(Ctx& c, ValueList& vals) {
    for (size_t k = 0; k < params.size() && k < vals.size(); ++k)
        if (params[k].mode == Param::ByVar)
            args[k]->store(c, convertValue(vals[k], args[k]->type, c.eng));
}

// Runs f for node `at`: errors without a place get the node's, and whatever
// host code throws becomes a script error there, so that the script's except
// and finally parts run for it as for any other error.
template <class F>
static auto located(const Expr* at, F f) -> decltype(f()) {
    try {
        return f();
    } catch (ScriptError& e) {
        // Inner nodes run first, so the innermost located node that catches an unplaced error
        // gives it its position.
        if (e.line == 0) {
            e.line = at->line;
            e.column = at->col;
        }
        throw;
    } catch (const std::bad_alloc&) {
        // Allocation failure in host code becomes a script error at this node instead of ending
        // the run from runEntry.
        throw outOfMemory(at->line, at->col);
    } catch (const std::length_error&) {
        throw outOfMemory(at->line, at->col); // a container asked for more than it can hold
    } catch (const std::out_of_range&) {
        // The standard library's own errors carry its English text, not one
        // for the user; the program's own errors are runtime errors in Spanish.
        at->fail(msg::hostFailure());
    } catch (const std::bad_optional_access&) {
        at->fail(msg::hostFailure());
    } catch (const std::bad_variant_access&) {
        at->fail(msg::hostFailure());
    } catch (const std::bad_function_call&) {
        at->fail(msg::hostFailure());
    } catch (const std::bad_cast&) {
        at->fail(msg::hostFailure());
    } catch (const std::exception& e) {
        at->fail(QString::fromUtf8(e.what()));
    } catch (const QString& text) {
        at->fail(text);
    } catch (const char* text) {
        at->fail(QString::fromUtf8(text));
    } catch (abi::__forced_unwind&) {
        throw; // a thread being cancelled must go on unwinding
    } catch (...) {
        at->fail(msg::hostFailure());
    }
}

// What a value that a host call made holds beside itself, for the memory
// budget: a new text, or a new array's items (theirs count when walked).
static int64_t madeBytes(const Value& v) {
    // Example: a new 10-character text counts 20 bytes, and an array of 3 items counts 3 *
    // sizeof(Value).
    if (v.t == VType::Str)
        return v.s.size() * int64_t(sizeof(QChar));
    if (const ArrayData* a = v.arrayData())
        return int64_t(a->items.size() * sizeof(Value));
    return 0;
}

// A host call's result, converted to the declared type. Every call counts
// against the memory budget, as most add to what the program holds (a line
// to a list, a new text).
template <class F>
static Value hostCall(const Expr* at, Ctx& c, F call) {
    // The conversion runs inside located, so a result that fails to convert is reported at this
    // node too.
    Value r = located(at, [&] {
        Value r = call();
        return at->type->kind == Kind::Void ? Value() : convertValue(r, at->type, c.eng);
    });
    // The charge comes only after the call succeeded; even a Void call counts one Value.
    c.charge(int64_t(sizeof(Value)) + madeBytes(r), at->line, at->col);
    return r;
}

// A registered handler wins; otherwise the user-function handler gets the upper-case name, and
// with neither the result is Null. writeBack is reached only when the call did not throw.
Value NativeCall::eval(Ctx& c) {
    ValueList vals = a.collect(c);
    Value r = hostCall(this, c, [&] {
        if (fn->fn)
            return fn->fn(vals);
        return c.eng->userFunction ? c.eng->userFunction(upName, vals) : Value();
    });
    a.writeBack(c, vals);
    return r;
}

// The object is evaluated before the arguments; objectOf resolves the handle only inside located,
// so a bad handle is reported here.
Value MethodCall::eval(Ctx& c) {
    Value o = obj->eval(c);
    ValueList vals = a.collect(c);
    Value r = hostCall(this, c, [&] {
        const ObjectTable::Entry& e = objectOf(o);
        return m.desc->invoke(e.ptr, m.idx, vals);
    });
    a.writeBack(c, vals);
    return r;
}

// The object's size is charged before the host constructs it, so a full budget stops the run
// without creating anything. adopt records the engine as owner, which lets compile() and ~Impl
// free what the script left.
Value CtorCall::eval(Ctx& c) {
    ValueList vals = a.collect(c);
    c.charge(kObjectBytes, line, col);
    return hostCall(this, c, [&] {
        std::shared_ptr<void> p = cls->desc->create(vals);
        if (!p)
            throw ScriptError(msg::invalidObject());
        return Value::object(ObjectTable::instance().adopt(std::move(p), cls->desc, c.eng));
    });
}

// Freeing a nil handle or Null does nothing; an unknown handle is an error; objects the host owns
// stay alive.
Value FreeCall::eval(Ctx& c) {
    Value v = obj->eval(c);
    if (v.i == 0 || v.t == VType::Null)
        return Value();
    const ObjectTable::Entry* e = ObjectTable::instance().find(v.i);
    if (!e)
        fail(msg::invalidObject());
    if (e->owned)
        ObjectTable::instance().release(v.i);
    return Value();
}

// A signal property reads back the bound procedure's name from bindings, or an empty text when
// none is bound.
Value PropExpr::eval(Ctx& c) {
    Value o = obj->eval(c);
    ValueList idx;
    for (auto& i : index)
        idx.push_back(i->eval(c));
    return hostCall(this, c, [&] {
        const ObjectTable::Entry& e = objectOf(o);
        if (!p.signal.isEmpty()) {
            auto b = c.eng->bindings.constFind({e.qobject.data(), key(p.signal)});
            return Value(b == c.eng->bindings.constEnd() ? QString() : b->procedure);
        }
        return p.desc->get(e.ptr, p.idx, idx);
    });
}

// Assigning a signal property binds its text as the procedure name through Engine::bindEvent,
// where an empty text removes the binding.
void PropExpr::store(Ctx& c, const Value& v) {
    Value o = obj->eval(c);
    ValueList idx;
    for (auto& i : index)
        idx.push_back(i->eval(c));
    located(this, [&] {
        const ObjectTable::Entry& e = objectOf(o);
        if (!p.signal.isEmpty())
            c.eng->api->bindEvent(e.qobject.data(), p.signal, v.toString());
        else
            p.desc->set(e.ptr, p.idx, idx, v);
    });
}

// Late binding for objects held in a Variant: without arguments a property is tried first, then a
// method of that name. Missing arguments take the parameter's default or Null. Example: for M(a:
// Integer; b: Integer = 2), V.M('5') passes [5, 2].
Value DynMember::eval(Ctx& c) {
    Value o = obj->eval(c);
    ValueList vals;
    for (auto& a : args)
        vals.push_back(a->eval(c));
    return located(this, [&] {
        const ObjectTable::Entry& e = objectOf(o);
        ClassInfo* ci = c.eng->classFor(e.desc);
        if (!withArgs) {
            auto p = ci->props.constFind(upName);
            if (p != ci->props.constEnd())
                return convertValue(p->desc->get(e.ptr, p->idx, {}), p->type, c.eng);
        }
        auto m = ci->methods.constFind(upName);
        if (m == ci->methods.constEnd() && upName == QLatin1String("FREE") && vals.empty()) {
            // V.Free on an object held in a Variant, as on a typed variable:
            // what the script created goes; a host's object stays.
            if (e.owned)
                ObjectTable::instance().release(o.i);
            return Value();
        }
        if (m == ci->methods.constEnd())
            fail(msg::noMember(ci->name, name));
        const auto& ps = m->sig.params;
        if (vals.size() > ps.size())
            fail(msg::tooManyArguments(name));
        for (size_t k = 0; k < ps.size(); ++k) {
            if (k < vals.size())
                vals[k] = convertValue(vals[k], ps[k].type, c.eng);
            else
                vals.push_back(ps[k].hasDefault ? ps[k].def : Value());
        }
        Value r = m->desc->invoke(e.ptr, m->idx, vals);
        return m->sig.result->kind == Kind::Void ? Value() : convertValue(r, m->sig.result, c.eng);
    });
}

// A Variant member assignment sets only properties: a signal property rebinds, a read-only one
// fails, and any other converts to the property's type first.
void DynMember::store(Ctx& c, const Value& v) {
    Value o = obj->eval(c);
    located(this, [&] {
        const ObjectTable::Entry& e = objectOf(o);
        ClassInfo* ci = c.eng->classFor(e.desc);
        auto p = ci->props.constFind(upName);
        if (p == ci->props.constEnd())
            fail(msg::noMember(ci->name, name));
        if (!p->signal.isEmpty())
            c.eng->api->bindEvent(e.qobject.data(), p->signal, v.toString());
        else if (!p->writable)
            fail(msg::readOnly(name));
        else
            p->desc->set(e.ptr, p->idx, {}, convertValue(v, p->type, c.eng));
    });
}

// Without a getValue handler, or when it answers nullopt, the name is reported as undeclared,
// shown as <Name>.
Value ReportVar::eval(Ctx& c) {
    std::optional<Value> v;
    if (c.eng->getValue)
        v = located(this, [&] { return c.eng->getValue(name); });
    if (!v)
        fail(msg::undeclared(QLatin1Char('<') + name + QLatin1Char('>')));
    return *v;
}

// ------------------------------------------------------------------- Impl

Impl::Impl() {
    // Built-in types; TDateTime shares the Float kind and is told apart by isDate.
    tVoid = newType(Kind::Void, QStringLiteral("procedure"));
    tInt = newType(Kind::Integer, QStringLiteral("Integer"));
    tFloat = newType(Kind::Float, QStringLiteral("Double"));
    tDate = newType(Kind::Float, QStringLiteral("TDateTime"));
    tDate->isDate = true;
    tBool = newType(Kind::Boolean, QStringLiteral("Boolean"));
    tChar = newType(Kind::Char, QStringLiteral("Char"));
    tStr = newType(Kind::String, QStringLiteral("String"));
    tVariant = newType(Kind::Variant, QStringLiteral("Variant"));
    tNil = newType(Kind::Nil, QStringLiteral("nil"));
    tBracket = newType(Kind::Bracket, QStringLiteral("Set"));
    tObject = nullptr;
    auto type = [this](const char* name, Type* t) {
        Symbol s;
        s.k = Symbol::TypeSym;
        s.type = t;
        hostScope.insert(QString::fromLatin1(name), s);
    };
    // Many Pascal names map to one Type, so Integer and Int64, for example, are interchangeable;
    // names go in upper case as written here.
    for (const char* n : {"INTEGER", "INT64", "CARDINAL", "LONGINT", "LONGWORD", "WORD", "BYTE",
                          "SHORTINT", "SMALLINT", "UINT64", "NATIVEINT", "POINTER"})
        type(n, tInt);
    for (const char* n : {"DOUBLE", "EXTENDED", "SINGLE", "REAL", "CURRENCY"})
        type(n, tFloat);
    for (const char* n : {"TDATETIME", "TDATE", "TTIME"})
        type(n, tDate);
    type("BOOLEAN", tBool);
    for (const char* n : {"CHAR", "WIDECHAR", "ANSICHAR"})
        type(n, tChar);
    for (const char* n : {"STRING", "ANSISTRING", "UNICODESTRING", "SHORTSTRING"})
        type(n, tStr);
    type("VARIANT", tVariant);
    // Constants live in hostScope like types, so a program declaration of the same name is
    // resolved by the compiler's lookup rules.
    auto constant = [this](const char* name, Type* t, Value v) {
        Symbol s;
        s.k = Symbol::Const;
        s.type = t;
        s.value = std::move(v);
        hostScope.insert(QString::fromLatin1(name), s);
    };
    constant("TRUE", tBool, Value(true));
    constant("FALSE", tBool, Value(false));
    constant("NULL", tVariant, Value());
    constant("UNASSIGNED", tVariant, Value::unassigned());
    const std::pair<const char*, Builtin> builtins[] = {
        {"INC", BInc},           {"DEC", BDec},   {"LENGTH", BLength}, {"SETLENGTH", BSetLength},
        {"HIGH", BHigh},         {"LOW", BLow},   {"ORD", BOrd},       {"CHR", BChr},
        {"ASSIGNED", BAssigned}, {"SUCC", BSucc}, {"PRED", BPred},     {"ABS", BAbs},
        {"SQR", BSqr},
    };
    for (const auto& b : builtins) {
        Symbol s;
        s.k = Symbol::Builtin;
        s.builtin = b.second;
        hostScope.insert(QString::fromLatin1(b.first), s);
    }
    // The first stack chunk must exist before runEntry points ctx.sp at stackChunks.front().
    stackChunks.emplace_back(kStackChunkSlots);
}

// Relays are deleted before the object table releases what this engine owns.
Impl::~Impl() {
    for (auto& b : bindings)
        delete b.relay.data();
    ObjectTable::instance().releaseOwnedBy(this);
}

// Goes into whichever pool typePool points at, so the pointer lives as long as that pool: types
// for host types, programTypes while compiling.
Type* Impl::newType(Kind k, const QString& name) {
    auto t = std::make_unique<Type>();
    t->kind = k;
    t->name = name;
    typePool->push_back(std::move(t));
    return typePool->back().get();
}

Type* Impl::findType(const QString& name) const {
    auto it = hostScope.constFind(key(name));
    return it != hostScope.constEnd() && it->k == Symbol::TypeSym ? it->type : nullptr;
}

// A registered name is tried first, then type syntax; text that parses as neither yields Variant,
// so the answer is never null.
Type* Impl::resolveType(const QString& text) {
    if (Type* t = findType(text.trimmed()))
        return t;
    Type* t = parseTypeText(*this, text, nullptr);
    return t ? t : tVariant;
}

ClassInfo* Impl::classNamed(const QString& name) const {
    Type* t = findType(name);
    return t && t->kind == Kind::Class ? t->cls : nullptr;
}

// One ClassInfo per description pointer, cached in classByDesc, so repeated registrations and the
// recursive ancestor calls reuse it. HostPool restores typePool on every exit, including during
// recursion.
ClassInfo* Impl::classFor(const DescriptionPtr& desc) {
    if (!desc)
        return nullptr;
    auto it = classByDesc.constFind(desc.get());
    if (it != classByDesc.constEnd())
        return *it;
    // Classes outlive compilations, and so do the types they use.
    struct HostPool {
        Impl& i;
        std::vector<std::unique_ptr<Type>>* saved;
        ~HostPool() { i.typePool = saved; }
    } hostPool{*this, typePool};
    typePool = &types;
    auto owned = std::make_unique<ClassInfo>();
    ClassInfo* ci = owned.get();
    classes.push_back(std::move(owned));
    ci->name = desc->className();
    ci->desc = desc;
    ci->type = newType(Kind::Class, ci->name);
    ci->type->cls = ci;
    classByDesc.insert(desc.get(), ci);
    keptDescriptions.push_back(desc);
    // An existing type of the same name keeps it here; addClass replaces the name explicitly.
    if (!findType(ci->name)) {
        Symbol s;
        s.k = Symbol::TypeSym;
        s.type = ci->type;
        hostScope.insert(key(ci->name), s);
    }
    // An ancestor description is registered recursively; failing that, the ancestor is looked up
    // by name among registered classes.
    if (DescriptionPtr anc = desc->ancestor())
        ci->parent = classFor(anc);
    else if (!desc->ancestorName().isEmpty())
        ci->parent = classNamed(desc->ancestorName());
    // Every class descends from TObject, Qt's and the host's alike.
    if (!ci->parent && ci->name.compare(QLatin1String("TObject"), Qt::CaseInsensitive) != 0)
        ci->parent = classNamed(QStringLiteral("TObject"));
    // Inherited members are copied first, so the class's own properties and methods of the same
    // name replace them.
    if (ci->parent) {
        ci->props = ci->parent->props;
        ci->methods = ci->parent->methods;
        ci->defaultProp = ci->parent->defaultProp;
        ci->textProp = ci->parent->textProp;
    }
    if (!desc->textProperty().isEmpty())
        ci->textProp = key(desc->textProperty());
    for (int i = 0; i < desc->propertyCount(); ++i) {
        const PropertyDecl d = desc->property(i);
        PropInfo p;
        p.name = d.name;
        p.type = resolveType(d.type);
        p.readable = d.readable;
        p.writable = d.writable;
        p.desc = desc;
        p.idx = i;
        // Index parameters are parsed by wrapping them in a procedure header; if that fails the
        // property has no index.
        if (!d.indexParams.isEmpty()) {
            Signature sig;
            if (parseDeclaration(*this,
                                 QStringLiteral("procedure P(") + d.indexParams + QLatin1Char(')'),
                                 sig, nullptr))
                p.index = sig.params;
        }
        if (d.isDefault)
            ci->defaultProp = key(d.name);
        ci->props.insert(key(d.name), p);
    }
    for (int i = 0; i < desc->methodCount(); ++i) {
        MethodInfo m;
        // A method whose declaration does not parse is left out of the class instead of failing
        // the registration.
        if (!parseDeclaration(*this, desc->methodDeclaration(i), m.sig, nullptr))
            continue;
        m.desc = desc;
        m.idx = i;
        ci->methods.insert(key(m.sig.name), m);
    }
    if (!desc->constructorDeclaration().isEmpty())
        ci->hasCtor = parseDeclaration(*this, desc->constructorDeclaration(), ci->ctor, nullptr);
    if (ci->hasCtor)
        ci->ctor.result = ci->type;
    // Only signals the class itself declares (from methodOffset) become event properties, e.g.
    // "clicked" becomes the text property "OnClicked".
    if (const QMetaObject* meta = desc->metaObject()) {
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Signal)
                continue;
            QString n = QString::fromLatin1(m.name());
            PropInfo p;
            p.name = QStringLiteral("On") + n.left(1).toUpper() + n.mid(1);
            p.type = tStr;
            p.desc = desc;
            p.signal = n;
            ci->props.insert(key(p.name), p);
        }
    }
    return ci;
}

bool Impl::parseHeader(const QString& text, Signature& sig, QString* err) {
    return parseDeclaration(*this, text, sig, err);
}

// Only the outermost entry sets up ctx; nested entries, such as an event fired or a routine called
// during a run, share its stack, globals and budget. Leave decrements entries even when body
// throws.
bool Impl::runEntry(const std::function<void()>& body) {
    if (entries == 0) {
        ctx = Ctx();
        ctx.nativeLimit = nativeStackLimit();
        ctx.sp = stackChunks.front().data();
        ctx.stackEnd = ctx.sp + stackChunks.front().size();
        ctx.globals = globals.data();
        ctx.eng = this;
        ctx.stepLimit = uint64_t(std::max<int64_t>(0, budgetSteps));
        ctx.hasDeadline = budgetMs > 0;
        ctx.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
        ctx.nextWatch = std::chrono::steady_clock::now() + Engine::kWatchInterval;
    }
    ++entries;
    struct Leave {
        int& n;
        ~Leave() { --n; }
    } leave{entries};
    try {
        body();
        return true;
    } catch (ScriptError& e) {
        // The exception object the script raised is released once its error has been copied.
        error = {e.message, e.line, e.column, e.fatal};
        releaseExceptionObject(e.object);
        if (entries > 1 && e.fatal) {
            // The run that was interrupted stops at its next step too.
            ctx.hasDeadline = true;
            ctx.deadline = std::chrono::steady_clock::time_point::min();
            ctx.steps |= 0x3FF;
        }
        return false;
    } catch (const std::bad_alloc&) {
        // Not from host code (that arrives as a script error) but from the
        // engine itself: the run ends with it, in the user's words.
        error = {msg::memoryExceeded(), 0, 0};
        return false;
    } catch (const std::length_error&) {
        error = {msg::memoryExceeded(), 0, 0};
        return false;
    } catch (const std::exception&) {
        error = {msg::internalFailure(), 0, 0};
        return false;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        error = {msg::hostFailure(), 0, 0};
        return false;
    }
}

// Host variables occupy the first slots, at the numbers addVariable gave them; the program's
// globals follow, each from its declared starting value.
void Impl::startGlobals() {
    globals = hostVars;
    globals.reserve(hostVars.size() + globalInit.size());
    for (const Value& v : globalInit)
        globals.push_back(startingValue(v));
}

// Frame layout: base[0] holds the result and base[1 + k] the k-th parameter. A var parameter
// refers to a local holder, so the routine's changes to it do not reach args. Missing and Null
// arguments stay Null without conversion.
Value Impl::callRoutine(Routine* r, const ValueList& args) {
    Value result;
    error = ErrorInfo();
    runEntry([&] {
        FrameGuard g(ctx, r->frameSize, nullptr);
        std::vector<Value> holders(r->sig.params.size());
        for (size_t k = 0; k < r->sig.params.size(); ++k) {
            const Param& p = r->sig.params[k];
            Value v = k < args.size() ? args[k] : Value();
            if (!v.isNull())
                v = convertValue(v, p.type, this);
            if (p.mode == Param::ByVar) {
                holders[k] = v;
                g.base[1 + k].t = VType::Ref;
                g.base[1 + k].ref = &holders[k];
            } else {
                g.base[1 + k] = v;
            }
        }
        invokeRoutine(ctx, r, g.base);
        result = g.base[0];
    });
    return result;
}

} // namespace detail

// ----------------------------------------------------------------- Engine

Engine::Engine() : d_(std::make_unique<Impl>()) {
    // api is set before the libraries run, so they can call back into this engine.
    d_->api = this;
    d_->registerStandardLibrary();
    for (auto& lib : globalLibraries())
        lib(*this);
}

Engine::~Engine() = default;

void Engine::addGlobalLibrary(std::function<void(Engine&)> library) {
    globalLibraries().push_back(std::move(library));
}

void Engine::setDialogs(Dialogs* dialogs) {
    d_->dialogs = dialogs;
}
void Engine::setClock(Clock* clock) {
    d_->clock = clock;
}
Dialogs* Engine::dialogs() const {
    return d_->dialogs;
}
QDateTime Engine::now() const {
    return d_->clock ? d_->clock->now() : QDateTime::currentDateTime();
}
void Engine::setUserFunctionHandler(UserFunction handler) {
    d_->userFunction = std::move(handler);
}
void Engine::setGetValueHandler(GetValue handler) {
    d_->getValue = std::move(handler);
}
void Engine::setErrorHandler(std::function<void(const ErrorInfo&)> handler) {
    d_->errorHandler = std::move(handler);
}

// hostSig keeps this first parse as a fallback for compile(), which reparses the declaration when
// types were registered later. A name already in hostScope is replaced.
bool Engine::addFunction(const QString& declaration, const QString& category,
                         const QString& description, Native handler) {
    auto fn = std::make_unique<NativeFn>();
    QString err;
    if (!d_->parseHeader(declaration, fn->sig, &err)) {
        d_->error = {msg::invalidDeclaration(declaration) + QStringLiteral(": ") + err, 0, 0};
        return false;
    }
    fn->hostSig = fn->sig;
    fn->declaration = declaration;
    fn->category = category;
    fn->description = description;
    fn->fn = std::move(handler);
    Symbol s;
    s.k = Symbol::NativeSym;
    s.native = fn.get();
    s.type = fn->sig.result;
    d_->hostScope.insert(key(fn->sig.name), s);
    d_->natives.push_back(std::move(fn));
    d_->compiled = false;
    return true;
}

QList<FunctionInfo> Engine::functions() const {
    QList<FunctionInfo> out;
    for (const auto& f : d_->natives)
        out.append(FunctionInfo{f->sig.name, f->declaration, f->category, f->description});
    return out;
}

// An enum, set or array read from text whose name starts with '(' takes the registered name.
// hostGeneration makes the next compile reparse native headers.
bool Engine::addType(const QString& name, const QString& typeText) {
    QString err;
    Type* t = parseTypeText(*d_, typeText, &err);
    if (!t) {
        d_->error = {msg::invalidDeclaration(typeText) + QStringLiteral(": ") + err, 0, 0};
        return false;
    }
    if (t->kind == Kind::Enum || t->kind == Kind::Set || t->kind == Kind::Array) {
        // A new structured type takes the registered name.
        if (t->name.startsWith(QLatin1Char('(')))
            t->name = name;
    }
    Symbol s;
    s.k = Symbol::TypeSym;
    s.type = t;
    d_->hostScope.insert(key(name), s);
    d_->compiled = false;
    ++d_->hostGeneration;
    return true;
}

bool Engine::addEnum(const QString& name, const QString& identifiers) {
    return addType(name, QLatin1Char('(') + identifiers + QLatin1Char(')'));
}

bool Engine::addConstant(const QString& name, const QString& typeName, const Value& value) {
    Type* t = d_->resolveType(typeName);
    Symbol s;
    s.k = Symbol::Const;
    s.type = t;
    try {
        s.value = convertValue(value, t, d_.get());
    } catch (const ScriptError& e) {
        d_->error = {e.message, 0, 0};
        return false;
    }
    d_->hostScope.insert(key(name), s);
    d_->compiled = false;
    return true;
}

// Re-adding a host variable keeps its slot and replaces its type and value; a conversion failure
// leaves everything as it was.
bool Engine::addVariable(const QString& name, const QString& typeName, const Value& value) {
    Type* t = d_->resolveType(typeName);
    Value v;
    try {
        v = convertValue(value, t, d_.get());
    } catch (const ScriptError& e) {
        d_->error = {e.message, 0, 0};
        return false;
    }
    auto it = d_->hostScope.find(key(name));
    if (it != d_->hostScope.end() && it->k == Symbol::Var) {
        it->type = t;
        d_->hostVars[size_t(it->slot)] = v;
    } else {
        Symbol s;
        s.k = Symbol::Var;
        s.type = t;
        s.global = true;
        s.slot = int(d_->hostVars.size());
        d_->hostVars.push_back(v);
        d_->hostVarNames << name;
        d_->hostScope.insert(key(name), s);
    }
    d_->compiled = false;
    return true;
}

// A host variable updates hostVars, the value for the next run, and the live global once
// initialized. A program global changes only after a successful compile; any other name is
// ignored.
void Engine::setVariable(const QString& name, const Value& value) {
    auto it = d_->hostScope.find(key(name));
    if (it != d_->hostScope.end() && it->k == Symbol::Var) {
        const Value v = convertValue(value, it->type, d_.get());
        d_->hostVars[size_t(it->slot)] = v;
        if (d_->initialized && size_t(it->slot) < d_->globals.size())
            d_->globals[size_t(it->slot)] = v;
        return;
    }
    auto pit = d_->programScope.find(key(name));
    if (d_->initialized && pit != d_->programScope.end() && pit->k == Symbol::Var && pit->global)
        d_->globals[size_t(pit->slot)] = convertValue(value, pit->type, d_.get());
}

// Before the program is initialized host variables come from hostVars; program globals are
// answered only after it; program constants give their value; anything else is Null.
Value Engine::variable(const QString& name) const {
    auto it = d_->hostScope.constFind(key(name));
    if (it != d_->hostScope.constEnd() && it->k == Symbol::Var)
        return d_->initialized ? d_->globals[size_t(it->slot)] : d_->hostVars[size_t(it->slot)];
    auto pit = d_->programScope.constFind(key(name));
    if (d_->initialized && pit != d_->programScope.constEnd() && pit->k == Symbol::Var &&
        pit->global)
        return d_->globals[size_t(pit->slot)];
    if (pit != d_->programScope.constEnd() && pit->k == Symbol::Const)
        return pit->value;
    return Value();
}

void Engine::addClass(DescriptionPtr description) {
    ClassInfo* ci = d_->classFor(description);
    Symbol s;
    s.k = Symbol::TypeSym;
    s.type = ci->type;
    d_->hostScope.insert(key(ci->name), s); // a class registered again takes the name
    ++d_->hostGeneration;
    d_->compiled = false;
}

// The variable's type is the class of the handle's object when the table knows it, else Variant.
void Engine::addObject(const QString& name, const Value& object) {
    QString typeName = QStringLiteral("Variant");
    if (object.t == VType::Object && object.i)
        if (const ObjectTable::Entry* e = ObjectTable::instance().find(object.i))
            typeName = d_->classFor(e->desc)->name;
    addVariable(name, typeName, object);
}

void Engine::addEventType(const QString& name, const QString& parameters) {
    d_->eventTypes.insert(key(name), parameters);
}
QString Engine::eventTypeParameters(const QString& name) const {
    return d_->eventTypes.value(key(name));
}

Value Engine::objectValue(QObject* object) {
    return Value::object(ObjectTable::instance().handleFor(object));
}

Value Engine::objectValue(void* object, DescriptionPtr description) {
    d_->classFor(description);
    return Value::object(ObjectTable::instance().handleFor(object, std::move(description)));
}

// The first signal whose name matches, case-insensitively, is used. An existing binding is removed
// by an empty procedure or else retargeted; a new one connects to the index just past QObject's
// own methods, which qt_metacall sees as id 0.
bool Engine::bindEvent(QObject* sender, const QString& signal, const QString& procedure) {
    if (!sender)
        return false;
    const QMetaObject* meta = sender->metaObject();
    int index = -1;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal &&
            QString::fromLatin1(m.name()).compare(signal, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return false;
    const QPair<QObject*, QString> k{sender, key(signal)};
    auto it = d_->bindings.find(k);
    if (it != d_->bindings.end()) {
        if (procedure.isEmpty()) {
            delete it->relay.data();
            d_->bindings.erase(it);
        } else {
            it->procedure = procedure;
            if (auto* r = static_cast<SignalRelay*>(it->relay.data()))
                r->setProcedure(procedure);
        }
        return true;
    }
    // Removing a binding that does not exist succeeds without doing anything.
    if (procedure.isEmpty())
        return true;
    auto* relay = new SignalRelay(d_.get(), sender, meta->method(index), procedure);
    QMetaObject::connect(sender, index, relay, QObject::staticMetaObject.methodCount(),
                         Qt::DirectConnection, nullptr);
    d_->bindings.insert(k, {relay, procedure});
    return true;
}

void Engine::setBudget(int64_t milliseconds, int64_t steps) {
    d_->budgetMs = milliseconds;
    d_->budgetSteps = steps;
}

void Engine::setWatch(std::function<bool()> goOn) {
    d_->watch = std::move(goOn);
}

void Engine::setMemoryBudget(int64_t bytes) {
    d_->memoryBudget = std::max<int64_t>(0, bytes);
    // What the program holds now is not known: the next charge walks it.
    d_->charged = 0;
    // With no budget the allowance is the maximum, so charges never start a walk.
    d_->chargeAllowance = d_->memoryBudget > 0 ? 0 : std::numeric_limits<int64_t>::max();
}

void Engine::setScript(const QString& text) {
    d_->script = text;
    d_->compiled = false;
}

QString Engine::script() const {
    return d_->script;
}

// Refused while a run is in progress, since it would clear the routines, scope and globals the run
// is using.
bool Engine::compile() {
    Impl& I = *d_;
    if (I.entries > 0)
        return false; // not while the program runs
    I.error = ErrorInfo();
    I.compiled = I.initialized = false;
    // Objects the previous program created and did not free go with it.
    ObjectTable::instance().releaseOwnedBy(&I);
    I.programScope.clear();
    I.routines.clear();
    I.mainBlock = nullptr;
    I.globalInit.clear();
    I.globals.clear();
    I.programTypes.clear();
    I.resetMemoryMeter();
    // Host declarations are read again when types were registered after
    // them, so that those types count.
    if (I.nativeGeneration != I.hostGeneration) {
        for (auto& fn : I.natives) {
            Signature sig;
            fn->sig = I.parseHeader(fn->declaration, sig, nullptr) ? sig : fn->hostSig;
        }
        I.nativeGeneration = I.hostGeneration;
    }
    // Program types go to programTypes for this compile; Pool points typePool back at the host
    // pool on every exit.
    struct Pool {
        Impl& i;
        ~Pool() { i.typePool = &i.types; }
    } pool{I};
    I.typePool = &I.programTypes;
    // On failure routines and scope are cleared, so hasRoutine and call find nothing until a
    // compile succeeds.
    if (!compileProgram(I)) {
        I.routines.clear();
        I.programScope.clear();
        return false;
    }
    I.startGlobals();
    I.compiled = I.initialized = true;
    return true;
}

// Globals restart only at the outermost entry; a run started while another is running keeps the
// current globals.
bool Engine::run() {
    Impl& I = *d_;
    if (!I.compiled && !compile())
        return false;
    if (I.entries == 0) {
        I.startGlobals(); // each run starts from the declared values
    }
    I.error = ErrorInfo();
    return I.runEntry([&] {
        FrameGuard g(I.ctx, I.mainBlock->frameSize, nullptr);
        invokeRoutine(I.ctx, I.mainBlock, g.base);
    });
}

bool Engine::hasRoutine(const QString& name) const {
    auto it = d_->programScope.constFind(key(name));
    return d_->compiled && it != d_->programScope.constEnd() && it->k == Symbol::RoutineSym;
}

// callRoutine clears and refills error, so a non-empty message after it means the call failed.
std::optional<Value> Engine::call(const QString& name, const ValueList& args) {
    Impl& I = *d_;
    if (!I.compiled && !compile())
        return std::nullopt;
    auto it = I.programScope.constFind(key(name));
    if (it == I.programScope.constEnd() || it->k != Symbol::RoutineSym) {
        I.error = {msg::unknownRoutine(name), 0, 0};
        return std::nullopt;
    }
    Value r = I.callRoutine(it->routine, args);
    if (!I.error.message.isEmpty())
        return std::nullopt;
    return r;
}

const ErrorInfo& Engine::error() const {
    return d_->error;
}

} // namespace qev::script
