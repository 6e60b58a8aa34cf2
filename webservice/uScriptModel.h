#pragma once
// The web-service data classes as the script engine sees them, described from
// the model's own reflection tables: every data class, array and enumeration of
// WebServiceGPS, plus RouteWithAdditionalInfo and its array.
//
// Fields become properties of their Pascal type: texts string, int Integer,
// qint64 Int64, float Double, bool Boolean, dates TDateTime (an unset date reads
// as -700000, the scripts' "no date", and writing -700000 or Null unsets it),
// enumerations their registered enumeration, object fields objects of their class
// and arrays objects with Count, the default Items[Index] and Add and Clear.
//
// Object and array fields are handles into the object that holds them. Reading
// an unset object field creates it empty, so that R.destination_.Description :=
// '...' works on a task without a place. Assigning an object to an object field
// or array item stores a copy of it: the model holds values, not references.
//
// Lifetime: objects a script creates (Route.Create) belong to the object table
// and are freed with Free or with the engine's next compilation. Host objects
// are lent through LentObject: when it goes out of scope the handles of the
// object and of everything inside it are released, and a script that kept one
// gets an error instead of reaching freed memory. Changes that move or free a
// part (Clear, Add on an array, assigning over an object field) release the
// handles of the parts they move or free in the same way.

#include "platform/script/ScriptEngine.h"
#include "webservice/WebServiceGPS.h"
#include "webservice/uTypeConv.h"

namespace qev {

// Registers TRemotable, every enumeration with its value names, every array and
// data class of the model (with a constructor Create), RouteWithAdditionalInfo
// (a Route with additionalInfo, an ArrayOfString) and
// ArrayOfRouteWithAdditionalInfo with the engine.
void RegisterWebServiceModel(script::Engine& engine);

// The descriptions, one per class or array for the whole process.
script::DescriptionPtr ScriptDescription(const WebServiceGPS::ClassInfo& info);
script::DescriptionPtr ScriptDescription(const WebServiceGPS::ArrayInfo& info);
script::DescriptionPtr RouteWithAdditionalInfoDescription();
script::DescriptionPtr ArrayOfRouteWithAdditionalInfoDescription();

// Releases the handles of an object described above and of everything inside
// it; for the host, before it frees or moves an object it had handed out.
void ReleaseScriptHandles(void* object, const script::DescriptionPtr& description);

// A host object lent to scripts while this lives. The object must outlive it.
class LentObject {
public:
    LentObject(void* object, script::DescriptionPtr description);
    template <class T>
    explicit LentObject(T& object)
        : LentObject(&object, ScriptDescription(WebServiceGPS::classInfo<T>())) {}
    explicit LentObject(RouteWithAdditionalInfo& route)
        : LentObject(&route, RouteWithAdditionalInfoDescription()) {}
    explicit LentObject(ArrayOfRouteWithAdditionalInfo& routes)
        : LentObject(&routes, ArrayOfRouteWithAdditionalInfoDescription()) {}
    ~LentObject();
    LentObject(const LentObject&) = delete;
    LentObject& operator=(const LentObject&) = delete;

    // The object as scripts hold it (its handle).
    script::Value value() const { return script::Value::object(handle_); }
    int64_t handle() const { return handle_; }

private:
    void* object_;
    script::DescriptionPtr description_;
    int64_t handle_;
};

} // namespace qev
