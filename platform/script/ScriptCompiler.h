#pragma once
// Entry points of the compiler.

#include "platform/script/ScriptInternal.h"

namespace qev::script::detail {

// Compiles impl.script into impl.routines, impl.programScope and the global
// slots; on failure fills impl.error and answers false.
bool compileProgram(Impl& impl);
// A routine header ("function F(a: Integer = 1): string"); unknown type names
// are taken as Variant.
bool parseDeclaration(Impl& impl, const QString& text, Signature& sig, QString* error);
// A type written in Pascal ("array of Route", "set of TEnum", "(a, b)").
Type* parseTypeText(Impl& impl, const QString& text, QString* error);

} // namespace qev::script::detail
