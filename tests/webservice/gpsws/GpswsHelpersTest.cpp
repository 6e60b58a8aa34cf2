// The helpers of the data classes and the unit's routines.

#include "webservice/uGPSWS.h"
#include "webservice/uRemotable.h"
#include "webservice/uTimeZoneRule.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace WS = WebServiceGPS;

namespace {

// The result of EncodeDateTime is dereferenced without a check, so callers pass only real dates.
double localDate(int y, int mo, int d, int h, int mi, int s = 0) {
    return *qev::EncodeDateTime(y, mo, d, h, mi, s);
}

// Central Europe: UTC+1, summer time UTC+2.
std::shared_ptr<const qev::TimeZoneRuleSource> centralEurope() {
    auto rules = std::make_shared<qev::NamedTimeZoneRules>("CET-1CEST,M3.5.0,M10.5.0/3");
    // A rule string that fails to parse shows up here, instead of as wrong offsets in the checks
    // below.
    EXPECT_TRUE(rules->isValid());
    return rules;
}

TEST(GpswsFilter, DatesAreStoredInUtcToTheMinuteWithColons) {
    // The rules are in force only until zone goes out of scope.
    qev::ScopedTimeZoneRules zone(centralEurope());
    // A locale whose own time separator is "." must not change the text.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));

    WS::SearchGPSFilter filter = SearchGPSFilterCreate();
    // 10:30:59 in July is summer time, UTC+2, so it is stored as 08:30; the seconds are dropped.
    SetFromDateTime(filter, localDate(2016, 7, 1, 10, 30, 59));
    // December is winter time, UTC+1, so 23:59 is stored as 22:59.
    SetToDateTime(filter, localDate(2016, 12, 31, 23, 59));
    // Only the setters need the odd locale; the checks run with the previous one.
    QLocale::setDefault(previous);

    EXPECT_EQ(filter.FromDate, QStringLiteral("01.07.2016,08:30"));
    EXPECT_EQ(filter.ToDate, QStringLiteral("31.12.2016,22:59"));
    // The getters give the UTC value back, not the local one.
    EXPECT_DOUBLE_EQ(GetFromDateTime(filter), localDate(2016, 7, 1, 8, 30));
    EXPECT_DOUBLE_EQ(GetToDateTime(filter), localDate(2016, 12, 31, 22, 59));
}

TEST(GpswsFilter, NewFilterSendsNeitherDatesNorPlates) {
    WS::SearchGPS request;
    request.Filter = SearchGPSFilterCreate();
    // -1 is what the getters return for a date that was never set.
    EXPECT_EQ(GetFromDateTime(*request.Filter), -1);
    EXPECT_EQ(GetToDateTime(*request.Filter), -1);
    // An unset date or plate list is left out of the request altogether, not sent empty.
    const std::string body = WS::makeRequestEnvelope(request);
    EXPECT_EQ(body.find("FromDate"), std::string::npos);
    EXPECT_EQ(body.find("ToDate"), std::string::npos);
    EXPECT_EQ(body.find("Plates"), std::string::npos);

    AddPlate(*request.Filter, QStringLiteral("1234 BCD"));
    AddPlate(*request.Filter, QStringLiteral("5678 FGH"));
    // AddPlate appends, keeping the order of the calls.
    EXPECT_EQ(request.Filter->Plates,
              (WS::ArrayOfString{QStringLiteral("1234 BCD"), QStringLiteral("5678 FGH")}));
}

TEST(GpswsModelHelpers, ConstructorsAndAppenders) {
    // RouteCreate and UserCreate fill their optional members; AdditionsSendNoOldObject relies on
    // UserCreate's group.
    const WS::Route route = RouteCreate();
    EXPECT_TRUE(route.destination_.has_value());
    EXPECT_TRUE(route.DatePending.has_value());
    EXPECT_TRUE(route.DateFinish.has_value());
    EXPECT_TRUE(UserCreate().Group_.has_value());

    WS::Group group;
    // A group with no privileges holds none.
    EXPECT_FALSE(GroupHasPrivilege(group, WS::UserPrivilege::UPAddTask));
    group.Privileges = {WS::UserPrivilege::UPAddTask, WS::UserPrivilege::UPViewMessages};
    EXPECT_TRUE(GroupHasPrivilege(group, WS::UserPrivilege::UPViewMessages));
    EXPECT_FALSE(GroupHasPrivilege(group, WS::UserPrivilege::UPSendMessages));

    WS::TOperationResult result;
    // Each call appends one error with that message and code 0.
    AddError(result, QStringLiteral("uno"));
    AddError(result, QStringLiteral("dos"));
    ASSERT_EQ(result.Errors.size(), 2u);
    EXPECT_EQ(result.Errors[1].UserMessage, QStringLiteral("dos"));
    EXPECT_EQ(result.Errors[1].Code, 0);

    WS::TSchedule schedule;
    // Intervals are day, start and finish, in the hhmm form that HhmmToTime reads: 1600 to 2000 is
    // 16:00 to 20:00.
    AddInterval(schedule, {WS::WeekDay::WDMonday, 800, 1400});
    AddInterval(schedule, {WS::WeekDay::WDFriday, 1600, 2000});
    ASSERT_EQ(schedule.Intervals.size(), 2u);
    EXPECT_EQ(schedule.Intervals[1].Day, WS::WeekDay::WDFriday);
    EXPECT_EQ(schedule.Intervals[1].FinishHour, 2000);
}

TEST(GpswsModelHelpers, Captions) {
    struct {
        WS::UserPrivilege privilege;
        const char* caption;
    } const privileges[] = {
        {WS::UserPrivilege::UPNone, ""},
        {WS::UserPrivilege::UPAdminVehicles, "Administrar vehículos"},
        {WS::UserPrivilege::UPAddTask, "Añadir/editar tareas"},
        {WS::UserPrivilege::UPEditCustomForms, "Editar personalización de las ventanas"},
        {WS::UserPrivilege::UPAdminAlertFences, "Añadir/editar áreas"},
        {WS::UserPrivilege::UPAdminLicenses, "Administrar licencias"},
    };
    for (const auto& p : privileges)
        EXPECT_EQ(PrivilegeCaption(p.privilege), QString::fromUtf8(p.caption));

    // NONE has an empty caption; the others end in ": ", ready for a value.
    EXPECT_EQ(ObdFieldCaption(WS::OBD2MetricTypes::NONE), QString());
    EXPECT_EQ(ObdFieldCaption(WS::OBD2MetricTypes::ENGINE_RPM), QStringLiteral("RPM: "));
    EXPECT_EQ(ObdFieldCaption(WS::OBD2MetricTypes::THROTTLE_POS),
              QStringLiteral("Posición del acelerador: "));
    EXPECT_EQ(ObdFieldCaption(WS::OBD2MetricTypes::FUEL_ECONOMY),
              QStringLiteral("Consumo medio: "));

    // Index 0 is Monday and 6 is Sunday; anything outside 0 to 6 gives an empty text.
    EXPECT_EQ(WeekdayCaption(0), QStringLiteral("lunes"));
    EXPECT_EQ(WeekdayCaption(2), QStringLiteral("miércoles"));
    EXPECT_EQ(WeekdayCaption(6), QStringLiteral("domingo"));
    EXPECT_EQ(WeekdayCaption(7), QString());
    EXPECT_EQ(WeekdayCaption(-1), QString());

    WS::msgGps read;
    // A default status or action gives an empty text.
    EXPECT_EQ(VehicleStatusText(read), QString());
    read.vehicleStatus = WS::GPSVehicleStatus::GPSVSStopped;
    EXPECT_EQ(VehicleStatusText(read), QStringLiteral("Parada"));
    WS::msgGpsDetails details;
    EXPECT_EQ(ActionText(details), QString());
    details.Action_ = WS::MenuAction::MASetGPSRoute;
    EXPECT_EQ(ActionText(details), QStringLiteral("Asignación de ruta"));
}

TEST(GpswsRoutines, HourAndMinuteNumbers) {
    // The seconds and milliseconds are dropped: 13:45:59.999 gives 1345. An invalid QTime gives
    // -1.
    EXPECT_EQ(TimeToHhmm(QTime(13, 45, 59, 999)), 1345);
    EXPECT_EQ(TimeToHhmm(QTime(0, 0)), 0);
    EXPECT_EQ(TimeToHhmm(QTime()), -1);

    EXPECT_EQ(HhmmToTime(1345), QTime(13, 45, 0));
    EXPECT_EQ(HhmmToTime(0), QTime(0, 0));
    EXPECT_EQ(HhmmToTime(2359), QTime(23, 59));
    // No time of day: an invalid time, never a failure.
    for (int value : {2460, 2400, 1260, -1, -2359, 100000})
        EXPECT_FALSE(HhmmToTime(value).isValid()) << value;
}

// A UserPlateInfo from an id and a name given in UTF-8.
WS::UserPlateInfo user(const char* id, const char* name) {
    return {QString::fromUtf8(id), QString::fromUtf8(name)};
}

TEST(GpswsRoutines, UsersTextRoundTripsAwkwardNames) {
    WS::ArrayOfUserPlateInfo items;
    EXPECT_EQ(UserPlateInfosToText(items), QString());
    items.push_back(user("u1", "x"));
    // Empty text is a valid empty list, and it replaces what the list held.
    EXPECT_TRUE(TextToUserPlateInfos(QString(), items));
    EXPECT_TRUE(items.empty());

    // Names with the separator ';', the markup characters '&' and '<', non-ASCII text, an empty
    // name and a trailing ';' must all come back unchanged.
    const WS::ArrayOfUserPlateInfo awkward = {
        user("u1", "Ana & Luis"), user("u2", "a;b"), user("u3", "x&"), user("u4", "a;<b"),
        user("u5", "<Peña>"),     user("u6", "€;"),  user("u7", ""),   user("u8", "fin;"),
    };
    const QString text = UserPlateInfosToText(awkward);
    QString error;
    ASSERT_TRUE(TextToUserPlateInfos(text, items, &error)) << error.toStdString();
    EXPECT_EQ(items, awkward);
}

TEST(GpswsRoutines, UsersTextOfTheOldFormReads) {
    // Older versions joined the items' XML texts with ";" as well.
    const WS::ArrayOfUserPlateInfo users = {user("u1", "Ana"), user("u2", "Benito & Cía")};
    // The old form: each item's XML text, joined by ';'.
    const QString old =
        qev::RemotableToXML(users[0]) + QLatin1Char(';') + qev::RemotableToXML(users[1]);
    WS::ArrayOfUserPlateInfo items;
    ASSERT_TRUE(TextToUserPlateInfos(old, items));
    EXPECT_EQ(items, users);
    // A trailing ';' adds no empty item.
    ASSERT_TRUE(TextToUserPlateInfos(old + QLatin1Char(';'), items));
    EXPECT_EQ(items, users);
}

TEST(GpswsRoutines, UsersTextWithABrokenPieceFails) {
    WS::ArrayOfUserPlateInfo items = {user("u0", "old")};
    QString error;
    // The second piece is not valid XML, so the whole text is refused.
    EXPECT_FALSE(TextToUserPlateInfos(
        qev::RemotableToXML(user("u1", "Ana")) + QStringLiteral(";<NodeName"), items, &error));
    // On failure the list is emptied, not left with its old content, and error says why.
    EXPECT_TRUE(items.empty());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
