// The main window's rules without a window: the country table, the refresh
// settings, vehicle-list entries, privileges for a ticket and the running atom.

#include "tests/support/TestEnv.h"

#include "mainwindow/PageCalls.h"
#include "mainwindow/uMainWindowState.h"
#include "platform/SettingsStore.h"
#include "session/uMessaging.h"
#include "session/uMyRegistry.h"

namespace ws = WebServiceGPS;

namespace {

class MainWindowStateTest : public qevtest::Test {};

// Unknown, empty and non-numeric geo IDs all give the same centre as "217". Results are compared
// through the script text jumpTo prints, so single-precision values must print as written.
TEST_F(MainWindowStateTest, CountryCentreFollowsTheGeoIdAndFallsBackToSpain) {
    struct Case {
        const char* geoId;
        const char* script;
    };
    const Case cases[] = {
        {"193", "jumpTo(-7.502, 39.399, 7)"}, // single precision still prints as written
        {"217", "jumpTo(-3.75, 40.12, 6)"},
        {"999", "jumpTo(-3.75, 40.12, 6)"}, // not in the table
        {"", "jumpTo(-3.75, 40.12, 6)"},
        {"abc", "jumpTo(-3.75, 40.12, 6)"},
        {"166", "jumpTo(-102.51, 23.65, 5)"},
        {"223", "jumpTo(9.745, 46.055, 8)"},
        {"32", "jumpTo(-51.5, -11.65, 4)"},
        {"51", "jumpTo(-74, 4.14, 6)"},
    };
    for (const Case& c : cases) {
        const CountryCenter centre = CountryCenterForGeoId(QString::fromUtf8(c.geoId));
        EXPECT_EQ(PageCalls::jumpTo(centre.lon, centre.lat, centre.zoom),
                  QString::fromUtf8(c.script))
            << c.geoId;
    }
}

TEST_F(MainWindowStateTest, WithoutTheSettingTheUsersCountryChoosesTheMap) {
    const struct {
        QLocale::Territory territory;
        const char* geoId;
    } cases[] = {{QLocale::Mexico, "166"},
                 {QLocale::Portugal, "193"},
                 {QLocale::Spain, "217"},
                 {QLocale::Japan, "217"}, // not in the table: Spain
                 {QLocale::AnyTerritory, "217"}};
    // The territory decides only while no Nation value is stored. Asking must not store one, as
    // the next check shows. Once a value is written, that string is returned whatever the
    // territory.
    for (const auto& c : cases)
        EXPECT_EQ(NationGeoId(c.territory), QString::fromUtf8(c.geoId)) << c.territory;
    // Asking wrote nothing into the system's part of the settings.
    EXPECT_FALSE(
        qev::SettingsStore::currentUser().hasKey(QString::fromUtf8(RegValues::Nation.key)));

    WriteReg(RegValues::Nation, QStringLiteral("84"));
    EXPECT_EQ(NationGeoId(QLocale::Mexico), QStringLiteral("84"));
}

TEST_F(MainWindowStateTest, RefreshSettingsTreatZeroAndMissingAsDefault) {
    // The defaults are 120 seconds and 200 hours. A stored 0 reads the same as a missing value, so
    // only a nonzero setting changes either result.
    EXPECT_EQ(GetRefreshSeconds(), 120);
    EXPECT_EQ(GetLastPositionHours(), 200);
    WriteReg(RegValues::LastPosRefreshTime, 0);
    WriteReg(RegValues::LastPosHours, 0);
    EXPECT_EQ(GetRefreshSeconds(), 120);
    EXPECT_EQ(GetLastPositionHours(), 200);
    WriteReg(RegValues::LastPosRefreshTime, 30);
    WriteReg(RegValues::LastPosHours, 12);
    EXPECT_EQ(GetRefreshSeconds(), 30);
    EXPECT_EQ(GetLastPositionHours(), 12);
}

TEST_F(MainWindowStateTest, VehicleListEntries) {
    EXPECT_EQ(PlateListEntry("1234ABC", "Furgoneta"), "1234ABC :: Furgoneta");
    // The plate is the text before the first " :: ". With no separator the result is empty, even
    // when the entry looks like a plate.
    EXPECT_EQ(PlateFromListEntry("1234ABC :: Furgoneta :: roja"), "1234ABC");
    EXPECT_EQ(PlateFromListEntry("1234ABC :: "), "1234ABC");
    EXPECT_EQ(PlateFromListEntry("1234ABC"), "");

    const QStringList entries{"91234ABC :: Tractora", "1234ABC :: Furgoneta", "5123XYZ :: Camión"};
    // Returns the first index whose entry contains the text: "123" is found first inside
    // "91234ABC", at 0. Empty text never matches.
    EXPECT_EQ(FindEntryContaining(entries, "123"), 0);
    EXPECT_EQ(FindEntryContaining(entries, "XYZ"), 2);
    EXPECT_EQ(FindEntryContaining(entries, "Moto"), -1);
    EXPECT_EQ(FindEntryContaining(entries, ""), -1);
    // The exact plate wins over an earlier entry that merely contains it.
    EXPECT_EQ(FindPlateEntry(entries, "1234ABC"), 1);
    // When no entry has that exact plate, the search falls back to containment. "123" gives 0, and
    // "Camión" matches the description in entry 2.
    EXPECT_EQ(FindPlateEntry(entries, "123"), 0);
    EXPECT_EQ(FindPlateEntry(entries, "Camión"), 2);
    EXPECT_EQ(FindPlateEntry(entries, ""), -1);
}

TEST_F(MainWindowStateTest, PlateDescriptionFlattensLineBreaks) {
    ws::ArrayOfPlateInfo plates(2);
    plates[0].Plate = "1234ABC";
    plates[0].Description = QStringLiteral("Línea 1\r\nLínea 2\bfin");
    plates[1].Plate = "1234ABC";
    plates[1].Description = "segunda";
    // Only the first entry with the plate is used, so "segunda" never shows. "\r\n" becomes two
    // spaces in plain text, or " <br />" as HTML, and "\b" becomes a space.
    EXPECT_EQ(GetPlateDescription(plates, "1234ABC", false),
              QStringLiteral("Línea 1  Línea 2 fin"));
    EXPECT_EQ(GetPlateDescription(plates, "1234ABC", true),
              QStringLiteral("Línea 1 <br />Línea 2 fin"));
    EXPECT_EQ(GetPlateDescription(plates, "0000XXX", false), "");
}

TEST_F(MainWindowStateTest, PrivilegesComeFromTheGroupOfTheFirstUserOfThatName) {
    ws::Group admins{"G1", "Administradores", {ws::UserPrivilege::UPAdminVehicles}};
    ws::Group operators{"G2", "Operadores", {ws::UserPrivilege::UPViewMessages}};
    ws::User ana{"U1", "ana", {}, {}, operators};
    ws::User anaAgain{"U2", "ana", {}, {}, admins};
    ws::User noGroup{"U3", "pablo", {}, {}, std::nullopt};
    ws::User lostGroup{"U4", "eva", {}, {}, ws::Group{"G9", "Borrado", {}}};
    const ws::ArrayOfUser users{ana, anaAgain, noGroup, lostGroup};
    const ws::ArrayOfGroup groups{admins, operators};

    // Only the first user named "ana" counts, so her operators group wins over the second ana's
    // admins group.
    EXPECT_EQ(PrivilegesForLogin(users, groups, "ana"), operators.Privileges);
    EXPECT_TRUE(PrivilegesForLogin(users, groups, "Ana").empty()); // compared exactly
    EXPECT_TRUE(PrivilegesForLogin(users, groups, "pablo").empty());
    // eva's group G9 is not in groups, and pablo has no group, so both get no privileges.
    EXPECT_TRUE(PrivilegesForLogin(users, groups, "eva").empty());
    EXPECT_TRUE(PrivilegesForLogin(users, groups, "nadie").empty());
}

TEST_F(MainWindowStateTest, RunningAtomReplacesEveryReferenceAndIsGoneAfterDelete) {
    // Another instance added it twice.
    ASSERT_NE(qev::GlobalAddAtom(kRunningAtomName), 0);
    ASSERT_NE(qev::GlobalAddAtom(kRunningAtomName), 0);
    // ReplaceRunningAtom must leave the name findable only as its own atom, despite the two
    // earlier additions. A single DeleteRunningAtom then removes it.
    const qev::Atom mine = ReplaceRunningAtom();
    ASSERT_NE(mine, 0);
    EXPECT_EQ(qev::GlobalFindAtom(kRunningAtomName), mine);
    DeleteRunningAtom(mine);
    EXPECT_EQ(qev::GlobalFindAtom(kRunningAtomName), 0);
    // Deleting again touches nothing, not even an atom of another name.
    const qev::Atom other = qev::GlobalAddAtom(QStringLiteral("OTRO"));
    // mine is already deleted here. Deleting it again must leave the atom named OTRO in place.
    DeleteRunningAtom(mine);
    EXPECT_EQ(qev::GlobalFindAtom(QStringLiteral("OTRO")), other);
}

TEST_F(MainWindowStateTest, ComposedTexts) {
    EXPECT_EQ(PlaceSelectionQuestion("Almacén"), QStringLiteral("¿Desea seleccionar \"Almacén\"?"));
    // The first element is dropped and the rest are joined as they are, with their own spaces and
    // commas.
    EXPECT_EQ(PlaceSearchText({"ticket", "Calle Mayor", " 5", ", Madrid"}),
              "Calle Mayor 5, Madrid");
    // The coordinates print in shortest form, so 41.0f appears as 41 and 2.125f in full.
    EXPECT_EQ(RouteLink(40.5f, -3.25f, 41.0f, 2.125f),
              "https://maps.google.com/?q=de 40.5, -3.25 a 41, 2.125");
    EXPECT_EQ(NoPositionButtons("1234ABC").at(1),
              QStringLiteral("Obtener última posición de \"1234ABC\""));
}

} // namespace
