// What the stand-in refuses as a real fleet service would: operations the
// ticket's user has no privilege for, changes that would leave the data
// inconsistent, texts over their field's limit; and how it keeps its secrets
// (owner-only files, Argon2id passwords that replace older hashes on login).

#include "tests/standin/StandinFixture.h"

#include "standin/StandinPolicy.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>

using namespace standintest;

namespace {

using P = ws::UserPrivilege;
using E = ws::ErrorCode;

// The eleven privileges a test group can hold; UPNone is left out, so "every privilege but one" is
// built by filtering this list.
constexpr P kAllPrivileges[] = {
    P::UPAdminVehicles,   P::UPAddTask,          P::UPAdminUsersAndGroups,  P::UPAddDestination,
    P::UPSendMessages,    P::UPViewMessages,     P::UPConfigureMessageList, P::UPAdminDevices,
    P::UPEditCustomForms, P::UPAdminAlertFences, P::UPAdminLicenses};

// Fixture helpers that make privileged users, send default requests and read the store back; each
// user gets a fresh group, so users_ keeps names unique within one test.
class StandinPolicyTest : public StandinTest {
protected:
    // A user of a new group holding `privileges`, logged in; returns the ticket.
    QString ticketWith(const std::vector<P>& privileges) {
        // The store's addGroup takes privileges as plain ints, so each enum value is cast to its
        // underlying number.
        std::vector<int> ordinals;
        for (const P p : privileges)
            ordinals.push_back(static_cast<int>(p));
        // users_ is incremented before use, so the first call makes user "u1" in group "grupo u1";
        // after any call, users_ names the most recent user and its group.
        const std::string name = "u" + std::to_string(++users_);
        auto& store = server().store();
        // The group is created first and its result given to addUser, so each user is the only
        // member of a group holding exactly the requested privileges.
        store.addUser(name, "clave", "demo", store.addGroup("grupo " + name, ordinals));
        return login(name, "clave");
    }

    // The answer to `operation` with every input at its default and the ticket set.
    std::string answerDefault(const std::string& operation, const QString& ticket) {
        // A missing operation fails the test but returns an empty body, so a case loop carries on
        // to the next operation.
        const ws::OperationInfo* info = ws::model().findOperation(operation);
        EXPECT_NE(info, nullptr) << operation;
        if (!info)
            return {};
        // The request is created through the model's type-erased create/destroy pair; every field
        // keeps its default except the ticket.
        void* request = info->request->create();
        // The first request field is taken as the ticket and set only when it is text; otherwise
        // the request goes out without a ticket.
        const ws::FieldInfo& first = info->request->fields.front();
        if (first.kind == ws::FieldKind::Text)
            *static_cast<QString*>(first.in(request)) = ticket;
        // The envelope is built before destroy, because makeEnvelope still reads the request
        // object.
        const std::string body = ws::makeEnvelope(*info->request, request);
        info->request->destroy(request);
        // Refusals come back as a 200 answer with error details in the body, so any other status
        // fails here rather than counting as a refusal.
        const auto a = server().answerSoap(body, action(operation));
        EXPECT_EQ(a.status, 200) << operation << ": " << a.body;
        return a.body;
    }

    // Either marker counts as a privilege refusal, so the check holds whichever of the two forms
    // the answer uses.
    static bool refusedForPrivilege(const std::string& body) {
        return body.find("<TypeError>ErrTicketInvalid</TypeError>") != std::string::npos ||
               body.find("<Code>31</Code>") != std::string::npos;
    }

    // The guard holds the database lock through prepare and step; count(*) queries always yield
    // one row, so column 0 is always present.
    std::int64_t count(const std::string& sql) {
        auto guard = server().store().db().lock();
        auto st = server().store().db().prepare(sql);
        st.step();
        return st.integer(0);
    }

    // An empty string means no user of that name, which the tests use to tell a removed user from
    // one that remains.
    std::string userIdOf(const std::string& name) {
        auto guard = server().store().db().lock();
        auto st = server().store().db().prepare("SELECT id FROM users WHERE name = ?");
        st.with(name);
        return st.step() ? st.text(0) : std::string();
    }

    // Counter of users this fixture has made; it also rebuilds the latest user's name and group
    // name.
    int users_ = 0;
};

// The privilege each change of the fleet needs, as the windows that make the
// change are enabled; UPNone marks operations open to any valid ticket.
TEST_F(StandinPolicyTest, EachOperationNeedsItsOwnPrivilege) {
    // One row per operation: the privilege its answer requires, or UPNone for operations any valid
    // ticket may call.
    const struct {
        const char* operation;
        P privilege;
    } cases[] = {
        {"AddRegister", P::UPAdminVehicles},
        {"UpdateRegister", P::UPAdminVehicles},
        {"UnRegisterPlate", P::UPAdminVehicles},
        {"UpdateIcon", P::UPAdminVehicles},
        {"ResetGarmin", P::UPAdminDevices},
        {"SendMessageToGarmin", P::UPSendMessages},
        {"SearchMessagesGarmin", P::UPViewMessages},
        {"SearchMessagesFromGarmin", P::UPViewMessages},
        {"UpdateDestination", P::UPAddDestination},
        {"DeleteDestination", P::UPAddDestination},
        {"AddRoute", P::UPAddTask},
        {"UpdateRoute", P::UPAddTask},
        {"DeleteRoute", P::UPAddTask},
        {"SetConfig", P::UPEditCustomForms},
        {"UpdateMenus", P::UPConfigureMessageList},
        {"UpdateUser", P::UPAdminUsersAndGroups},
        {"RemoveUsers", P::UPAdminUsersAndGroups},
        {"UpdateGroup", P::UPAdminUsersAndGroups},
        {"RemoveGroups", P::UPAdminUsersAndGroups},
        {"AddFenceAlert", P::UPAdminAlertFences},
        {"UpdateFenceAlert", P::UPAdminAlertFences},
        {"RemoveFenceAlert", P::UPAdminAlertFences},
        {"AddFenceAlertSchedule", P::UPAdminAlertFences},
        {"UpdateFenceAlertSchedule", P::UPAdminAlertFences},
        {"RemoveFenceAlertSchedule", P::UPAdminAlertFences},
        {"AddFenceMedia", P::UPAdminAlertFences},
        {"UpdateFenceMedia", P::UPAdminAlertFences},
        {"DeleteFenceMedia", P::UPAdminAlertFences},
        {"AddDevice", P::UPAdminDevices},
        {"UpdateDevice", P::UPAdminDevices},
        // Reading, and the changes every session makes in its ordinary work.
        {"ListPlates", P::UPNone},
        {"SearchUsers", P::UPNone},
        {"SearchGroups", P::UPNone},
        {"SearchLastPosition", P::UPNone},
        {"TogglePopup", P::UPNone},
        {"InsertDestination", P::UPNone},
        {"AddTrama", P::UPNone},
        {"GetConfig", P::UPNone},
        {"ExecuteSQL", P::UPNone},
    };
    // One privilege-less ticket serves every UPNone case, since those only check the answer is not
    // a privilege refusal.
    const QString nothing = ticketWith({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // Default inputs may still be rejected for other reasons; only a privilege refusal fails
        // an open operation.
        if (c.privilege == P::UPNone) {
            EXPECT_FALSE(refusedForPrivilege(answerDefault(c.operation, nothing)));
            continue;
        }
        // Every other privilege is not enough; the one named is.
        std::vector<P> others;
        // Builds a group holding all ten privileges other than the required one, so a refusal
        // proves that specific privilege is checked.
        for (const P p : kAllPrivileges)
            if (p != c.privilege)
                others.push_back(p);
        // Each case makes a new user, so no earlier ticket's privileges leak into this one.
        const std::string refused = answerDefault(c.operation, ticketWith(others));
        EXPECT_TRUE(refusedForPrivilege(refused)) << refused;
        // The refusal must also carry the permission message text, not only the error code.
        EXPECT_NE(refused.find("no tiene permiso"), std::string::npos) << refused;
        // With only the required privilege the answer may still be an error from default inputs,
        // but never a privilege refusal.
        EXPECT_FALSE(refusedForPrivilege(answerDefault(c.operation, ticketWith({c.privilege}))));
    }
}

// A user who administers vehicles and tasks removes no user, and one who
// administers vehicles grants his own group nothing.
TEST_F(StandinPolicyTest, UsersAndGroupsStayAsTheyWereForANonAdministrator) {
    // Calls go over HTTP through a typed port, exercising the same path a client uses.
    HttpTransport t;
    auto p = port(t);
    // Precondition: the seeded data contains conductor1; the assertion stops the test if it does
    // not.
    const std::string victim = userIdOf("conductor1");
    ASSERT_FALSE(victim.empty());
    ws::RemoveUsers ru;
    // Vehicle and task administration but not users and groups, which removing users requires.
    ru.Ticket_ = ticketWith({P::UPAdminVehicles, P::UPAddTask});
    ru.UserIds = {QString::fromStdString(victim)};
    const auto removed = p.call(ru);
    ASSERT_TRUE(removed.RemoveUsersResult->ErrorCodeInfo_);
    EXPECT_EQ(removed.RemoveUsersResult->ErrorCodeInfo_->TypeError, E::ErrTicketInvalid);
    // The refusal must leave both the answer's removed list and the users table unchanged.
    EXPECT_TRUE(removed.removedUserIds.empty());
    EXPECT_FALSE(userIdOf("conductor1").empty());

    // users_ now names this user, so the group search below can find its group as "grupo u" plus
    // that number.
    const QString ticket = ticketWith({P::UPAdminVehicles});
    ws::SearchGroups sg;
    sg.Ticket_ = ticket;
    ws::Group own;
    // SearchGroups is open to any ticket, so a vehicle administrator can read back its own group;
    // if none matches, own stays default and the next assertion fails.
    for (const auto& g : p.call(sg).Groups)
        if (g.Name_ == QStringLiteral("grupo u%1").arg(users_))
            own = g;
    ASSERT_EQ(own.Privileges, ws::ArrayOfUserPrivilege{P::UPAdminVehicles});
    ws::UpdateGroup ug;
    ug.Ticket_ = ticket;
    ug.OldGroup = own;
    ug.UpdatedGroup = own;
    // The user tries to grant its own group users-and-groups and license administration.
    ug.UpdatedGroup->Privileges = {P::UPAdminVehicles, P::UPAdminUsersAndGroups,
                                   P::UPAdminLicenses};
    EXPECT_EQ(p.call(ug).UpdateGroupResult->ErrorCodeInfo_->TypeError, E::ErrTicketInvalid);
    std::vector<int> privileges;
    // Logging in straight through the store returns the group's current privileges, showing the
    // refused update changed nothing.
    EXPECT_FALSE(server()
                     .store()
                     .login("u" + std::to_string(users_), "clave", "demo", nullptr, &privileges)
                     .empty());
    EXPECT_EQ(privileges, std::vector<int>{static_cast<int>(P::UPAdminVehicles)});
}

// Changes that would leave the data inconsistent, and texts over their
// field's limit, are refused with the closest code and change nothing; the
// values at the limits are taken.
TEST_F(StandinPolicyTest, InconsistentChangesAreRefusedWithTheirCode) {
    HttpTransport t;
    auto p = port(t);
    const QString admin = login();
    // 1 << 20 gives 1,048,576 characters, far over any field limit tested below.
    const QString mib(1 << 20, QLatin1Char('x'));

    ws::ListPlates lp;
    lp.Ticket_ = admin;
    // The first seeded vehicle; the test needs at least one.
    const QString plate = p.call(lp).ListPlates_.front().Plate;
    ws::AddRoute ar;
    ar.Ticket_ = admin;
    ws::Route task;
    // The task is dated one hour (3,600,000 ms) ahead, which makes it pending for the unregister
    // case below.
    task.Id = "0123456789ABCDEF0123456789ABCDEF";
    task.Plate = plate;
    task.DatePending = ws::TXSDateTime::fromUtcMSecs(standin::Store::nowMs() + 3600000);
    ar.AddRoute_ = {task};
    ASSERT_EQ(p.call(ar).AddRouteResult->ErrorsCount, 0);

    // A missing error info reads as a default-constructed one; the success cases expect its
    // TypeError to equal ErrNone.
    const auto user = [&](const QString& name, const QString& password, const QString& group) {
        ws::UpdateUser uu;
        uu.Ticket_ = admin;
        // The group is passed in the Group's first field, the field the user-edit test below fills
        // with a users-table group_id.
        uu.UpdatedUser =
            ws::User{{}, name, password, "demo", ws::Group{group, {}, {}}, false, {}, {}};
        return p.call(uu).UpdateUserResult->ErrorCodeInfo_.value_or(ws::ErrorCodeInfo{}).TypeError;
    };
    // The name embeds both coordinates, so each call inserts a differently named place.
    const auto place = [&](float latitude, float longitude) {
        ws::InsertDestination in;
        in.Ticket_ = admin;
        in.AddDestination_ = ws::Destination{
            0, QStringLiteral("Lugar %1 %2").arg(latitude).arg(longitude), latitude, longitude, {},
            {}};
        return p.call(in)
            .InsertDestinationResult->ErrorCodeInfo_.value_or(ws::ErrorCodeInfo{})
            .TypeError;
    };
    // Every call uses the same IMEI and only the plate text varies, so each case tests the plate
    // alone.
    const auto vehicle = [&](const QString& text) {
        ws::AddRegister reg;
        reg.Ticket_ = admin;
        reg.Plate_ = ws::PlateInfo{text, 351234567890123, true, {}, {}, {}};
        return p.call(reg)
            .AddRegisterResult->ErrorCodeInfo_.value_or(ws::ErrorCodeInfo{})
            .TypeError;
    };
    // Reads the id of the seeded Conductores group once, under the lock; the cases assume it
    // exists and has members.
    const std::string conductores = [&] {
        auto guard = server().store().db().lock();
        auto st = server().store().db().prepare("SELECT id FROM groups WHERE name = 'Conductores'");
        st.step();
        return st.text(0);
    }();

    // Each case makes a change, expects its code, then counts rows proving whether the data
    // changed; cases run in order on one database.
    const struct {
        const char* what;
        std::function<E()> change;
        E code;
        std::string countQuery; // rows that tell the change was (not) made
        std::int64_t rows;
    } cases[] = {
        {"a group with users",
         [&] {
             // Removing a group that still has users must be refused; the count checks all five
             // members remain.
             ws::RemoveGroups rg;
             rg.Ticket_ = admin;
             rg.GroupIds = {QString::fromStdString(conductores)};
             return p.call(rg).RemoveGroupsResult->ErrorCodeInfo_->TypeError;
         },
         E::ErrReadDataBase,
         "SELECT count(*) FROM users u JOIN groups g ON g.id = u.group_id "
         "WHERE g.name = 'Conductores'",
         5},
        {"a vehicle with a pending task",
         [&] {
             // The task added above keeps this vehicle; the count needs both the task and its
             // vehicle row to survive.
             ws::UnRegisterPlate up;
             up.Ticket_ = admin;
             up.PLATE = plate;
             return p.call(up).UnRegisterPlateResult->ErrorCodeInfo_->TypeError;
         },
         E::ErrUnregisterPlate,
         "SELECT count(*) FROM tasks t JOIN vehicles v ON v.plate = t.plate WHERE t.id = "
         "'0123456789ABCDEF0123456789ABCDEF'",
         1},
        // Plates are one vehicle whatever their case, as the companion
        // library's IsPlateRegistered reads them.
        {"a plate registered in another case", [&] { return vehicle(plate.toLower()); },
         E::ErrExistsEnabledImeiPlate,
         "SELECT count(*) FROM vehicles WHERE plate = '" + plate.toStdString() + "' COLLATE NOCASE",
         1},
        {"the session's own user removed",
         [&] {
             // The list mixes another user with the session's own; the whole request is refused,
             // so both rows remain.
             ws::RemoveUsers ru;
             ru.Ticket_ = admin;
             ru.UserIds = {QString::fromStdString(userIdOf("conductor1")),
                           QString::fromStdString(userIdOf("admin"))};
             // The message text is checked too, telling this refusal apart from other
             // ErrReadDataBase answers.
             const auto info = p.call(ru).RemoveUsersResult->ErrorCodeInfo_;
             EXPECT_EQ(info.value_or(ws::ErrorCodeInfo{}).MessageError,
                       "No puede borrar su propio usuario.");
             return info.value_or(ws::ErrorCodeInfo{}).TypeError;
         },
         E::ErrReadDataBase, "SELECT count(*) FROM users WHERE name IN ('admin', 'conductor1')", 2},
        {"a user of a group that does not exist", [&] { return user("ana", "clave", "NOPE"); },
         E::ErrReadDataBase, "SELECT count(*) FROM users WHERE name = 'ana'", 0},
        {"a 1 MiB user name", [&] { return user(mib, "clave", {}); }, E::ErrReadDataBase,
         "SELECT count(*) FROM users WHERE length(name) > 32", 0},
        {"a 1 MiB password", [&] { return user("luis", mib, {}); }, E::ErrReadDataBase,
         "SELECT count(*) FROM users WHERE name = 'luis'", 0},
        {"a 32-character name and a 128-character password",
         [&] { return user(QString(32, 'n'), QString(128, 'p'), {}); }, E::ErrNone,
         "SELECT count(*) FROM users WHERE length(name) = 32", 1},
        {"a place at latitude 91", [&] { return place(91, 0); }, E::ErrAddDestination,
         "SELECT count(*) FROM places WHERE latitude > 90", 0},
        {"a place at longitude 181", [&] { return place(0, 181); }, E::ErrAddDestination,
         "SELECT count(*) FROM places WHERE longitude > 180", 0},
        {"a place at latitude -90 and longitude 180", [&] { return place(-90, 180); }, E::ErrNone,
         "SELECT count(*) FROM places WHERE latitude = -90 AND longitude = 180", 1},
        {"a 10,010-character plate", [&] { return vehicle(QString(10010, 'A')); },
         E::ErrPlateOrImeiLength, "SELECT count(*) FROM vehicles WHERE length(plate) > 20", 0},
        {"a 20-character plate", [&] { return vehicle(QString(20, 'B')); }, E::ErrNone,
         "SELECT count(*) FROM vehicles WHERE length(plate) = 20", 1},
    };
    // SCOPED_TRACE labels each failure with the case's description.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The change runs inside the expectation, and the count runs only after it, so it sees the
        // result.
        EXPECT_EQ(c.change(), c.code);
        EXPECT_EQ(count(c.countQuery), c.rows) << c.countQuery;
    }

    // A moved place is held to the same range.
    ws::ListDestination ld;
    // A destination listed after the cases, so the range check also covers updates, not only
    // inserts.
    ld.Ticket_ = admin;
    ws::UpdateDestination ud;
    ud.Ticket_ = admin;
    ud.UpdateDestination_ = {p.call(ld).ListDestination_.front()};
    // One degree past the lower latitude bound, mirroring the insert cases at 91 and 181.
    ud.UpdateDestination_[0].Latitude = -91;
    EXPECT_EQ(p.call(ud).UpdateDestinationResult->ErrorCodeInfo_->TypeError,
              E::ErrUpdateDestination);
    EXPECT_EQ(count("SELECT count(*) FROM places WHERE latitude < -90"), 0);
}

// Every operation that names a vehicle by its plate finds it whatever the
// case it is written in, as registration and the companion library compare
// plates, and keeps what it stores under the plate as registered.
TEST_F(StandinPolicyTest, EveryPlateLookupMatchesWhateverTheCase) {
    HttpTransport t;
    auto p = port(t);
    const QString admin = login();
    ws::ListPlates lp;
    lp.Ticket_ = admin;
    const QString plate = p.call(lp).ListPlates_.at(0).Plate;
    const QString asked = plate.toLower();
    // The lowered plate must differ from the registered one, or no case-insensitive matching would
    // be tested.
    ASSERT_NE(asked, plate);
    const std::string registered = plate.toStdString();
    // Counts rows stored under the plate exactly as registered, so rows saved under the lowered
    // spelling do not count.
    const auto countOf = [&](const std::string& table) {
        return count("SELECT count(*) FROM " + table + " WHERE plate = '" + registered + "'");
    };

    ws::UpdateIcon icon;
    icon.Ticket_ = admin;
    icon.PLATE = asked;
    icon.ICON = "camion.png";
    EXPECT_EQ(p.call(icon).UpdateIconResult->ErrorsCount, 0);
    // The icon must land on the vehicle row whose plate keeps its registered case.
    EXPECT_EQ(count("SELECT count(*) FROM vehicles WHERE icon = 'camion.png' AND plate = '" +
                    registered + "'"),
              1);

    // Positions read before the call, so the check is an increase of exactly one.
    const std::int64_t reads = countOf("gps_reads");
    ws::AddTrama trama;
    trama.Ticket_ = admin;
    trama.plate = asked;
    // Current UTC time in the day.month.year,hour:minute form this operation's dategps field uses.
    trama.dategps = QDateTime::currentDateTimeUtc().toString("dd.MM.yyyy,hh:mm");
    trama.latitude = 40.5f;
    trama.longitude = -3.6f;
    EXPECT_EQ(p.call(trama).AddTramaResult->ErrorsCount, 0);
    EXPECT_EQ(countOf("gps_reads"), reads + 1);

    const std::int64_t messages = countOf("messages");
    ws::SendMessageToGarmin send;
    send.Ticket_ = admin;
    send.Message_ = ws::msgGarmin{};
    send.Message_->Plate = asked;
    send.Message_->typemsggarmin_ =
        ws::TypeMessageGarmin::Garmin_TEXT_MESSAGE_A604_SERVER_TO_CLIENT_DISPLAY_TRUE;
    send.Message_->bodytextplain = "Hola";
    // Only the stored message row is checked; the call's answer is ignored.
    p.call(send);
    EXPECT_EQ(countOf("messages"), messages + 1);

    ws::UpdateMenus menus;
    menus.Ticket_ = admin;
    menus.PLATE = asked;
    menus.Menu_ = {ws::msgGarminMenu{"M1", asked, 1, "Llego tarde", {}, {}}};
    EXPECT_EQ(p.call(menus).UpdateMenusResult->ErrorsCount, 0);
    // Exactly one menu row under the registered plate, assuming the seed has none for this
    // vehicle.
    EXPECT_EQ(countOf("menus"), 1);
    ws::SearchMenus search;
    search.Ticket_ = admin;
    search.PLATE = asked;
    // Searching by the lowered plate must find the menu stored under the registered one.
    EXPECT_EQ(p.call(search).Menu_.size(), 1u);

    ws::ResetGarmin reset;
    reset.Ticket_ = admin;
    reset.PLATE = asked;
    EXPECT_EQ(p.call(reset).ResetGarminResult->ErrorsCount, 0);

    ws::AddRoute route;
    route.Ticket_ = admin;
    route.AddRoute_ = {ws::Route{}};
    route.AddRoute_[0].Id = "R1";
    route.AddRoute_[0].Plate = asked;
    EXPECT_EQ(p.call(route).AddRouteResult->ErrorsCount, 0);
    // The task must be stored under the registered plate, not the spelling the request used.
    EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id = 'R1' AND plate = '" + registered + "'"),
              1);
    // R1 is removed before unregistering; a vehicle with a pending task was refused in the test
    // above.
    ws::DeleteRoute removeRoute;
    removeRoute.Ticket_ = admin;
    removeRoute.IdRoute = {"R1"};
    p.call(removeRoute);

    ws::UnRegisterPlate unregister;
    unregister.Ticket_ = admin;
    unregister.PLATE = asked;
    EXPECT_EQ(p.call(unregister).UnRegisterPlateResult->ErrorsCount, 0);
    // Unregistering by the lowered plate deletes the vehicle row stored under the registered one.
    EXPECT_EQ(countOf("vehicles"), 0);
}

// The users window sends a user's name, password, group and driver flag only:
// what it does not carry (IMEI, database, last activity) stays as it was.
TEST_F(StandinPolicyTest, AUserEditKeepsWhatTheRequestDoesNotCarry) {
    HttpTransport t;
    auto p = port(t);
    const QString admin = login();
    // A known last-activity value is written directly, so the test can see whether an edit
    // overwrites it.
    const std::string id = userIdOf("conductor1");
    {
        auto guard = server().store().db().lock();
        server()
            .store()
            .db()
            .prepare("UPDATE users SET date_activity = '01/02/2026 10:00:00' WHERE id = ?")
            .with(id)
            .run();
    }
    // Joins IMEI, database, activity and driver flag with '|', so each state is one string
    // comparison.
    const auto row = [&] {
        auto guard = server().store().db().lock();
        auto st = server().store().db().prepare(
            "SELECT imei || '|' || database || '|' || date_activity || '|' || is_driver "
            "FROM users WHERE id = ?");
        st.with(id);
        return st.step() ? st.text(0) : std::string();
    };
    // Precondition from seeded data: conductor1 has this IMEI and database and is a driver.
    ASSERT_EQ(row(), "351000000000001|demo|01/02/2026 10:00:00|1");

    // As the window sends it: the group and the driver flag unticked.
    const auto group = ws::Group{QString::fromStdString([&] {
                                     auto guard = server().store().db().lock();
                                     auto st = server().store().db().prepare(
                                         "SELECT group_id FROM users WHERE id = ?");
                                     st.with(id);
                                     st.step();
                                     return st.text(0);
                                 }()),
                                 {},
                                 {}};
    ws::UpdateUser uu;
    uu.Ticket_ = admin;
    // OldUser carries no password, database or IMEI, matching what the window sends.
    uu.OldUser = ws::User{QString::fromStdString(id), "conductor1", {}, {}, group, true, {}, {}};
    uu.UpdatedUser = uu.OldUser;
    // Only the driver flag changes between old and updated user.
    uu.UpdatedUser->isDriver = false;
    ASSERT_EQ(p.call(uu).UpdateUserResult->ErrorsCount, 0);
    // IMEI, database and activity are kept; only the driver flag changed to 0.
    EXPECT_EQ(row(), "351000000000001|demo|01/02/2026 10:00:00|0");

    // A request that carries them changes them.
    uu.UpdatedUser->IMEI = "352000000000009";
    // Once the request carries IMEI and database, both are stored and activity still stays
    // untouched.
    uu.UpdatedUser->Database = "otra";
    ASSERT_EQ(p.call(uu).UpdateUserResult->ErrorsCount, 0);
    EXPECT_EQ(row(), "352000000000009|otra|01/02/2026 10:00:00|0");
}

// No fixture: the store opens its own file in a temporary directory removed when dir goes out of
// scope.
TEST(StandinFiles, TheDatabaseAndItsSideFilesAreOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/standin.db";
    // Only the nine permission bits are kept; a file that stat cannot find gives -1, failing the
    // comparison instead of passing.
    const auto mode = [](const QString& file) {
        struct stat st {};
        return ::stat(file.toLocal8Bit().constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    {
        // Scoped so the store is closed before the permissions are widened and the file reopened.
        standin::Store store(path.toStdString());
        store.setConfig("K", "V"); // the write-ahead log and its index exist now
        // "-wal" and "-shm" are SQLite's write-ahead log and shared-memory index beside the
        // database file.
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(mode(path + suffix), 0600) << suffix;
    }
    // A file an earlier run left readable by others is narrowed when opened.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther);
    // Confirms the widening took effect, so the next check shows the store narrowing it and not a
    // failed chmod.
    ASSERT_EQ(mode(path), 0644);
    standin::Store again(path.toStdString());
    // Opening narrows the permissions back to owner-only, and the earlier config value is still
    // readable.
    EXPECT_EQ(mode(path), 0600);
    EXPECT_EQ(again.config("K"), "V");
}

// A password stored by an older version (salted single-round SHA-256) still
// logs in, and that login stores it again as Argon2id; a wrong password
// changes nothing.
TEST(StandinPasswords, AnOlderHashIsUpgradedOnASuccessfulLogin) {
    standin::Store store("");
    // A fixed salt, so the expected old-format hash can be computed here.
    const std::string salt = "0123456789ABCDEF0123456789ABCDEF";
    // Old format: "sha256$", salt, "$", then lowercase hex SHA-256 of salt followed by the
    // password.
    const std::string old = "sha256$" + salt + "$" +
                            QCryptographicHash::hash(QByteArray::fromStdString(salt + "clave"),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .toStdString();
    // Written straight to the table, bypassing the store's hashing, so the row holds the old
    // format.
    store.db()
        .prepare("INSERT INTO users(id, name, password) VALUES('1', 'ana', ?)")
        .with(old)
        .run();
    const auto stored = [&] {
        auto st = store.db().prepare("SELECT password FROM users WHERE id = '1'");
        st.step();
        return st.text(0);
    };

    // A wrong password yields an empty ticket and must not rewrite the stored hash.
    EXPECT_TRUE(store.login("ana", "otra", "", nullptr, nullptr).empty());
    EXPECT_EQ(stored(), old);
    // A successful login returns a 32-character ticket and, as a side effect, replaces the stored
    // hash.
    EXPECT_EQ(store.login("ana", "clave", "", nullptr, nullptr).size(), 32u);
    const std::string upgraded = stored();
    // rfind with position 0 is a prefix test: the stored value must start with the Argon2id
    // marker.
    EXPECT_EQ(upgraded.rfind("$argon2id$", 0), 0u) << upgraded;
    // The new hash is current, so later logins have nothing to upgrade.
    EXPECT_FALSE(standin::Store::passwordNeedsUpgrade(upgraded));
    EXPECT_EQ(store.login("ana", "clave", "", nullptr, nullptr).size(), 32u);
    EXPECT_TRUE(store.login("ana", "otra", "", nullptr, nullptr).empty());
    // Neither the second successful login nor the wrong one rewrote the Argon2id hash.
    EXPECT_EQ(stored(), upgraded);
}

} // namespace
