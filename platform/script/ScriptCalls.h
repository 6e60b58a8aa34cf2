#pragma once
// Nodes that call routines, host functions and object members.

#include "platform/script/ScriptNodes.h"

namespace qev::script::detail {

// Frame of a script routine on the engine's stack; gives the slots back
// (emptied) when the call ends, normally or by an exception. A frame that does
// not fit in the current chunk starts the next one.
struct FrameGuard {
    Ctx& c;
    Value* base;
    int size;
    Value* sp;    // where the stack stood before the frame
    Value* end;   // with the end
    size_t chunk; // of this chunk
    [[gnu::always_inline]] FrameGuard(Ctx& ctx, int n, const Expr* at)
        : c(ctx), base(ctx.sp), size(n), sp(ctx.sp), end(ctx.stackEnd), chunk(ctx.chunk) {
        if (base + n > c.stackEnd)
            base = nextChunk(at);
        c.sp = base + n;
    }
    Value* nextChunk(const Expr* at) {
        auto& chunks = c.eng->stackChunks;
        const size_t next = c.chunk + 1;
        if (size_t(size) > kStackChunkSlots || next >= kMaxStackChunks)
            throw ScriptError(msg::stackOverflow(), at ? at->line : 0, at ? at->col : 0);
        if (next == chunks.size())
            chunks.emplace_back(kStackChunkSlots);
        c.chunk = next;
        c.stackEnd = chunks[next].data() + chunks[next].size();
        return chunks[next].data();
    }
    [[gnu::always_inline]] ~FrameGuard() {
        for (int k = 0; k < size; ++k) {
            Value& v = base[k];
            v.t = VType::Null;
            v.i = 0;
            if (!v.s.isNull())
                v.s = QString();
            if (v.box)
                v.box.reset();
        }
        c.sp = sp;
        c.stackEnd = end;
        c.chunk = chunk;
    }
};

// Runs routine `r` with its arguments already in base[1..] and the rest of
// the frame empty; used by calls from scripts and from the host. `link` is
// the enclosing routine's frame for a nested routine.
[[gnu::always_inline]] inline void invokeRoutine(Ctx& c, Routine* r, Value* base,
                                                 Value* link = nullptr) {
    // The frame address, not a local's: under AddressSanitizer locals may live
    // on a heap-allocated fake stack.
    if (static_cast<const char*>(__builtin_frame_address(0)) < c.nativeLimit)
        throw ScriptError(msg::stackOverflow());
    if (r->copiedBytes) // its static arrays, made anew for each call
        c.charge(r->copiedBytes, 0, 0);
    for (const Routine::Tag& t : r->tagged)
        base[t.slot].t = t.t;
    for (int k : r->copied)
        base[k] = startingValue(r->init[size_t(k)]);
    if (r->linkSlot >= 0) {
        base[r->linkSlot].t = VType::Ref;
        base[r->linkSlot].ref = link;
    }
    struct Restore {
        Ctx& c;
        Value* fp;
        ~Restore() {
            c.fp = fp;
            --c.depth;
        }
    } restore{c, c.fp};
    c.fp = base;
    ++c.depth;
    c.tick();
    r->body->exec(c);
}

// How an argument reaches its parameter's slot, chosen when compiling.
enum class ArgWay : uint8_t { Int, Char, Float, Date, Bool, Str, Var, Copy };

struct ScriptCall : Expr {
    Routine* r = nullptr;
    std::vector<ExprP> args;
    std::vector<ArgWay> ways; // of each argument
    bool allInt = false;      // every argument an Integer by value
    std::vector<int>
        linkPath; // nested routines: from the caller's frame to the enclosing routine's
    void planArgs() {
        ways.clear();
        allInt = true;
        for (const Param& p : r->sig.params) {
            ArgWay w = ArgWay::Copy;
            if (p.mode == Param::ByVar)
                w = ArgWay::Var;
            else if (p.type->kind == Kind::Integer || p.type->kind == Kind::Enum)
                w = ArgWay::Int;
            else if (p.type->kind == Kind::Char)
                w = ArgWay::Char;
            else if (p.type->kind == Kind::Float)
                w = p.type->isDate ? ArgWay::Date : ArgWay::Float;
            else if (p.type->kind == Kind::Boolean)
                w = ArgWay::Bool;
            else if (p.type->kind == Kind::String)
                w = ArgWay::Str;
            allInt = allInt && w == ArgWay::Int;
            ways.push_back(w);
        }
    }
    [[gnu::always_inline]] void writeArgs(Ctx& c, Value* slot) {
        const size_t n = args.size();
        if (allInt) {
            for (size_t k = 0; k < n; ++k) {
                slot[k].i = args[k]->evalInt(c);
                slot[k].t = VType::Int;
            }
            return;
        }
        for (size_t k = 0; k < n; ++k) {
            Expr* e = args[k].get();
            Value& v = slot[k];
            switch (ways[k]) {
            case ArgWay::Int:
                v.i = e->evalInt(c);
                v.t = VType::Int;
                break;
            case ArgWay::Char:
                v.i = e->evalInt(c);
                v.t = VType::Char;
                break;
            case ArgWay::Float:
            case ArgWay::Date:
                v.d = e->evalFloat(c);
                v.t = ways[k] == ArgWay::Date ? VType::Date : VType::Float;
                break;
            case ArgWay::Bool: {
                const bool b = e->evalBool(c);
                v.i = 0;
                v.b = b;
                v.t = VType::Bool;
                break;
            }
            case ArgWay::Str:
                v.s = e->evalStr(c);
                v.t = VType::Str;
                break;
            case ArgWay::Var: {
                std::shared_ptr<Box> keep;
                Value* t = e->ref(c, keep);
                v.t = VType::Ref;
                v.ref = t->t == VType::Ref ? t->ref : t;
                v.box = std::move(keep);
                break;
            }
            case ArgWay::Copy:
                v = copyForAssign(e->eval(c), r->sig.params[k].type);
                break;
            }
        }
    }
    [[gnu::always_inline]] Value* enter(Ctx& c, FrameGuard& g) {
        writeArgs(c, g.base + 1);
        invokeRoutine(c, r, g.base, r->linkSlot >= 0 ? outerFrame(c, linkPath) : nullptr);
        return g.base;
    }
    Value eval(Ctx& c) override {
        FrameGuard g(c, r->frameSize, this);
        return enter(c, g)[0];
    }
    void evalDiscard(Ctx& c) override {
        FrameGuard g(c, r->frameSize, this);
        enter(c, g);
    }
    int64_t evalInt(Ctx& c) override {
        FrameGuard g(c, r->frameSize, this);
        const Value& v = enter(c, g)[0];
        return (v.t == VType::Int || v.t == VType::Char || v.t == VType::Null) ? v.i : v.toInt();
    }
    double evalFloat(Ctx& c) override {
        FrameGuard g(c, r->frameSize, this);
        const Value& v = enter(c, g)[0];
        return (v.t == VType::Float || v.t == VType::Date) ? v.d : v.toFloat();
    }
    bool evalBool(Ctx& c) override {
        FrameGuard g(c, r->frameSize, this);
        const Value& v = enter(c, g)[0];
        return v.t == VType::Bool ? v.b : v.toBool();
    }
    QString evalStr(Ctx& c) override {
        FrameGuard g(c, r->frameSize, this);
        Value& v = enter(c, g)[0];
        return v.t == VType::Str ? std::move(v.s) : v.toString();
    }
};

// Arguments of a host call, evaluated into a list; var arguments are written
// back after the call.
struct HostArgs {
    std::vector<ExprP> args;
    std::vector<Param> params;
    ValueList collect(Ctx& c);
    void writeBack(Ctx& c, ValueList& vals);
};

struct NativeCall : Expr {
    NativeFn* fn = nullptr;
    QString upName;
    HostArgs a;
    Value eval(Ctx& c) override;
};

struct MethodCall : Expr {
    ExprP obj;
    MethodInfo m;
    HostArgs a;
    Value eval(Ctx& c) override;
};

struct CtorCall : Expr {
    ClassInfo* cls = nullptr;
    HostArgs a;
    Value eval(Ctx& c) override;
};

struct FreeCall : Expr {
    ExprP obj;
    Value eval(Ctx& c) override;
};

struct PropExpr : Expr {
    ExprP obj;
    PropInfo p;
    std::vector<ExprP> index;
    Value eval(Ctx& c) override;
    bool assignable() const override { return p.writable; }
    void store(Ctx& c, const Value& v) override;
};

// obj.Name on a Variant: looked up by name while running.
struct DynMember : Expr {
    ExprP obj;
    QString name, upName;
    std::vector<ExprP> args;
    bool withArgs = false;
    Value eval(Ctx& c) override;
    bool assignable() const override { return !withArgs; }
    void store(Ctx& c, const Value& v) override;
};

struct ReportVar : Expr {
    QString name;
    Value eval(Ctx& c) override;
};

} // namespace qev::script::detail
