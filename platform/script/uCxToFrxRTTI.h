#pragma once
// The script names common to every report and window design that need no
// window: the text types, the empty XML date constant and the privileges.
// The functions that reach the registry, the shell and other windows are
// added by the modules that own those services, through the same engine API.

#include "platform/script/ScriptEngine.h"

namespace qev::script {

// The identifiers of the service's UserPrivilege, in value order.
extern const char* const UserPrivilegeNames;

void registerCommonScriptLibrary(Engine& engine);

// Makes every engine created afterwards carry the common library.
void installCommonScriptLibrary();

} // namespace qev::script
