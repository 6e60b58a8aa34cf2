// The host interface: declared functions, the user-function and get-value
// handlers, variables, objects by handle (described classes and Qt objects),
// events, and calling the program's routines by name.

#include "tests/platform/script/ScriptTestSupport.h"

#include "platform/script/uCxToFrxRTTI.h"

#include <QObject>

using namespace scripttest;

namespace {

// Hand-made data classes with their descriptions, as the web-service model
// will describe its own.
struct Place {
    // Starts at 0 and is only set through the Place description or directly by the fixture; SetUp
    // gives it 7, which the object test reads back as EXT.destination_.Id.
    int id = 0;
    QString description;
};
// The virtual destructor makes Task polymorphic, and TaskWithInfo derives from it. Objects of both
// kinds are handed to the script as Route handles.
struct Task {
    virtual ~Task() = default;
    QString id;
    QString plate;
    // This is a borrowed pointer, not owned. SetUp points it at the fixture's place. A script that
    // assigns nil to destination_ sets it to nullptr through TaskDescription::set.
    Place* destination = nullptr;
};
struct TaskWithInfo : Task {
    // Read by the additionalInfo property of the extended class, joined with ';'. So {"a", "b"}
    // reaches the script as "a;b".
    QStringList additionalInfo;
};

// Describes Place to the script as class "Destination", descending from TObject, with two
// properties. Index 0 is Id (Integer) and index 1 is Description (string). The name "Destination"
// is what TaskDescription uses as the type of its destination_ property, which links the two
// classes.
class PlaceDescription : public ObjectDescription {
public:
    QString className() const override { return QStringLiteral("Destination"); }
    QString ancestorName() const override { return QStringLiteral("TObject"); }
    int propertyCount() const override { return 2; }
    // Any index other than 0 is taken as Description, so the engine is expected to ask only for 0
    // and 1.
    PropertyDecl property(int i) const override {
        PropertyDecl d;
        d.name = i == 0 ? QStringLiteral("Id") : QStringLiteral("Description");
        d.type = i == 0 ? QStringLiteral("Integer") : QStringLiteral("string");
        return d;
    }
    // The void* must point at a Place, since it is cast without a check. Index 0 gives the integer
    // id and every other index gives the description text.
    Value get(void* o, int i, const ValueList&) const override {
        auto* p = static_cast<Place*>(o);
        return i == 0 ? Value(p->id) : Value(p->description);
    }
    void set(void* o, int i, const ValueList&, const Value& v) const override {
        auto* p = static_cast<Place*>(o);
        // toInt() is narrowed to int, so the script's integer is truncated to the field's width.
        if (i == 0)
            p->id = int(v.toInt());
        else
            p->description = v.toString();
    }
};

// Describes Task to the script as class "Route". It has three properties (Id, Plate, destination_)
// and one method, Describe. It keeps the Place description so that reading destination_ can hand
// out a handle typed as Destination.
class TaskDescription : public ObjectDescription {
public:
    explicit TaskDescription(DescriptionPtr place) : place_(std::move(place)) {}
    QString className() const override { return QStringLiteral("Route"); }
    int propertyCount() const override { return 3; }
    PropertyDecl property(int i) const override {
        // The array is indexed without a bound check, so i must stay in 0..2, matching
        // propertyCount(). Index 2's type "Destination" is PlaceDescription's class name.
        static const char* names[] = {"Id", "Plate", "destination_"};
        PropertyDecl d;
        d.name = QString::fromLatin1(names[i]);
        d.type = i == 2 ? QStringLiteral("Destination") : QStringLiteral("string");
        return d;
    }
    // Index 0 is Id and index 1 is Plate. Any other index returns the destination as an object
    // handle. The handle comes from the process-wide ObjectTable, paired with the Place
    // description, so the script can follow r2.destination_.Description.
    Value get(void* o, int i, const ValueList&) const override {
        auto* t = static_cast<Task*>(o);
        if (i == 0)
            return Value(t->id);
        if (i == 1)
            return Value(t->plate);
        return Value::object(ObjectTable::instance().handleFor(t->destination, place_));
    }
    // For destination_, a zero handle (the script's nil) stores nullptr. Any other handle is
    // resolved through objectOf and its pointer is stored as a Place. So "t.destination_ := nil"
    // leaves task.destination null, as the object test checks.
    void set(void* o, int i, const ValueList&, const Value& v) const override {
        auto* t = static_cast<Task*>(o);
        if (i == 0)
            t->id = v.toString();
        else if (i == 1)
            t->plate = v.toString();
        else
            t->destination = v.i ? static_cast<Place*>(objectOf(v).ptr) : nullptr;
    }
    // There is one method, and its declaration gives Upper a default of False. That is why invoke
    // can read args[1] even when the script calls Describe('>') with a single argument.
    int methodCount() const override { return 1; }
    QString methodDeclaration(int) const override {
        return QStringLiteral(
            "function Describe(const Prefix: string; Upper: Boolean = False): string");
    }
    // Builds prefix + id + "/" + plate and upper-cases it when Upper is true. For example,
    // Describe('>') on the fixture's task gives ">T1/1234ABC", and Describe('-') on the extended
    // task gives "-T2/P2".
    Value invoke(void* o, int, ValueList& args) const override {
        auto* t = static_cast<Task*>(o);
        const QString s = args[0].toString() + t->id + QLatin1Char('/') + t->plate;
        return Value(args[1].toBool() ? s.toUpper() : s);
    }

private:
    // The Place description, shared with the fixture. Every destination handle this class creates
    // is typed with it.
    DescriptionPtr place_;
};

// A Qt object the script reaches through the meta-object system, with no hand-written description.
// It has a plain member property, a property with accessors, an invokable method and a signal.
// Q_OBJECT needs the moc output included at the end of this file.
class HostObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString caption MEMBER caption_)
    Q_PROPERTY(int count READ count WRITE setCount)
public:
    int count() const { return count_; }
    void setCount(int c) { count_ = c; }
    // The result includes the current count. With count set to 1 by the script, add(2, 3) returns
    // 6.
    Q_INVOKABLE int add(int a, int b) { return a + b + count_; }
    QString caption_;
signals:
    // The script binds a routine to this signal by assigning its name to Obj.OnChanged, or the
    // host binds one with bindEvent. The routine receives the sender first and then these two
    // arguments.
    void changed(int value, const QString& why);

private:
    int count_ = 0;
};

// Every test starts from an engine that knows Destination, Route, and a bare
// RouteWithAdditionalInfo descending from Route. A fixture task points at a fixture place.
class ScriptHost : public ::testing::Test {
protected:
    // The classes are added before any test adds variables or objects typed by them. The data is
    // filled so results such as "T1Almacén42NEW" can be traced from these values.
    void SetUp() override {
        useSpanishFormats();
        engine.addClass(placeDesc);
        engine.addClass(taskDesc);
        engine.addClass(std::make_shared<ScriptClass>(QStringLiteral("RouteWithAdditionalInfo"),
                                                      QStringLiteral("Route")));
        place.id = 7;
        place.description = QStringLiteral("Almacén");
        task.id = QStringLiteral("T1");
        task.plate = QStringLiteral("1234ABC");
        task.destination = &place;
    }
    // ObjectTable is a single process-wide instance, and tests create handles to task and place.
    // Releasing them here keeps table entries from outliving the fixture members they point at.
    void TearDown() override {
        ObjectTable::instance().releaseObject(&task);
        ObjectTable::instance().releaseObject(&place);
    }
    // placeDesc is declared before taskDesc, so it is already built when taskDesc's initializer
    // passes it to TaskDescription.
    DescriptionPtr placeDesc = std::make_shared<PlaceDescription>();
    DescriptionPtr taskDesc = std::make_shared<TaskDescription>(placeDesc);
    Place place;
    Task task;
    Engine engine;
};

// A declared function takes its parameter types and defaults from the declaration text. Twice with
// no argument uses x = 4 and gives 8, twice(5) gives 10, so the sum is 18. Fill writes "##" into
// its var parameter, and the result is "##18". The lowercase call shows names are matched
// regardless of case.
TEST_F(ScriptHost, DeclaredFunctionsTakeTheirSignatureFromTheDeclaration) {
    ValueList seen;
    ASSERT_TRUE(engine.addFunction(QStringLiteral("function Twice(x: Integer = 4): Integer"),
                                   QStringLiteral("Pruebas"), QStringLiteral("El doble"),
                                   [&](ValueList& a) {
                                       // Only the last call's arguments remain, so the size check
                                       // sees twice(5)'s single Int argument. The bare Twice call
                                       // also arrives with one argument, its default.
                                       seen = a;
                                       return Value(a[0].toInt() * 2);
                                   }));
    ASSERT_TRUE(engine.addFunction(QStringLiteral("procedure Fill(var s: string; n: Integer)"), {},
                                   {}, [](ValueList& a) {
                                       // Assigning to a[0] is how a var parameter goes back to the
                                       // script. With n = 2 the script's s becomes "##".
                                       a[0] = Value(QString(int(a[1].toInt()), QLatin1Char('#')));
                                       return Value();
                                   }));
    // A declaration without a name or closing parenthesis is refused, and addFunction returns
    // false.
    EXPECT_FALSE(engine.addFunction(QStringLiteral("function (x: Integer"), {}, {},
                                    [](ValueList&) { return Value(); }));

    Outcome o = runProgram(engine, QStringLiteral("var R: string; s: string; begin Fill(s, 2); R "
                                                  ":= s + IntToStr(Twice + twice(5)); end."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("##18"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].t, VType::Int);

    // The category, description and declaration given to addFunction must come back unchanged from
    // functions().
    bool listed = false;
    for (const FunctionInfo& f : engine.functions())
        if (f.name == QLatin1String("Twice"))
            listed = f.category == QLatin1String("Pruebas") &&
                     f.description == QLatin1String("El doble") &&
                     f.declaration == QLatin1String("function Twice(x: Integer = 4): Integer");
    EXPECT_TRUE(listed);

    // A wrong argument type is a compile error at the argument.
    o = runProgram(engine, QStringLiteral("begin\n  Twice('x');\nend."));
    EXPECT_FALSE(o.compiled);
    EXPECT_EQ(o.error.line, 2);
    EXPECT_EQ(o.error.column, 9);
}

// A function added with only a declaration has no callback of its own, so its calls go to the user
// function handler. The handler gets the name in upper case and the arguments as values. The
// enumeration argument arrives as its ordinal: 9 for UPEditCustomForms and 0 for UPNone.
TEST_F(ScriptHost, UserFunctionHandlerReceivesUpperCaseNameAndArguments) {
    registerCommonScriptLibrary(engine);
    ASSERT_TRUE(engine.addFunction(
        QStringLiteral("function userHasPrivilege(aPrivilege: UserPrivilege): boolean")));
    QStringList calls;
    engine.setUserFunctionHandler([&](const QString& name, const ValueList& args) {
        calls << name + QLatin1Char(':') + args.at(0).toString();
        // True only for ordinal 9. So the first test in the program sets "y", and "not ...
        // (UPNone)" appends "n".
        return Value(args.at(0).toInt() == 9);
    });
    Outcome o = runProgram(
        engine, QStringLiteral(
                    "var R: string; begin R := BoolToText(userHasPrivilege(UPEditCustomForms)) + "
                    "BoolToText(UserHasPrivilege(UPNone)); end."));
    EXPECT_FALSE(o.compiled); // BoolToText is not a library function
    // The result is "y" + "n" + the library constant's text "0001-01-01T00:00:00" + the ordinal
    // "11", which gives the expected string. It also shows the library's constants and
    // enumerations arrive with registerCommonScriptLibrary.
    o = runProgram(
        engine, QStringLiteral(
                    "var R: string; begin if userHasPrivilege(UPEditCustomForms) then R := 'y'; "
                    "if not UserHasPrivilege(UPNone) then R := R + 'n'; "
                    "R := R + nullDateString_XSDatetime + IntToStr(Ord(UPAdminLicenses)); end."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("yn0001-01-01T00:00:0011"));
    EXPECT_EQ(calls, QStringList({"USERHASPRIVILEGE:9", "USERHASPRIVILEGE:0"}));
}

// A host variable is read under any case of its name. 7 + 1 gives "1234ABC8". The script's
// assignment of 'X' is visible afterwards through engine.variable.
TEST_F(ScriptHost, VariablesGoBothWays) {
    engine.addVariable(QStringLiteral("SELECTED_PLATE"), QStringLiteral("string"),
                       Value("1234ABC"));
    engine.addVariable(QStringLiteral("SELECTED_DESTINATION"), QStringLiteral("integer"), Value(7));
    Outcome o = runProgram(
        engine,
        QStringLiteral(
            "var R: string; begin R := selected_plate + IntToStr(SELECTED_DESTINATION + 1); "
            "SELECTED_PLATE := 'X'; end."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("1234ABC8"));
    EXPECT_EQ(engine.variable(QStringLiteral("SELECTED_PLATE")).toString(), QStringLiteral("X"));
    // The declared type holds: an integer variable cannot take a text.
    o = runProgram(engine, QStringLiteral("begin SELECTED_DESTINATION := 'a'; end."));
    EXPECT_FALSE(o.compiled);
}

// Text between angle brackets is not a script name. It is passed whole, quotes included, to the
// get-value handler each time it is evaluated. Returning nullopt makes that evaluation a run error
// that quotes the bracketed text and points at its line.
TEST_F(ScriptHost, ReportVariablesComeFromTheGetValueHandler) {
    QStringList asked;
    engine.setGetValueHandler([&](const QString& name) -> std::optional<Value> {
        asked << name;
        if (name.compare(QLatin1String("ROUTE"), Qt::CaseInsensitive) == 0)
            return Value(engine.objectValue(&task, taskDesc).toInt()); // handed over as an integer
        if (name == QLatin1String("Tabla.\"Campo > 1\""))
            return Value(41);
        return std::nullopt;
    });
    Outcome o = runProgram(
        engine,
        QStringLiteral(
            "var R: string; r2: Route;\nbegin\n  r2 := Route(<ROUTE>);\n  r2.Plate := 'NEW';\n"
            "  R := r2.Id + r2.destination_.Description + IntToStr(<Tabla.\"Campo > 1\"> + 1) + "
            "<ROUTE>.Plate;\nend."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("T1Almacén42NEW"));
    EXPECT_EQ(task.plate, QStringLiteral("NEW"));
    EXPECT_TRUE(asked.contains(QStringLiteral("Tabla.\"Campo > 1\"")));

    o = runProgram(engine, QStringLiteral("var R: Variant;\nbegin\n  R := <NOPE>;\nend."));
    EXPECT_FALSE(o.ran);
    EXPECT_TRUE(o.error.message.contains(QStringLiteral("<NOPE>")));
    EXPECT_EQ(o.error.line, 3);
}

// Each thrown value is raised both from a declared function and from the get-value handler. A
// QString or std::runtime_error keeps its text. Other kinds, including the standard library's
// out_of_range and bad_optional_access, become the generic Spanish message. Either way it is a
// script exception at the call.
TEST_F(ScriptHost, WhateverHostCodeThrowsBecomesAScriptErrorAtTheCall) {
    struct Odd {};
    const struct {
        const char* name;
        std::function<void()> raise;
        const char* message;
    } throwers[] = {
        {"integer", [] { throw 42; }, "Error no identificado en una función del programa"},
        {"class of its own", [] { throw Odd(); },
         "Error no identificado en una función del programa"},
        {"QString", [] { throw QStringLiteral("sin conexión"); }, "sin conexión"},
        {"standard", [] { throw std::runtime_error("disco lleno"); }, "disco lleno"},
        // The standard library's own, whose text is English.
        {"vector index", [] { (void)std::vector<int>().at(3); },
         "Error no identificado en una función del programa"},
        {"empty optional", [] { (void)std::optional<int>().value(); },
         "Error no identificado en una función del programa"},
    };
    // A new engine per case keeps one case's function and handler from affecting the next.
    for (const auto& t : throwers) {
        SCOPED_TRACE(t.name);
        Engine e;
        // Each lambda holds its own copy of the callable, independent of the loop reference t.
        auto raise = t.raise;
        ASSERT_TRUE(e.addFunction(QStringLiteral("function Fail: Integer"), {}, {},
                                  [raise](ValueList&) -> Value {
                                      raise();
                                      return Value();
                                  }));
        e.setGetValueHandler([raise](const QString&) -> std::optional<Value> {
            raise();
            return std::nullopt;
        });
        // The script's own handlers run for it.
        Outcome o = runProgram(e, QStringLiteral("var R: string; begin try try Fail; finally R := "
                                                 "'f'; end; except R := R + ExceptionMessage; "
                                                 "end; end."));
        ASSERT_TRUE(o.ran) << o.error.message.toStdString();
        EXPECT_EQ(o.result, QStringLiteral("f") + QString::fromUtf8(t.message));
        // Uncaught, the run fails at the line of the call.
        for (const char* call : {"R := Fail", "R := <X>"}) {
            EXPECT_NO_THROW(o = runProgram(e, QStringLiteral("var R: Variant;\nbegin\n  R := 1;\n  "
                                                             "%1;\nend.")
                                                  .arg(QString::fromUtf8(call))));
            EXPECT_FALSE(o.ran);
            EXPECT_EQ(o.error.line, 4) << call;
            EXPECT_TRUE(o.error.message.contains(QString::fromUtf8(t.message)))
                << o.error.message.toStdString();
        }
    }
}

// Both std::bad_alloc and the length_error from reserving more than a vector's maximum size end
// the run with the memory-limit message. The script's try/except does not catch it, unlike the
// errors of the previous test.
TEST_F(ScriptHost, MemoryRunningOutInHostCodeEndsTheRunInSpanishAtTheCall) {
    const struct {
        const char* name;
        std::function<void()> raise;
    } throwers[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }},
        {"length_error", [] { std::vector<int>().reserve(size_t(-1)); }},
    };
    for (const auto& t : throwers) {
        SCOPED_TRACE(t.name);
        Engine e;
        auto raise = t.raise;
        ASSERT_TRUE(e.addFunction(QStringLiteral("function Grow: Integer"), {}, {},
                                  [raise](ValueList&) -> Value {
                                      raise();
                                      return Value();
                                  }));
        // Not caught by the script's handlers, as the budget's own error.
        Outcome o = runProgram(e, QStringLiteral("var R: Variant;\nbegin\n  try\n    R := Grow;\n"
                                                 "  except\n  end;\nend."));
        EXPECT_FALSE(o.ran);
        EXPECT_EQ(
            o.error.message,
            QStringLiteral("Ejecución interrumpida: el script ha superado su memoria máxima"));
        EXPECT_EQ(o.error.line, 4);
    }
}

// Objects pass as integer handles that are checked on each use. Casting to a class the object is
// not, an integer that is not a handle, or an array holding such an item fails at run time, though
// each program compiles. A handle whose object was released is refused.
TEST_F(ScriptHost, ObjectsTravelAsCheckedHandles) {
    TaskWithInfo extended;
    extended.id = QStringLiteral("T2");
    extended.plate = QStringLiteral("P2");
    extended.destination = &place;
    // This class has the same name as the one SetUp added, with the same ancestor, plus a
    // read-only additionalInfo property. Its getter casts the object to TaskWithInfo, so only
    // objects of that type may carry this description.
    auto extendedDesc = std::make_shared<ScriptClass>(QStringLiteral("RouteWithAdditionalInfo"),
                                                      QStringLiteral("Route"));
    extendedDesc->property(
        QStringLiteral("additionalInfo"), QStringLiteral("string"), [](void* o, const ValueList&) {
            return Value(static_cast<TaskWithInfo*>(o)->additionalInfo.join(';'));
        });
    engine.addClass(extendedDesc);
    engine.addVariable(QStringLiteral("TASK"), QStringLiteral("Route"),
                       engine.objectValue(&task, taskDesc));
    engine.addVariable(QStringLiteral("EXT"), QStringLiteral("Variant"),
                       engine.objectValue(&extended, extendedDesc));
    // This is set after the variable was added. The expected "a;b" shows that the getter reads the
    // object at access time, not when the handle was made.
    extended.additionalInfo = QStringList{"a", "b"};

    Outcome o = runProgram(
        engine, QStringLiteral("var R: string; h: Integer; t: Route; x: RouteWithAdditionalInfo;\n"
                               "begin\n"
                               "  h := Integer(TASK);\n"
                               "  t := Route(h);\n"
                               "  x := RouteWithAdditionalInfo(EXT);\n"
                               "  with t do R := Describe('>') + '|' + Describe('>', True);\n"
                               "  R := R + '|' + x.Plate + x.additionalInfo + '|' + "
                               "EXT.Describe('-') + IntToStr(EXT.destination_.Id);\n"
                               "  t.destination_ := nil;\n"
                               "  if not Assigned(t.destination_) then R := R + '|nil';\n"
                               "end."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    // Trace: ">T1/1234ABC" twice (upper case changes nothing here), then "P2" + "a;b", then
    // "-T2/P2" + destination id 7, then "|nil" once destination_ is cleared. The last check
    // confirms that the nil reached the host's task.
    EXPECT_EQ(o.result, QStringLiteral(">T1/1234ABC|>T1/1234ABC|P2a;b|-T2/P27|nil"));
    EXPECT_EQ(task.destination, nullptr);

    // A Route is not a RouteWithAdditionalInfo; an unknown number is no object;
    // an array from the host is checked item by item when it becomes typed.
    engine.addVariable(QStringLiteral("MIXED"), QStringLiteral("Variant"),
                       Value::array({engine.variable(QStringLiteral("TASK")), Value::object(1)}));
    const char* bad[] = {
        "var x: RouteWithAdditionalInfo; begin x := RouteWithAdditionalInfo(TASK); end.",
        "var t: Route; begin t := Route(Integer(TASK) + 1000000); end.",
        "type TRoutes = array of Route; var a: TRoutes; begin a := MIXED; end."};
    for (const char* code : bad) {
        SCOPED_TRACE(code);
        o = runProgram(engine, QString::fromLatin1(code));
        ASSERT_TRUE(o.compiled) << o.error.message.toStdString();
        EXPECT_FALSE(o.ran);
    }
    // A released object is refused, not reached through a stale pointer.
    const Value handle = engine.variable(QStringLiteral("EXT"));
    ObjectTable::instance().releaseObject(&extended);
    o = runProgram(engine, QStringLiteral("var R: string; begin R := EXT.Plate; end."));
    EXPECT_FALSE(o.ran);
    EXPECT_TRUE(o.error.message.contains(QStringLiteral("no válida")))
        << o.error.message.toStdString();
    EXPECT_EQ(ObjectTable::instance().find(handle.i), nullptr);
}

// Obj is reached through its Qt properties and invokable methods. The script's OnChanged binding
// stays in force after runProgram returns, so the later emit runs it and updates the script
// variable Hits. It receives 5, "x" and the sender's count of 1, which gives "5x1".
TEST_F(ScriptHost, QtObjectsExposePropertiesMethodsAndSignals) {
    auto* obj = new HostObject;
    obj->setCount(100);
    engine.addObject(QStringLiteral("Obj"), engine.objectValue(obj));
    Outcome o = runProgram(
        engine,
        QStringLiteral("var R: string; Hits: string;\n"
                       "procedure OnChanged(Sender: HostObject; Value: Integer; Why: string);\n"
                       "begin\n"
                       "  Hits := Hits + IntToStr(Value) + Why + IntToStr(Sender.count);\n"
                       "end;\n"
                       "begin\n"
                       "  Obj.caption := 'Título';\n"
                       "  Obj.count := 1;\n"
                       "  R := IntToStr(Obj.add(2, 3)) + Obj.caption;\n"
                       "  Obj.OnChanged := 'OnChanged';\n"
                       "end."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("6Título"));
    EXPECT_EQ(obj->caption_, QStringLiteral("Título"));
    emit obj->changed(5, QStringLiteral("x"));
    EXPECT_EQ(engine.variable(QStringLiteral("Hits")).toString(), QStringLiteral("5x1"));

    // Bound from the host, to a handler that declares fewer parameters.
    engine.setScript(QStringLiteral(
        "var Hits: Integer; procedure Tick(Sender: TObject); begin Inc(Hits); end; begin end."));
    ASSERT_TRUE(engine.run());
    ASSERT_TRUE(engine.bindEvent(obj, QStringLiteral("changed"), QStringLiteral("Tick")));
    emit obj->changed(1, QString());
    emit obj->changed(2, QString());
    EXPECT_EQ(engine.variable(QStringLiteral("Hits")).toInt(), 2);
    ASSERT_TRUE(engine.bindEvent(obj, QStringLiteral("changed"), QString()));
    emit obj->changed(3, QString());
    EXPECT_EQ(engine.variable(QStringLiteral("Hits")).toInt(), 2);

    // Errors of an event's handler go to the error handler.
    engine.setScript(QStringLiteral("procedure Bad(Sender: TObject);\nbegin\n  raise "
                                    "Exception.Create('mal');\nend;\nbegin end."));
    ASSERT_TRUE(engine.run());
    ErrorInfo reported;
    engine.setErrorHandler([&](const ErrorInfo& e) { reported = e; });
    engine.bindEvent(obj, QStringLiteral("changed"), QStringLiteral("Bad"));
    emit obj->changed(0, QString());
    EXPECT_EQ(reported.message, QStringLiteral("mal"));
    EXPECT_EQ(reported.line, 3);

    // Deleting the QObject also removes its handle, so a later run that reads Obj.caption fails
    // instead of reaching freed memory.
    delete obj; // the handle goes with the object
    o = runProgram(engine, QStringLiteral("var R: Variant; begin R := Obj.caption; end."));
    EXPECT_FALSE(o.ran);
}

// Routines can be looked up after compile() and called after run() has executed the main block,
// which sets Total to 100. Missing arguments come in as null. Add(1, 2) and Add(5) raise Total to
// 106, and the argument-less call leaves it there. An unknown name or a routine that raises gives
// an empty optional, with the error's line recorded.
TEST_F(ScriptHost, RoutinesAreCalledByNameWithMissingArgumentsAsNull) {
    engine.setScript(
        QStringLiteral("var Total: Integer;\n"
                       "function Add(a: Integer; b: Variant): string;\n"
                       "begin\n"
                       "  if VarIsNull(b) then Result := 'null' else Result := IntToStr(a + b);\n"
                       "  Total := Total + a;\n"
                       "end;\n"
                       "procedure Fail;\nbegin\n  Total := 1 div (Total - Total);\nend;\n"
                       "begin Total := 100; end."));
    ASSERT_TRUE(engine.compile()) << engine.error().message.toStdString();
    EXPECT_TRUE(engine.hasRoutine(QStringLiteral("add")));
    // hasRoutine matches names regardless of case. It is false for a global variable as well as
    // for an unknown name.
    EXPECT_FALSE(engine.hasRoutine(QStringLiteral("Total")));
    EXPECT_FALSE(engine.hasRoutine(QStringLiteral("Nope")));
    ASSERT_TRUE(engine.run());
    EXPECT_EQ(engine.call(QStringLiteral("Add"), {Value(1), Value(2)})->toString(),
              QStringLiteral("3"));
    EXPECT_EQ(engine.call(QStringLiteral("ADD"), {Value(5)})->toString(), QStringLiteral("null"));
    EXPECT_EQ(engine.call(QStringLiteral("Add"))->toString(), QStringLiteral("null"));
    EXPECT_EQ(engine.variable(QStringLiteral("Total")).toInt(), 106);
    EXPECT_FALSE(engine.call(QStringLiteral("Nope")).has_value());
    EXPECT_FALSE(engine.call(QStringLiteral("Fail")).has_value());
    EXPECT_EQ(engine.error().line, 9);
    EXPECT_EQ(engine.script().left(4), QStringLiteral("var "));
}

// Enumeration items get ordinals in order, so loCaseInsensitive is bit 1 of the set passed to
// Locate. Locate('x', [loCaseInsensitive]) is true and Locate('y') with the default [] is false,
// which gives "ok". Then 50 + 2 gives "52".
TEST_F(ScriptHost, RegisteredTypesEnumerationsAndConstants) {
    ASSERT_TRUE(engine.addEnum(QStringLiteral("TLocateOption"),
                               QStringLiteral("loPartialKey, loCaseInsensitive, loDoNothing")));
    ASSERT_TRUE(
        engine.addType(QStringLiteral("TLocateOptions"), QStringLiteral("set of TLocateOption")));
    ASSERT_TRUE(engine.addType(QStringLiteral("ArrayOfRoute"), QStringLiteral("array of Route")));
    ASSERT_TRUE(
        engine.addConstant(QStringLiteral("MaxTasks"), QStringLiteral("Integer"), Value(50)));
    // An incomplete type definition is refused, and addType returns false.
    EXPECT_FALSE(engine.addType(QStringLiteral("Broken"), QStringLiteral("array of")));
    ValueList got;
    ASSERT_TRUE(engine.addFunction(
        QStringLiteral(
            "function Locate(const KeyFields: string; Options: TLocateOptions = []): Boolean"),
        {}, {}, [&](ValueList& a) {
            got = a;
            return Value(a[1].setBits().test(1));
        }));
    Outcome o = runProgram(
        engine,
        QStringLiteral("var R: string; a: ArrayOfRoute; begin SetLength(a, 2); "
                       "if Locate('x', [loCaseInsensitive]) and not Locate('y') then R := 'ok'; "
                       "R := R + IntToStr(MaxTasks + Length(a)); end."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("ok52"));

    // Once installed, the common names come with every new engine.
    installCommonScriptLibrary();
    Engine fresh;
    o = runProgram(fresh, QStringLiteral("var R: TCaption; p: UserPrivilege; begin p := "
                                         "UPAdminDevices; R := IntToStr(Ord(p)); end."));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("8"));
    EXPECT_EQ(fresh.eventTypeParameters(QStringLiteral("TfrxcxChangeItemIndexEvent")),
              QStringLiteral("PascalScript=(Sender: TfrxComponent);"));
}

} // namespace

namespace {

// Lines a host lends (a memo's): counts the writes, so a test sees that each
// change reaches the host at once.
struct HostLines : ScriptStrings {
    // The lines, kept as one text joined by '\n'.
    QString held;
    // Counts setLines calls, so a test can see how many times a change reached the host.
    int writes = 0;
    QStringList lines() const override {
        // An empty text gives no lines, rather than the single empty item that splitting an empty
        // string would give.
        return held.isEmpty() ? QStringList() : held.split(QLatin1Char('\n'));
    }
    void setLines(const QStringList& l) override {
        held = l.join(QLatin1Char('\n'));
        ++writes;
    }
    QString text() const override { return held; }
};

// Stands in for a host control that owns a list of lines.
struct Memo {
    HostLines lines;
};

// A TStrings property backed by host lines works as a list in the script, and as its text where a
// string is expected. Each case starts again from "uno\ndos" and checks both the script's result
// and what the host holds.
TEST(ScriptStringsHost, HostListsAreTStringsAndStandForTheirTextWhereATextIsExpected) {
    Engine engine;
    auto memoClass = std::make_shared<ScriptClass>(QStringLiteral("TMemo"));
    // The getter lends the memo's lines to the script. The setter copies the lines of any string
    // list it is given. Any other value is taken as text, so a CRLF-separated string becomes
    // separate lines.
    memoClass->property(
        QStringLiteral("Lines"), QStringLiteral("TStrings"),
        [](void* o, const ValueList&) { return stringsValue(&static_cast<Memo*>(o)->lines); },
        [](void* o, const ValueList&, const Value& v) {
            HostLines& l = static_cast<Memo*>(o)->lines;
            if (ScriptStrings* from = stringsOf(v))
                l.setLines(from->lines());
            else
                l.setText(v.toString());
        });
    engine.addClass(memoClass);
    Memo memo;
    memo.lines.held = QStringLiteral("uno\ndos");
    engine.addObject(QStringLiteral("M"), engine.objectValue(&memo, memoClass));

    const struct {
        const char* program;
        const char* result;
        const char* held;
    } cases[] = {
        {"var R: Variant; begin R := M.Lines.Add('tres'); end.", "2", "uno\ndos\ntres"},
        {"var R: string; begin R := M.Lines; end.", "uno\ndos", "uno\ndos"},
        {"var R: Variant; begin M.Lines := 'a'#13#10'b'; R := M.Lines.Count; end.", "2", "a\nb"},
        {"var R: Variant; begin R := M.Lines[1] + M.Lines.Strings[0]; end.", "dosuno", "uno\ndos"},
        {"var R: Variant; begin M.Lines.Insert(0, 'cero'); M.Lines.Delete(2); "
         "R := M.Lines.IndexOf('UNO'); end.",
         "1", "cero\nuno"},
        {"var R: Variant; L: TStringList; begin L := TStringList.Create; L.Sorted := True; "
         "L.Add('b'); L.Add('a'); M.Lines := L; R := L.Text; L.Free; end.",
         "a\r\nb\r\n", "a\nb"},
        {"var R: Variant; S: TStrings; begin S := M.Lines; S.Clear; R := S.Count; end.", "0", ""},
        {"var R: Variant; V: Variant; begin V := 'x,\"y z\"'; M.Lines.CommaText := V; "
         "R := M.Lines.CommaText; end.",
         "x,\"y z\"", "x\ny z"},
    };
    // For example, the Insert/Delete case gives cero, uno, dos. Deleting index 2 leaves cero and
    // uno, and IndexOf finds "UNO" at 1, so matching ignores case.
    for (const auto& c : cases) {
        memo.lines.held = QStringLiteral("uno\ndos");
        const Outcome o = scripttest::runProgram(engine, QString::fromUtf8(c.program));
        ASSERT_TRUE(o.ran) << c.program << ": " << o.error.message.toStdString();
        EXPECT_EQ(o.result, QString::fromUtf8(c.result)) << c.program;
        EXPECT_EQ(memo.lines.held, QString::fromUtf8(c.held)) << c.program;
    }
    // A list held in a Variant is freed as a typed one is; the host's lines stay.
    Outcome freed = scripttest::runProgram(
        engine, "var R: Variant; V: Variant; begin V := TStringList.Create; V.Add('a'); "
                "M.Lines := V; V.Free; V := M.Lines; V.Free; R := M.Lines.Count; end.");
    ASSERT_TRUE(freed.ran) << freed.error.message.toStdString();
    EXPECT_EQ(freed.result, QStringLiteral("1"));
    freed = scripttest::runProgram(
        engine, "var V: Variant; begin V := TStringList.Create; V.Free; V.Add('x'); end.");
    EXPECT_FALSE(freed.ran); // a freed object is gone
    // Each change reaches the host once, while the script runs.
    memo.lines.writes = 0;
    ASSERT_TRUE(
        scripttest::runProgram(engine, "begin M.Lines.Add('a'); M.Lines.Add('b'); end.").ran);
    EXPECT_EQ(memo.lines.writes, 2);
    // An index past the end is the script's error, and changes nothing.
    memo.lines.held = QStringLiteral("uno");
    const Outcome o = scripttest::runProgram(engine, "begin M.Lines[3] := 'x'; end.");
    EXPECT_FALSE(o.ran);
    EXPECT_EQ(memo.lines.held, QStringLiteral("uno"));
    // Releases the table entries for the memo and for its lines, the latter under the
    // ScriptStrings type they were lent as, before both locals go out of scope.
    ObjectTable::instance().releaseObject(&memo);
    ObjectTable::instance().releaseObject(static_cast<ScriptStrings*>(&memo.lines));
}

} // namespace

#include "ScriptHostTest.moc"
