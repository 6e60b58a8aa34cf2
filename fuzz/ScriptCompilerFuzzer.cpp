// Feeds arbitrary text to the script compiler, as a program, as a function
// declaration and as a type, and runs what compiles under a small budget.

#include "platform/script/ScriptEngine.h"
#include "platform/script/uCxToFrxRTTI.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qev::script::Engine* engine = [] {
        auto* e = new qev::script::Engine;
        qev::script::registerCommonScriptLibrary(*e);
        e->addFunction(
            QStringLiteral("function userHasPrivilege(aPrivilege: UserPrivilege): boolean"));
        e->addVariable(QStringLiteral("SELECTED_PLATE"), QStringLiteral("string"),
                       qev::script::Value("1234ABC"));
        e->setGetValueHandler([](const QString& name) -> std::optional<qev::script::Value> {
            if (name.size() % 2)
                return std::nullopt;
            return qev::script::Value(name);
        });
        return e;
    }();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    engine->setScript(text);
    if (engine->compile()) {
        // Running too, within a small budget: whatever compiles must fail
        // cleanly, never crash.
        engine->setBudget(50, 20000);
        engine->run();
        if (engine->hasRoutine(QStringLiteral("AddAdditionalInfo")))
            engine->call(QStringLiteral("AddAdditionalInfo"));
    } else {
        const qev::script::ErrorInfo& e = engine->error();
        if (e.message.isEmpty())
            __builtin_trap(); // a failed compilation always says why
    }
    if (size < 512) {
        // Declarations and types are registered on an engine renewed now and
        // then, so that what they add does not pile up.
        static std::unique_ptr<qev::script::Engine> scratch;
        static int uses = 0;
        if (!scratch || ++uses % 500 == 0)
            scratch = std::make_unique<qev::script::Engine>();
        scratch->addFunction(text);
        scratch->addType(QStringLiteral("TFuzz"), text);
    }
    return 0;
}
