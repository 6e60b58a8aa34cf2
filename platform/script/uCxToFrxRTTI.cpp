/*
 * Registers the script names shared by every design: three ancestor classes, text and Variant type
 * aliases, the empty XML date constant, the UserPrivilege enumeration and one event type.
 * installCommonScriptLibrary hands the registration function to Engine's global library list once,
 * so engines created after that call carry these names.
 */
#include "platform/script/uCxToFrxRTTI.h"

namespace qev::script {

// The identifiers are held as one comma-separated string that addEnum receives whole. Their order
// fixes each identifier's value, so inserting a name would shift the values of those after it.
const char* const UserPrivilegeNames = "UPNone, UPAdminVehicles, UPAddTask, UPAdminUsersAndGroups, "
                                       "UPAddDestination, UPSendMessages, UPViewMessages, "
                                       "UPConfigureMessageList, UPAdminDevices, UPEditCustomForms, "
                                       "UPAdminAlertFences, UPAdminLicenses";

void registerCommonScriptLibrary(Engine& engine) {
    // The ancestors the registered classes name; the report controls and the
    // data classes register themselves over these with their members.
    engine.addClass(
        std::make_shared<ScriptClass>(QStringLiteral("TRemotable"), QStringLiteral("TObject")));
    // TfrxDialogControl names TfrxComponent as its ancestor, which is added just before it. The
    // event type below also uses TfrxComponent as its Sender type.
    engine.addClass(std::make_shared<ScriptClass>(QStringLiteral("TfrxComponent"),
                                                  QStringLiteral("TComponent")));
    engine.addClass(std::make_shared<ScriptClass>(QStringLiteral("TfrxDialogControl"),
                                                  QStringLiteral("TfrxComponent")));
    // These names map onto string and Variant, so script declarations that use them read as those
    // types.
    engine.addType(QStringLiteral("TCaption"), QStringLiteral("string"));
    engine.addType(QStringLiteral("WideString"), QStringLiteral("string"));
    engine.addType(QStringLiteral("OleVariant"), QStringLiteral("Variant"));
    engine.addConstant(QStringLiteral("nullDateString_XSDatetime"), QStringLiteral("string"),
                       Value("0001-01-01T00:00:00"));
    engine.addEnum(QStringLiteral("UserPrivilege"), QString::fromLatin1(UserPrivilegeNames));
    // The event type of the combo box's item-change procedure.
    engine.addEventType(QStringLiteral("TfrxcxChangeItemIndexEvent"),
                        QStringLiteral("PascalScript=(Sender: TfrxComponent);"));
}

void installCommonScriptLibrary() {
    // The static flag makes repeated calls register the library only once. Engines created before
    // the first call do not get it.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    Engine::addGlobalLibrary(registerCommonScriptLibrary);
}

} // namespace qev::script
