#pragma once
// Inside of the script engine: static types, the compiled node tree and the
// run state. Expressions are typed nodes: an Integer node answers evalInt
// without building a Value, variables are slots resolved at compile time.

#include "platform/script/ScriptEngine.h"
#include "platform/script/ScriptMessages.h"

#include <QHash>
#include <chrono>

namespace qev::script::detail {

enum class Kind : uint8_t {
    Void,
    Integer,
    Float,
    Boolean,
    Char,
    String,
    Variant,
    Enum,
    Set,
    Array,
    Class,
    Nil,
    Bracket
};

struct ClassInfo;

struct Type {
    Kind kind = Kind::Variant;
    QString name;
    bool isDate = false;
    QStringList enumNames;      // Enum
    Type* elem = nullptr;       // Set and Array elements
    bool dynamic = false;       // Array: dynamic or open (0-based, resizable)
    int64_t low = 0, high = -1; // static array bounds
    int64_t cells = 1;          // static arrays: elements, nested ones included
    ClassInfo* cls = nullptr;   // Class

    bool ordinal() const {
        return kind == Kind::Integer || kind == Kind::Char || kind == Kind::Boolean ||
               kind == Kind::Enum;
    }
    bool numeric() const { return kind == Kind::Integer || kind == Kind::Float; }
    bool stringish() const { return kind == Kind::String || kind == Kind::Char; }
};

struct Param {
    QString name;
    Type* type = nullptr;
    enum Mode : uint8_t { ByValue, ByVar, ByConst } mode = ByValue;
    bool hasDefault = false;
    Value def;
};

struct Signature {
    QString name;
    std::vector<Param> params;
    Type* result = nullptr; // the Void type for procedures
};

struct PropInfo {
    QString name;
    Type* type = nullptr;
    std::vector<Param> index;
    bool readable = true, writable = true;
    DescriptionPtr desc; // the class that declares it
    int idx = 0;
    QString signal; // Qt events: the signal an "On..." property binds
};

struct MethodInfo {
    Signature sig;
    DescriptionPtr desc;
    int idx = 0;
};

struct ClassInfo {
    QString name;
    ClassInfo* parent = nullptr;
    DescriptionPtr desc;
    Type* type = nullptr;
    QHash<QString, PropInfo> props; // by upper-case name, inherited ones included
    QHash<QString, MethodInfo> methods;
    QString defaultProp; // upper-case name of the default indexed property
    QString textProp;    // upper-case name of the property that stands for it as a text
    bool hasCtor = false;
    Signature ctor;
    bool inherits(const ClassInfo* other) const {
        for (const ClassInfo* c = this; c; c = c->parent)
            if (c == other)
                return true;
        return false;
    }
};

struct Impl;
struct Routine;

// Run state of one engine; nested entries (an event fired while a script
// runs) share it.
struct Ctx {
    Value* fp = nullptr;       // frame of the running routine
    Value* sp = nullptr;       // first free stack slot
    Value* stackEnd = nullptr; // end of the stack chunk that sp is in
    size_t chunk = 0;          // which chunk of the engine's stack that is
    Value* globals = nullptr;
    Impl* eng = nullptr;
    int depth = 0;
    uint64_t steps = 0;
    uint64_t stepLimit = 0;
    bool hasDeadline = false;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point nextWatch; // when the host's watch is asked next
    QString exceptionMessage;                        // of the exception being handled
    int64_t exceptionObject = 0;                     // its object, when the handler has one
    // Calls stop with a stack-overflow error when the C++ stack of the running
    // thread would go below this address (it grows down).
    const char* nativeLimit = nullptr;

    void checkBudget();
    inline void tick() {
        if ((++steps & 0x3FF) == 0)
            checkBudget();
    }
    // Counts `bytes` that the script is about to hold (a text, an array, an
    // object) against the memory budget; the statement or expression at
    // line:col is where a run that goes past it stops.
    inline void charge(int64_t bytes, int line, int col);
};

enum class Flow : uint8_t { Normal, Break, Continue, Exit };

struct Expr {
    Type* type = nullptr;
    int line = 0, col = 0;
    int depth = 1;
    bool isConst = false;
    bool isCall = false; // may stand as a statement
    virtual ~Expr() = default;
    virtual Value eval(Ctx& c) = 0;
    virtual int64_t evalInt(Ctx& c) { return eval(c).toInt(); }
    virtual double evalFloat(Ctx& c) { return eval(c).toFloat(); }
    virtual bool evalBool(Ctx& c) { return eval(c).toBool(); }
    virtual QString evalStr(Ctx& c) { return eval(c).toString(); }
    // Evaluates for the effect alone (a call as a statement).
    virtual void evalDiscard(Ctx& c) { eval(c); }
    // Variables and array elements: where the value lives. `keep` holds what
    // keeps that storage alive (an array's items).
    virtual Value* ref(Ctx&, std::shared_ptr<Box>&) { return nullptr; }
    virtual bool addressable() const { return false; }
    virtual bool assignable() const { return addressable(); }
    virtual void store(Ctx& c, const Value& v) {
        std::shared_ptr<Box> keep;
        *ref(c, keep) = v;
    }
    [[noreturn]] void fail(const QString& message) const { throw ScriptError(message, line, col); }
};
using ExprP = std::unique_ptr<Expr>;

struct Stmt {
    int line = 0, col = 0;
    virtual ~Stmt() = default;
    virtual Flow exec(Ctx& c) = 0;
};
using StmtP = std::unique_ptr<Stmt>;

struct Routine {
    Signature sig;
    int frameSize = 1;       // slot 0: Result; then the parameters; then locals
    std::vector<Value> init; // starting values of every slot past the parameters
    // How a call sets up the Result and the locals (planFrame makes it from
    // `init` once the routine is compiled). A frame's slots are empty when it
    // starts, so a value that is its type's empty one (0, '', False, nil)
    // needs only its tag; any other (a set, a static array, a declared value)
    // is copied from `init`.
    struct Tag {
        int slot;
        VType t;
    };
    std::vector<Tag> tagged;
    std::vector<int> copied;
    int64_t copiedBytes = 0; // what the copies hold, for the memory budget
    void planFrame();
    StmtP body;
    bool defined = false;
    int line = 0, col = 0;
    // Routines declared inside another: the slot that holds the enclosing
    // routine's frame while this one runs; -1 for the program's own routines.
    int linkSlot = -1;
    int level = 0; // how many routines enclose it
};

struct NativeFn {
    QString declaration, category, description;
    Signature sig;
    Signature hostSig; // as read when declared; its types are the host's
    Engine::Native fn; // empty: the user-function handler answers
};

// The routines that the compiler builds in place (ScriptCompileBuiltins.cpp),
// as a Symbol names them.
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

struct Symbol {
    enum K : uint8_t { Var, Const, TypeSym, RoutineSym, NativeSym, Builtin } k = Var;
    Type* type = nullptr;
    int slot = -1;
    bool global = false;
    bool byRef = false; // a var parameter: the slot holds a reference
    int hops = 0;       // a local of an enclosing routine: how many frames out
    Value value;        // Const
    Routine* routine = nullptr;
    NativeFn* native = nullptr;
    int builtin = 0; // a Builtin
};

using Scope = QHash<QString, Symbol>;

inline QString key(const QString& name) {
    return name.toUpper();
}

// Limits that keep a runaway script from exhausting memory or the stack.
constexpr int64_t kMaxStringLength = int64_t(1) << 26;
constexpr int64_t kMaxArrayLength = 1000000;
// Native stack kept free below the deepest script call: room for the host
// calls, conversions and error handling that a call may still need.
constexpr size_t kNativeStackReserve = 256 * 1024;
// The script stack grows in chunks of this many slots, up to this many chunks.
constexpr size_t kStackChunkSlots = size_t(1) << 16;
constexpr size_t kMaxStackChunks = 16;

// What the memory budget counts for one object a script creates, beside the
// texts it holds.
constexpr int64_t kObjectBytes = 256;

inline void checkStringLength(int64_t n) {
    if (n > kMaxStringLength)
        throw ScriptError(msg::stringTooLong());
}

// Runtime conversion of a value to a static type (Variant to Integer, ...).
Value convertValue(const Value& v, const Type* t, Impl* eng);
Value defaultValue(const Type* t);
Value copyForAssign(const Value& v, const Type* t); // static arrays are values
// A copy of a declared starting value that shares nothing a script changes in
// place: a static array's items are copied.
Value startingValue(const Value& v);

struct Impl {
    Engine* api = nullptr;
    Dialogs* dialogs = nullptr;
    Clock* clock = nullptr;
    Engine::UserFunction userFunction;
    Engine::GetValue getValue;
    std::function<void(const ErrorInfo&)> errorHandler;
    int64_t budgetMs = 10000, budgetSteps = 0;
    std::function<bool()> watch; // Engine::setWatch
    bool watching = false;       // the watch is being asked: a script it runs does not ask it again
    // The memory budget. Walking every value the program holds is costly, so
    // the bytes charged since the last walk stand in for it: the program is
    // walked again only once they could have taken it past the budget.
    int64_t memoryBudget = Engine::kDefaultMemoryBudget;
    int64_t charged = 0;
    int64_t chargeAllowance = Engine::kDefaultMemoryBudget;
    void resetMemoryMeter();                                // for a program that holds nothing yet
    int64_t liveBytes() const;                              // what the program's values hold now
    void measureMemory(int64_t pending, int line, int col); // throws when over the budget

    // Types and names the host registers; they outlive compilations.
    std::vector<std::unique_ptr<Type>> types;        // the host's, kept
    std::vector<std::unique_ptr<Type>> programTypes; // of the current compilation
    std::vector<std::unique_ptr<Type>>* typePool = &types;
    int hostGeneration = 0;   // counts registrations of types and classes
    int nativeGeneration = 0; // the generation the natives' signatures were read in
    Type *tVoid, *tInt, *tFloat, *tDate, *tBool, *tChar, *tStr, *tVariant, *tNil, *tBracket,
        *tObject;
    Scope hostScope;
    std::vector<std::unique_ptr<NativeFn>> natives;
    std::vector<std::unique_ptr<ClassInfo>> classes;
    QHash<const ObjectDescription*, ClassInfo*> classByDesc;
    std::vector<Value> hostVars;
    QStringList hostVarNames;
    QHash<QString, QString> eventTypes;
    std::vector<DescriptionPtr> keptDescriptions;
    struct Binding {
        QPointer<QObject> relay;
        QString procedure;
    };
    QHash<QPair<QObject*, QString>, Binding> bindings; // (sender, upper-case signal name)

    // The compiled program.
    QString script;
    bool compiled = false;
    bool initialized = false; // globals set up for the current compilation
    Scope programScope;
    std::vector<std::unique_ptr<Routine>> routines;
    Routine* mainBlock = nullptr;
    std::vector<Value> globalInit; // program globals after the host variables
    std::vector<Value> globals;
    void startGlobals(); // the host's values, then the program's declared ones
    ErrorInfo error;

    // The script stack: frames never move, so a chunk is added when the
    // current one is full and kept for later runs.
    std::vector<std::vector<Value>> stackChunks;
    Ctx ctx;
    int entries = 0; // nested runs in progress

    Impl();
    ~Impl();
    Type* newType(Kind k, const QString& name);
    Type* findType(const QString& name) const;
    Type* resolveType(const QString& text); // a type name or text; Variant when unknown
    ClassInfo* classFor(const DescriptionPtr& desc);
    ClassInfo* classNamed(const QString& name) const;
    bool parseHeader(const QString& text, Signature& sig,
                     QString* error);                     // lenient: unknown types are Variant
    Value callRoutine(Routine* r, const ValueList& args); // from the host
    bool runEntry(const std::function<void()>& body); // sets up budget and frames, keeps the error
    void registerStandardLibrary();
};

// The error that ends a run over its memory budget, or whose memory ran out
// before the budget did; try/except does not catch it.
inline ScriptError outOfMemory(int line, int col) {
    ScriptError e(msg::memoryExceeded(), line, col);
    e.fatal = true;
    return e;
}

inline void Ctx::charge(int64_t bytes, int line, int col) {
    if ((eng->charged += bytes) > eng->chargeAllowance)
        eng->measureMemory(bytes, line, col);
}

// The object of an exception that a handler catches by class: the one the
// script raised, or a new Exception with the error's message.
int64_t exceptionObjectFor(Ctx& c, const ScriptError& e);
// Frees an exception object the script created, once no handler needs it.
void releaseExceptionObject(int64_t handle);

// The lowest address of the calling thread's stack that script calls may
// reach, kNativeStackReserve above the real end of that stack.
const char* nativeStackLimit();

// The frame `path.size()` routines out from the running one, following the
// link slot of each routine on the way.
inline Value* outerFrame(Ctx& c, const std::vector<int>& path) {
    Value* f = c.fp;
    for (int link : path)
        f = f[link].ref;
    return f;
}

} // namespace qev::script::detail
