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
    FrameGuard(Ctx& ctx, int n, const Expr* at)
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
    ~FrameGuard() {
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

void writeArg(Ctx& c, Value& slot, Expr* e, const Param& p);

struct ScriptCall : Expr {
    Routine* r = nullptr;
    std::vector<ExprP> args;
    std::vector<int>
        linkPath; // nested routines: from the caller's frame to the enclosing routine's
    Value* enter(Ctx& c, FrameGuard& g) {
        for (size_t k = 0; k < args.size(); ++k)
            writeArg(c, g.base[1 + k], args[k].get(), r->sig.params[k]);
        invokeRoutine(c, r, g.base, r->linkSlot >= 0 ? outerFrame(c, linkPath) : nullptr);
        return g.base;
    }
    Value eval(Ctx& c) override {
        FrameGuard g(c, r->frameSize, this);
        return enter(c, g)[0];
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
