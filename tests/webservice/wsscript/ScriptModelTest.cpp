// The web-service data classes in scripts: fields of nested objects, arrays,
// enumerations, dates, objects handed in by the host and made by scripts, and
// handles that outlive what they pointed at.

#include "tests/platform/script/ScriptTestSupport.h"
#include "webservice/uScriptModel.h"

using namespace scripttest;
using namespace WebServiceGPS;
using qev::LentObject;
using qev::RouteWithAdditionalInfo;

namespace {

// Each test gets a fresh engine with the web-service model registered, and a Route filled with
// known values that the tests lend to scripts and then inspect after the run.
class ScriptModel : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // Registration comes after the base SetUp and before any script runs; without it the
        // model's class, field and enumeration names would not compile.
        qev::RegisterWebServiceModel(engine);
        route.Id = QStringLiteral("T1");
        route.Plate = QStringLiteral("1234ABC");
        // emplace makes the optional destination present before its members are written through
        // ->.
        route.destination_.emplace();
        route.destination_->Id = 7;
        route.destination_->Description = QStringLiteral("Almacén");
        route.DatePending = TXSDateTime::fromDayCount(45351.5); // 29 February 2024 12:00
    }
    // Scripts reach the lent route as the report variable <ROUTE>, an integer.
    void answerRoute(const LentObject& lent) {
        // The handler captures lent by reference, so the LentObject must stay alive for every run
        // that reads <ROUTE>. The name is matched case-insensitively, and any other name returns
        // nullopt so it is left to the engine.
        engine.setGetValueHandler([&lent](const QString& name) -> std::optional<Value> {
            if (name.compare(QLatin1String("ROUTE"), Qt::CaseInsensitive) == 0)
                return Value(lent.handle());
            return std::nullopt;
        });
    }
    Outcome run(const char* program) { return runProgram(engine, QString::fromUtf8(program)); }
    // Changed by scripts through a LentObject; the tests check it directly afterwards to see the
    // writes.
    Route route;
};

// Every enumeration value by its name and ordinal, and every field of every
// data class, made by a script: the whole model is reachable.
TEST_F(ScriptModel, TheWholeModelIsRegistered) {
    // One check per enumeration value: Ord of its name must equal its index k. For example, the
    // third value of an enumeration, with k 2, generates "if Ord(Name) <> 2 then R := R + '
    // Name';", so any mismatch names itself in R.
    QString checks;
    for (const EnumInfo* e : model().enums)
        for (std::size_t k = 0; k < e->values.size(); ++k)
            checks += QStringLiteral("  if Ord(%1) <> %2 then R := R + ' %1';\n")
                          .arg(QString::fromLatin1(e->values[k]))
                          .arg(k);
    QString objects;
    // For every data class the script creates an object, reads each field and frees it; a field
    // that does not resolve fails the compile. Arrays are read by their Count, which is 0 in a new
    // object, so n stays 0.
    for (const ClassInfo* c : model().dataClasses) {
        const QString cls = QString::fromLatin1(c->name);
        objects += QStringLiteral("  o := %1.Create;\n").arg(cls);
        for (const FieldInfo& f : c->fields) {
            const QString field = cls + QStringLiteral("(o).") + QString::fromLatin1(f.name);
            objects += f.kind == FieldKind::Array
                           ? QStringLiteral("  n := n + %1.Count;\n").arg(field)
                           : QStringLiteral("  v := %1;\n").arg(field);
        }
        objects += QStringLiteral("  o.Free;\n");
    }
    Outcome o =
        runProgram(engine, QStringLiteral("var R: string; o: TObject; v: Variant; n: "
                                          "Integer;\nbegin\n%1%2  R := R + IntToStr(n);\nend.")
                               .arg(checks, objects));
    ASSERT_TRUE(o.ran) << o.error.message.toStdString() << " at "
                       << o.error.position().toStdString();
    // "0" means no enumeration name was added to R and every array's Count summed to 0
    // (IntToStr(n)).
    EXPECT_EQ(o.result, QStringLiteral("0"));
}

TEST_F(ScriptModel, ScriptsReadAndWriteTheLentRoute) {
    LentObject lent(route);
    answerRoute(lent);
    // DateFinish is unset in the fixture and reads back as -700000, the value at the end of the
    // expected result. Writing that same value to DatePending unsets it, as the check of
    // route.DatePending shows.
    Outcome o = run("var R: string; T: Route;\n"
                    "begin\n"
                    "  T := Route(<ROUTE>);\n"
                    "  R := T.Id + '|' + T.Plate + '|' + T.destination_.Description + "
                    "IntToStr(T.destination_.Id) + '|' +\n"
                    "       FormatDateTime('dd/mm/yyyy hh:nn', T.DatePending) + '|' + "
                    "FloatToStr(T.DateFinish);\n"
                    "  T.Plate := 'NEW';\n"
                    "  T.destination_.Description := 'Muelle';\n"
                    "  T.DateFinish := EncodeDate(2024, 3, 1);\n"
                    "  T.DatePending := -700000;\n"
                    "end.");
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("T1|1234ABC|Almacén7|29/02/2024 12:00|-700000"));
    // The host's object saw every write.
    EXPECT_EQ(route.Plate, QStringLiteral("NEW"));
    EXPECT_EQ(route.destination_->Description, QStringLiteral("Muelle"));
    ASSERT_TRUE(route.DateFinish);
    // EncodeDate gives midnight of the day, stored as UTC.
    EXPECT_EQ(route.DateFinish->toQDateTime(), QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(route.DatePending);

    // A day count outside the years 1 to 9999 is no date and changes nothing.
    o = run("begin Route(<ROUTE>).DateFinish := 1e12; end.");
    EXPECT_FALSE(o.ran);
    EXPECT_EQ(route.DateFinish->toQDateTime(), QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC));
}

TEST_F(ScriptModel, ObjectFieldsAreMadeOnDemandCopiedOnAssignAndCleared) {
    route.destination_.reset();
    LentObject lent(route);
    // A typed variable of class Route, so the script needs no cast as it does for <ROUTE>.
    engine.addVariable(QStringLiteral("TASK"), QStringLiteral("Route"), lent.value());
    // Reading destination_ while it is unset makes an empty one to write into. Assigning D then
    // copies D's fields, so the later change to D is not seen and the result is "Copia9".
    Outcome o = run("var R: string; D: Destination;\n"
                    "begin\n"
                    "  TASK.destination_.Description := 'Nuevo';\n" // made empty, then written
                    "  D := Destination.Create;\n"
                    "  D.Id := 9; D.Description := 'Copia';\n"
                    "  TASK.destination_ := D;\n"
                    "  D.Description := 'después';\n" // the field holds a copy
                    "  R := TASK.destination_.Description + IntToStr(TASK.destination_.Id);\n"
                    "  D.Free;\n"
                    "end.");
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("Copia9"));
    ASSERT_TRUE(route.destination_);
    EXPECT_EQ(route.destination_->Description, QStringLiteral("Copia"));

    // nil resets the optional, so route.destination_ becomes empty again.
    o = run("begin TASK.destination_ := nil; end.");
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_FALSE(route.destination_);

    // Only an object of the field's class is taken; a refused one leaves it unset.
    o = run("var P: TPoint; begin P := TPoint.Create; TASK.destination_ := Destination(P); end.");
    EXPECT_FALSE(o.ran);
    EXPECT_FALSE(route.destination_);
}

TEST_F(ScriptModel, ArraysAndEnumerations) {
    TPolygon polygon; // its array of points is its first member: one address, two objects
    polygon.Points.resize(2);
    polygon.Points[1].Latitude = 40.5f;
    Group group;
    group.Privileges = {UserPrivilege::UPAddTask};
    LentObject lentPolygon(polygon);
    LentObject lentGroup(group);
    engine.addVariable(QStringLiteral("POLY"), QStringLiteral("TPolygon"), lentPolygon.value());
    engine.addVariable(QStringLiteral("GRP"), QStringLiteral("Group"), lentGroup.value());
    // The result "240,5|route|task|11" traces as follows: Count 2, Latitude 40.5 printed with a
    // decimal comma, the two enumeration checks, then i = 1 (the index of the added privilege)
    // followed by its Ord of 1. Add appends a third point and returns it as P; Items[0] := P
    // copies it, so points 0 and 2 both end with Idx 3.
    Outcome o = run("var R: string; P: TPoint; i: Integer;\n"
                    "begin\n"
                    "  R := IntToStr(POLY.Points.Count) + FloatToStr(POLY.Points[1].Latitude);\n"
                    "  P := POLY.Points.Add;\n"
                    "  P.Idx := 3; P.Longitude := -3.25;\n"
                    "  POLY.Points.Items[0] := P;\n"
                    "  POLY.Type_ := PTRoute;\n"
                    "  if POLY.Type_ = PTRoute then R := R + '|route';\n"
                    "  if GRP.Privileges[0] = UPAddTask then R := R + '|task';\n"
                    "  i := GRP.Privileges.Add(UPAdminVehicles);\n"
                    "  R := R + '|' + IntToStr(i) + IntToStr(Ord(GRP.Privileges[1]));\n"
                    "end.");
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("240,5|route|task|11"));
    ASSERT_EQ(polygon.Points.size(), 3u);
    EXPECT_EQ(polygon.Points[0].Idx, 3);
    EXPECT_FLOAT_EQ(polygon.Points[0].Longitude, -3.25f);
    EXPECT_EQ(polygon.Points[2].Idx, 3);
    EXPECT_EQ(polygon.Type_, PolygonType::PTRoute);
    EXPECT_EQ(group.Privileges,
              (ArrayOfUserPrivilege{UserPrivilege::UPAddTask, UserPrivilege::UPAdminVehicles}));

    // Refused writes change nothing.
    const char* refused[] = {
        "begin POLY.Type_ := PolygonType(200); end.",
        "begin GRP.Privileges.Add(UserPrivilege(99)); end.",
        "begin POLY.Points[5].Idx := 1; end.",
        "begin POLY.Points[0] := nil; end.",
        "begin POLY.Color := 10000000000; end.",
        "var V: Variant; begin V := 'norte'; POLY.Points[0].Latitude := V; end."};
    for (const char* code : refused) {
        SCOPED_TRACE(code);
        o = run(code);
        // Each case must compile, so the refusal is the run-time check and not the type checker.
        ASSERT_TRUE(o.compiled) << o.error.message.toStdString();
        EXPECT_FALSE(o.ran);
    }
    EXPECT_EQ(polygon.Points.size(), 3u);
    EXPECT_EQ(group.Privileges.size(), 2u);
    EXPECT_EQ(polygon.Type_, PolygonType::PTRoute);
    // An unknown value name does not compile.
    EXPECT_FALSE(run("begin POLY.Type_ := PTNowhere; end.").compiled);
}

TEST_F(ScriptModel, RoutesWithAdditionalInfo) {
    // Two copies of the fixture route; the second is then given its own plate and one additional
    // line.
    qev::ArrayOfRouteWithAdditionalInfo tasks(2, RouteWithAdditionalInfo(route));
    tasks[1].Plate = QStringLiteral("P2");
    tasks[1].additionalInfo = {QStringLiteral("uno")};
    LentObject lent(tasks);
    engine.addVariable(QStringLiteral("TASKS"), QStringLiteral("ArrayOfRouteWithAdditionalInfo"),
                       lent.value());
    // X is a handle to element 1 and T := X uses it as its Route base, so T.Plate is "P2". Add
    // writes into tasks[1] itself, giving a Count of 2. TASKS[0] := X copies the whole element.
    // The object made with Create and then freed never touches tasks.
    Outcome o = run("var R: string; X: RouteWithAdditionalInfo; T: Route;\n"
                    "begin\n"
                    "  X := TASKS[1];\n"
                    "  T := X;\n"
                    "  X.additionalInfo.Add('dos');\n"
                    "  R := T.Plate + X.destination_.Description + "
                    "IntToStr(X.additionalInfo.Count) + X.additionalInfo[1];\n"
                    "  TASKS[0] := X;\n"
                    "  X := RouteWithAdditionalInfo.Create;\n"
                    "  X.Plate := 'hecho';\n"
                    "  X.Free;\n"
                    "end.");
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    EXPECT_EQ(o.result, QStringLiteral("P2Almacén2dos"));
    EXPECT_EQ(tasks[1].additionalInfo,
              (ArrayOfString{QStringLiteral("uno"), QStringLiteral("dos")}));
    EXPECT_EQ(tasks[0], tasks[1]); // the whole object copied, its lines included
}

TEST_F(ScriptModel, StaleHandlesAreRefused) {
    TPolygon polygon;
    polygon.Points.resize(1);
    // Held in a unique_ptr so that the loan can be ended part-way through the test with reset.
    auto lent = std::make_unique<LentObject>(polygon);
    engine.addVariable(QStringLiteral("POLY"), QStringLiteral("TPolygon"), lent->value());
    engine.addVariable(QStringLiteral("KEPT"), QStringLiteral("Integer"), Value(0));
    // A null object placeholder; each case below replaces it with a freshly lent route.
    engine.addVariable(QStringLiteral("TASK"), QStringLiteral("Route"), Value::object(0));
    // A part kept across a change that moves or frees it.
    const char* stale[] = {
        "var P: TPoint; begin P := POLY.Points[0]; POLY.Points.Add; P.Idx := 1; end.",
        "var P: TPoint; begin P := POLY.Points[0]; POLY.Points.Clear; P.Idx := 1; end.",
        "var D: Destination; begin D := TASK.destination_; TASK.destination_ := nil; D.Id := 1; "
        "end.",
        "var T: Route; D: Destination; begin T := Route.Create; D := T.destination_; T.Free; D.Id "
        ":= 1; end."};
    for (const char* code : stale) {
        SCOPED_TRACE(code);
        // Each case starts from a route whose destination is present. lentRoute ends with the
        // iteration, so no case sees the previous one's loan.
        route.destination_.emplace();
        LentObject lentRoute(route);
        engine.setVariable(QStringLiteral("TASK"), lentRoute.value());
        Outcome o = run(code);
        ASSERT_TRUE(o.compiled) << o.error.message.toStdString();
        EXPECT_FALSE(o.ran);
        EXPECT_TRUE(o.error.message.contains(QStringLiteral("no válida")))
            << o.error.message.toStdString();
    }
    // A handle kept by the host after the loan ended.
    Outcome o = run("begin KEPT := Integer(POLY.Points); end.");
    ASSERT_TRUE(o.ran) << o.error.message.toStdString();
    const Value kept = engine.variable(QStringLiteral("KEPT"));
    ASSERT_NE(kept.toInt(), 0);
    lent.reset();
    // KEPT gets the handle taken while the loan was alive. After reset, both that handle and
    // POLY's own must be refused with the "no válida" error.
    engine.setVariable(QStringLiteral("KEPT"), kept);
    for (const char* code : {"var R: Integer; begin R := POLY.Color; end.",
                             "var R: Integer; begin R := ArrayOfTPoint(KEPT).Count; end."}) {
        SCOPED_TRACE(code);
        o = run(code);
        EXPECT_FALSE(o.ran);
        EXPECT_TRUE(o.error.message.contains(QStringLiteral("no válida")))
            << o.error.message.toStdString();
    }
}

} // namespace
