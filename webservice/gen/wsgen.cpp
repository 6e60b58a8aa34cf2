// wsgen: writes the C++ model of the fleet web service from its description.
//
//   wsgen <description.xml> <program|library> <output folder>
//
// Writes WebServiceGPS.h (the types, their reflection entry points and the port
// class) and WebServiceGPS.cpp (the reflection tables and the port's methods) for
// the chosen variant; a file whose text has not changed is left untouched so that
// nothing is rebuilt needlessly.

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Field {
    std::string name;
    std::string element;
    std::string type;
};

enum class Role { Data, Request, Response };

struct Class {
    std::string name;
    Role role = Role::Data;
    std::vector<Field> fields;
};

struct Enum {
    std::string name;
    bool maker = false;
    std::vector<std::string> values;
};

struct Array {
    std::string name;
    std::string item;
};

struct Operation {
    std::string name;
    Class request;
    Class response;
};

struct Model {
    std::string variant;
    std::string name, port, interfaceId, ns, makerNs, servicePath, host;
    std::vector<Enum> enums;
    std::vector<Array> arrays;
    std::vector<Class> classes;
    std::vector<Operation> operations;
};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

bool inVariant(pugi::xml_node n, const std::string& variant) {
    const pugi::xml_attribute only = n.attribute("only");
    if (!only)
        return true;
    const std::string v = only.value();
    if (v != "program" && v != "library")
        fail(std::string("unknown variant \"") + v + "\" on " + n.name() + " " +
             n.attribute("name").value());
    return v == variant;
}

std::string required(pugi::xml_node n, const char* attr) {
    const pugi::xml_attribute a = n.attribute(attr);
    if (!a || !*a.value())
        fail(std::string(n.name()) + " without " + attr);
    return a.value();
}

std::vector<Field> readFields(pugi::xml_node parent, const std::string& variant) {
    std::vector<Field> out;
    for (pugi::xml_node f : parent.children("field")) {
        if (!inVariant(f, variant))
            continue;
        Field field{required(f, "name"), f.attribute("element").value(), required(f, "type")};
        if (field.element.empty())
            field.element = field.name;
        out.push_back(field);
    }
    return out;
}

Model load(const std::string& path, const std::string& variant) {
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_file(path.c_str());
    if (!r)
        fail(path + ": " + r.description());
    const pugi::xml_node s = doc.child("service");
    if (!s)
        fail(path + ": no <service> element");
    Model m;
    m.variant = variant;
    m.name = required(s, "name");
    m.port = required(s, "port");
    m.interfaceId = required(s, "interfaceId");
    m.ns = required(s, "namespace");
    m.makerNs = required(s, "makerNamespace");
    m.servicePath = required(s, "servicePath");
    m.host = required(s, (variant + "Host").c_str());
    for (pugi::xml_node n : s.children()) {
        if (n.type() != pugi::node_element || !inVariant(n, variant))
            continue;
        const std::string kind = n.name();
        if (kind == "enum") {
            Enum e{
                required(n, "name"), std::string(n.attribute("namespace").value()) == "maker", {}};
            for (pugi::xml_node v : n.children("value"))
                if (inVariant(v, variant))
                    e.values.push_back(required(v, "name"));
            if (e.values.empty() || e.values.size() > 256)
                fail("enumeration " + e.name + " needs 1 to 256 values");
            m.enums.push_back(e);
        } else if (kind == "array") {
            m.arrays.push_back({required(n, "name"), required(n, "item")});
        } else if (kind == "class") {
            m.classes.push_back({required(n, "name"), Role::Data, readFields(n, variant)});
        } else if (kind == "operation") {
            Operation op;
            op.name = required(n, "name");
            op.request = {op.name, Role::Request, readFields(n.child("request"), variant)};
            op.response = {op.name + "Response", Role::Response,
                           readFields(n.child("response"), variant)};
            m.operations.push_back(op);
        } else {
            fail("unknown element <" + kind + ">");
        }
    }
    return m;
}

// ---------------------------------------------------------------------------

class Generator {
public:
    explicit Generator(const Model& m) : m_(m) {
        for (const Enum& e : m_.enums)
            declare(e.name, "enum");
        for (const Array& a : m_.arrays)
            declare(a.name, "array");
        for (const Class& c : m_.classes)
            declare(c.name, "class");
        for (const Operation& op : m_.operations) {
            declare(op.request.name, "request");
            declare(op.response.name, "response");
        }
        for (const Array& a : m_.arrays)
            if (!isBuiltin(a.item) || a.item != "string")
                if (kindOf(a.item) != "enum" && kindOf(a.item) != "class")
                    fail("array " + a.name + " of unknown or unsupported item " + a.item);
        for (const Class* c : allClasses()) {
            std::set<std::string> elements;
            for (const Field& f : c->fields) {
                if (!isBuiltin(f.type) && kindOf(f.type) != "enum" && kindOf(f.type) != "array" &&
                    kindOf(f.type) != "class")
                    fail(c->name + "." + f.name + ": unknown type " + f.type);
                if (!elements.insert(f.element).second)
                    fail(c->name + ": element " + f.element + " twice");
                if (f.name == c->name)
                    fail(c->name + ": a field may not be named after its class");
            }
        }
    }

    std::string header() const;
    std::string source() const;

private:
    void declare(const std::string& name, const char* kind) {
        if (!kinds_.emplace(name, kind).second)
            fail("type " + name + " declared twice");
    }
    std::string kindOf(const std::string& type) const {
        auto it = kinds_.find(type);
        return it == kinds_.end() ? std::string() : it->second;
    }
    static bool isBuiltin(const std::string& t) {
        return t == "string" || t == "int" || t == "long" || t == "float" || t == "boolean" ||
               t == "dateTime";
    }
    const Array& array(const std::string& name) const {
        for (const Array& a : m_.arrays)
            if (a.name == name)
                return a;
        fail("no array " + name);
    }
    const Class& klass(const std::string& name) const {
        for (const Class& c : m_.classes)
            if (c.name == name)
                return c;
        fail("no class " + name);
    }
    std::vector<const Class*> allClasses() const {
        std::vector<const Class*> out;
        for (const Class& c : m_.classes)
            out.push_back(&c);
        for (const Operation& op : m_.operations) {
            out.push_back(&op.request);
            out.push_back(&op.response);
        }
        return out;
    }

    static std::string q(const std::string& name) { return "::WebServiceGPS::" + name; }
    std::string itemCpp(const std::string& item) const {
        return item == "string" ? "QString" : q(item);
    }
    std::string memberCpp(const Field& f) const {
        if (f.type == "string")
            return "QString";
        if (f.type == "int")
            return "int";
        if (f.type == "long")
            return "qint64";
        if (f.type == "float")
            return "float";
        if (f.type == "boolean")
            return "bool";
        if (f.type == "dateTime")
            return "std::optional<" + q("TXSDateTime") + ">";
        if (kindOf(f.type) == "class")
            return "std::optional<" + q(f.type) + ">";
        return q(f.type); // enumeration or array
    }
    std::string fieldKind(const Field& f) const {
        static const std::map<std::string, std::string> builtin = {
            {"string", "Text"}, {"int", "Int"},      {"long", "Int64"},
            {"float", "Float"}, {"boolean", "Bool"}, {"dateTime", "DateTime"}};
        auto it = builtin.find(f.type);
        if (it != builtin.end())
            return it->second;
        const std::string k = kindOf(f.type);
        return k == "enum" ? "Enum" : k == "class" ? "Object" : "Array";
    }
    static bool optional(const std::string& kind) {
        return kind == "Text" || kind == "DateTime" || kind == "Object" || kind == "Array";
    }

    // Data classes in an order where each follows the classes it holds.
    std::vector<const Class*> dependencyOrder() const;
    void writeStruct(std::ostream& o, const Class& c) const;
    void writeClassTable(std::ostream& o, const Class& c) const;

    const Model& m_;
    std::map<std::string, std::string> kinds_;
};

std::vector<const Class*> Generator::dependencyOrder() const {
    std::vector<const Class*> out;
    std::set<std::string> done, visiting;
    std::function<void(const Class&)> visit = [&](const Class& c) {
        if (done.count(c.name))
            return;
        if (!visiting.insert(c.name).second)
            fail("class " + c.name + " holds itself");
        for (const Field& f : c.fields) {
            std::string held;
            if (kindOf(f.type) == "class")
                held = f.type;
            else if (kindOf(f.type) == "array" && kindOf(array(f.type).item) == "class")
                held = array(f.type).item;
            if (!held.empty())
                visit(klass(held));
        }
        visiting.erase(c.name);
        done.insert(c.name);
        out.push_back(&c);
    };
    for (const Class& c : m_.classes)
        visit(c);
    return out;
}

void Generator::writeStruct(std::ostream& o, const Class& c) const {
    o << "struct " << c.name << " {\n";
    for (const Field& f : c.fields) {
        o << "    " << memberCpp(f) << " " << f.name << "{};";
        if (f.element != f.name)
            o << "   // element \"" << f.element << "\"";
        o << "\n";
    }
    if (!c.fields.empty())
        o << "\n";
    o << "    bool operator==(const " << c.name << "&) const = default;\n";
    o << "};\n\n";
}

std::string Generator::header() const {
    std::ostringstream o;
    const bool program = m_.variant == "program";
    o << "// Generated by wsgen from WebServiceGPS.xml (variant \"" << m_.variant
      << "\"). Do not edit.\n"
      << "//\n"
      << "// The data, request and response classes of the fleet web service and its port\n"
      << "// " << m_.port << ". Every class is a plain value: copying an object copies\n"
      << "// everything it holds. A text, date, object or array field is written on the wire\n"
      << "// only when it holds a value (a non-empty text, a date, an object, an array with\n"
      << "// items); numbers, booleans and enumerations always. Object fields are\n"
      << "// std::optional (unset by default); arrays are std::vector under their\n"
      << "// ArrayOfX names. Each operation Op has a request class Op and a response class\n"
      << "// OpResponse whose first field is the result record, OpResult.\n"
      << "//\n"
      << "// Reflection (SoapModel.h): classInfo<T>(), enumInfo<E>(), OperationTraits<Op>\n"
      << "// and model(). XML (SoapXml.h): writeFields/readFields and the envelopes.\n\n"
      << "#pragma once\n\n"
      << "#include \"webservice/SoapModel.h\"\n#include \"webservice/SoapPort.h\"\n"
         "#include \"webservice/SoapTypes.h\"\n#include \"webservice/SoapXml.h\"\n\n"
      << "#include <QString>\n\n#include <cstdint>\n#include <optional>\n#include <vector>\n\n"
      << "// This header's variant of the model.\n"
      << "#define WEBSERVICEGPS_VARIANT_" << (program ? "PROGRAM" : "LIBRARY") << " 1\n\n"
      << "namespace WebServiceGPS {\n\n"
      << "inline constexpr char kTargetNamespace[] = \"" << m_.ns << "\";\n"
      << "// The namespace of the maker's own types: GPSLicDeviceState and the XML text\n"
      << "// of data objects.\n"
      << "inline constexpr char kMakerNamespace[] = \"" << m_.makerNs << "\";\n"
      << "inline constexpr char kServicePath[] = \"" << m_.servicePath << "\";\n"
      << "inline constexpr char kDefaultAddress[] = \"http://" << m_.host << m_.servicePath
      << "\";\n"
      << "inline constexpr char kInterfaceId[] = \"" << m_.interfaceId << "\";\n\n"
      << "// ---- Enumerations (one byte each; on the wire by value name) ----\n\n";
    for (const Enum& e : m_.enums) {
        o << "enum class " << e.name << " : std::uint8_t {\n";
        for (size_t i = 0; i < e.values.size(); ++i)
            o << "    " << e.values[i] << " = " << i << ",\n";
        o << "};\n\n";
    }
    o << "// ---- Arrays ----\n\n";
    for (const Class& c : m_.classes)
        o << "struct " << c.name << ";\n";
    o << "\n";
    for (const Array& a : m_.arrays)
        o << "using " << a.name << " = std::vector<" << itemCpp(a.item) << ">;\n";
    o << "\n// ---- Data classes ----\n\n";
    for (const Class* c : dependencyOrder())
        writeStruct(o, *c);
    o << "// ---- Requests and responses, in port order ----\n\n";
    for (const Operation& op : m_.operations) {
        writeStruct(o, op.request);
        writeStruct(o, op.response);
    }
    o << "// ---- Reflection ----\n\n";
    for (const Enum& e : m_.enums)
        o << "template <> const EnumInfo& enumInfo<" << e.name << ">();\n";
    for (const Class* c : allClasses())
        o << "template <> const ClassInfo& classInfo<" << c->name << ">();\n";
    o << "\n";
    for (const Operation& op : m_.operations)
        o << "template <> struct OperationTraits<" << op.name << "> {\n"
          << "    using Response = " << op.response.name << ";\n"
          << "    static const OperationInfo& info();\n"
          << "};\n";
    o << "\n// ---- Port ----\n\n"
      << "// The port type: one method per operation, in port order. Each posts the\n"
      << "// request and returns the answer; a transport failure, an HTTP error, a SOAP\n"
      << "// fault or an unreadable answer throws SoapException.\n"
      << "class " << m_.port << " : public SoapPort {\n"
      << "public:\n"
      << "    using SoapPort::SoapPort;\n\n"
      << "    // Any operation, by its request type.\n"
      << "    template <class Request>\n"
      << "    typename OperationTraits<Request>::Response call(const Request& request)\n"
      << "    {\n"
      << "        typename OperationTraits<Request>::Response response;\n"
      << "        invoke(OperationTraits<Request>::info(), &request, &response);\n"
      << "        return response;\n"
      << "    }\n\n";
    for (const Operation& op : m_.operations)
        o << "    " << q(op.response.name) << " " << op.name << "(const " << q(op.request.name)
          << "& request) { return call(request); }\n";
    o << "};\n\n"
      << "// The port at addr (empty: kDefaultAddress, with \"?WSDL\" when useWsdl) over the\n"
      << "// given transport, which stays the caller's; with none, the port owns a default one.\n"
      << m_.port << " Get" << m_.port << "(bool useWsdl = false, const QString& addr = QString(),\n"
      << "    ISoapTransport* transport = nullptr);\n\n"
      << "} // namespace WebServiceGPS\n";
    return o.str();
}

void Generator::writeClassTable(std::ostream& o, const Class& c) const {
    const char* role = c.role == Role::Data      ? "Data"
                       : c.role == Role::Request ? "Request"
                                                 : "Response";
    if (!c.fields.empty()) {
        o << "const FieldInfo kFields_" << c.name << "[] = {\n";
        for (const Field& f : c.fields) {
            const std::string kind = fieldKind(f);
            const std::string k = kindOf(f.type);
            o << "    {\"" << f.name << "\", \"" << f.element << "\", FieldKind::" << kind << ", "
              << (optional(kind) ? "true" : "false") << ", "
              << (k == "enum" ? "&kEnum_" + f.type : "nullptr") << ", "
              << (k == "class" ? "&kClass_" + f.type : "nullptr") << ", "
              << (k == "array" ? "&kArray_" + f.type : "nullptr") << ",\n"
              << "     [](void* o) -> void* { return &static_cast<" << c.name << "*>(o)->" << f.name
              << "; }},\n";
        }
        o << "};\n";
    }
    o << "constexpr ClassInfo kClass_" << c.name << " = {\"" << c.name << "\", ClassRole::" << role
      << ", " << (c.fields.empty() ? std::string("{}") : "kFields_" + c.name) << ",\n"
      << "    &ClassOps<" << c.name << ">::create, &ClassOps<" << c.name << ">::destroy, &ClassOps<"
      << c.name << ">::copy, &ClassOps<" << c.name << ">::equal,\n"
      << "    &ClassOps<" << c.name << ">::optionalValue, &ClassOps<" << c.name
      << ">::optionalEmplace, &ClassOps<" << c.name << ">::optionalReset};\n\n";
}

std::string Generator::source() const {
    std::ostringstream o;
    o << "// Generated by wsgen from WebServiceGPS.xml (variant \"" << m_.variant
      << "\"). Do not edit.\n\n"
      << "#include \"webservice/WebServiceGPS.h\"\n\n"
      << "namespace WebServiceGPS {\n"
      << "namespace {\n\n";
    for (const Enum& e : m_.enums) {
        o << "constexpr const char* kValues_" << e.name << "[] = {";
        for (size_t i = 0; i < e.values.size(); ++i)
            o << (i ? ", " : "") << "\"" << e.values[i] << "\"";
        o << "};\n"
          << "constexpr EnumInfo kEnum_" << e.name << " = {\"" << e.name << "\", \""
          << (e.maker ? m_.makerNs : m_.ns) << "\", kValues_" << e.name << "};\n";
    }
    o << "\n";
    // Class tables refer to one another and to the arrays: declare them first.
    for (const Class* c : allClasses())
        o << "extern const ClassInfo kClass_" << c->name << ";\n";
    o << "\n";
    for (const Array& a : m_.arrays) {
        const std::string k = kindOf(a.item);
        const std::string item = itemCpp(a.item);
        const std::string kind = a.item == "string" ? "Text" : k == "enum" ? "Enum" : "Object";
        o << "constexpr ArrayInfo kArray_" << a.name << " = {\"" << a.name
          << "\", FieldKind::" << kind << ", \"" << a.item << "\", "
          << (k == "enum" ? "&kEnum_" + a.item : "nullptr") << ", "
          << (k == "class" ? "&kClass_" + a.item : "nullptr") << ",\n"
          << "    &VectorOps<" << item << ">::size, &VectorOps<" << item << ">::at, &VectorOps<"
          << item << ">::append, &VectorOps<" << item << ">::clear, &VectorOps<" << item
          << ">::reserve};\n";
    }
    o << "\n";
    for (const Class* c : allClasses())
        writeClassTable(o, *c);

    o << "constexpr OperationInfo kOperations[] = {\n";
    for (size_t i = 0; i < m_.operations.size(); ++i) {
        const Operation& op = m_.operations[i];
        o << "    {\"" << op.name << "\", \"" << m_.ns << op.name << "\", " << i << ", &kClass_"
          << op.request.name << ", &kClass_" << op.response.name << "},\n";
    }
    o << "};\n\n";
    o << "constexpr const ClassInfo* kDataClasses[] = {\n";
    for (const Class& c : m_.classes)
        o << "    &kClass_" << c.name << ",\n";
    o << "};\nconstexpr const ClassInfo* kMessageClasses[] = {\n";
    for (const Operation& op : m_.operations)
        o << "    &kClass_" << op.request.name << ", &kClass_" << op.response.name << ",\n";
    o << "};\nconstexpr const EnumInfo* kEnums[] = {\n";
    for (const Enum& e : m_.enums)
        o << "    &kEnum_" << e.name << ",\n";
    o << "};\nconstexpr const ArrayInfo* kArrays[] = {\n";
    for (const Array& a : m_.arrays)
        o << "    &kArray_" << a.name << ",\n";
    o << "};\n\n"
      << "constexpr ModelInfo kModel = {\"" << m_.variant << "\", \"" << m_.port << "\", \""
      << m_.interfaceId << "\", kTargetNamespace, kMakerNamespace, kServicePath, kDefaultAddress,\n"
      << "    kDataClasses, kMessageClasses, kEnums, kArrays, kOperations};\n\n"
      << "} // namespace\n\n"
      << "const ModelInfo& model() { return kModel; }\n\n";
    for (const Enum& e : m_.enums)
        o << "template <> const EnumInfo& enumInfo<" << e.name << ">() { return kEnum_" << e.name
          << "; }\n";
    for (const Class* c : allClasses())
        o << "template <> const ClassInfo& classInfo<" << c->name << ">() { return kClass_"
          << c->name << "; }\n";
    for (size_t i = 0; i < m_.operations.size(); ++i)
        o << "const OperationInfo& OperationTraits<" << m_.operations[i].name
          << ">::info() { return kOperations[" << i << "]; }\n";
    o << "\n"
      << m_.port << " Get" << m_.port
      << "(bool useWsdl, const QString& addr, ISoapTransport* transport)\n"
      << "{\n    return " << m_.port << "(useWsdl, addr, transport);\n}\n\n"
      << "} // namespace WebServiceGPS\n";
    return o.str();
}

void writeIfChanged(const std::string& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream old;
            old << in.rdbuf();
            if (old.str() == text)
                return;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        fail("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: wsgen <description.xml> <program|library> <output folder>\n");
        return 2;
    }
    try {
        const std::string variant = argv[2];
        if (variant != "program" && variant != "library")
            fail("variant must be program or library");
        const Model model = load(argv[1], variant);
        const Generator gen(model);
        const std::string dir = argv[3];
        writeIfChanged(dir + "/WebServiceGPS.h", gen.header());
        writeIfChanged(dir + "/WebServiceGPS.cpp", gen.source());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wsgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
