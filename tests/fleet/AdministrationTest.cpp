// Users and groups: names, the batch apply, additions and deletions at once,
// the pending-changes questions, against the stand-in service.

#include "tests/fleet/FleetFixture.h"

#include "fleet/uGroupsEditor.h"
#include "fleet/uUsersEditor.h"
#include "fleet/vGroups.h"
#include "fleet/vUsers.h"
#include "session/uResourceStrings.h"
#include "webservice/uGPSWS.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

namespace ws = WebServiceGPS;
using fleettest::Fixture;

namespace {

// Scans the editor's rows in order and returns the first whose name matches exactly, case
// included, so "ADMIN" does not find "admin". It returns nullptr when none matches, which the
// tests use to show that a row was removed or never created.
const UserRow* userNamed(const UsersEditor& editor, const QString& name) {
    for (const UserRow& row : editor.rows())
        if (row.name == name)
            return &row;
    return nullptr;
}

// Returns the index of the first row whose name matches exactly, or -1. Callers assert that it is
// not negative before they index rows() with it.
int rowOfGroup(const GroupsEditor& editor, const QString& name) {
    for (size_t i = 0; i < editor.rows().size(); ++i)
        if (editor.rows()[i].name == name)
            return int(i);
    return -1;
}

// Reads the groups from the server itself, not from the editor, so the result shows what was
// really stored. When the search fails or the name is absent, it records a non-fatal failure and
// returns a default group, so the caller's comparison fails without any crash.
ws::Group serverGroup(const QString& name) {
    ws::ArrayOfGroup groups;
    EXPECT_TRUE(TGPSWS().SearchGroups(groups));
    for (const ws::Group& g : groups)
        if (g.Name_ == name)
            return g;
    ADD_FAILURE() << "no group " << name.toStdString();
    return {};
}

} // namespace

// The cases show that only unaccented letters fold case: "é" against "É" and "ñ" against "Ñ"
// differ, a trailing space makes names differ, digits and '-' must match as they are, and two
// empty names count as the same.
TEST(AdministrationNames, OnlyTheLettersAToZIgnoreCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"ana", "ANA", true},    {"Ana Pérez", "ANA PéREZ", true}, {"ñandú", "ÑANDÚ", false},
        {"José", "JOSÉ", false}, {"ana ", "ana", false},           {"op-1", "OP-1", true},
        {"", "", true},
    };
    // The literals hold UTF-8 bytes, so fromUtf8 is needed for the accented cases to reach the
    // comparison as the intended characters.
    for (const Case& c : cases)
        EXPECT_EQ(SameAdministrationName(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same)
            << c.a << " / " << c.b;
}

// Gets from the fixture the server, the scripted dialogs_ (answers consumed in order, calls and
// retryBoxes recorded) and requests() filtered by operation.
class UsersTest : public Fixture {};

// Even with nothing edited, apply sends one UpdateUser per row. Each carries OldUser and that
// row's id, then one SearchUsers reload clears the pending flag.
TEST_F(UsersTest, ApplyWithoutEditsSendsEveryRowAsAnUpdateWithItsOldUser) {
    UsersEditor editor;
    ASSERT_TRUE(editor.refresh());
    const size_t users = editor.rows().size();
    ASSERT_GE(users, 3u);
    // Clears the log so that only the requests made by apply are counted.
    server_->clearRequests();
    EXPECT_TRUE(editor.apply());
    const auto updates = requests("UpdateUser");
    ASSERT_EQ(updates.size(), users);
    // Request i is matched against objects()[i], so the updates must go out in row order, one per
    // row.
    for (size_t i = 0; i < users; ++i) {
        EXPECT_NE(updates[i].body.find("OldUser"), std::string::npos);
        EXPECT_NE(updates[i].body.find(editor.objects()[i].Id.toStdString()), std::string::npos);
    }
    EXPECT_EQ(requests("SearchUsers").size(), 1u); // the apply ends with a reload
    EXPECT_FALSE(editor.hasPendingChanges());
}

// The script runs as follows: "   " is blank, so an error is shown and dismissed with enter.
// "ADMIN" matches "admin" under the name rule, so the duplicate message is shown and dismissed.
// "nuevo" is accepted. The password " " is blank, so its error is dismissed. "clave" is accepted.
// That gives the eight texts below in this order.
TEST_F(UsersTest, AddAsksAgainForBlankDuplicateAndMissingTextsAndSendsNoOldUser) {
    UsersEditor editor;
    ASSERT_TRUE(editor.refresh());
    dialogs_.answers = {DialogAnswer::type("   "),   DialogAnswer::enter(),
                        DialogAnswer::type("ADMIN"), DialogAnswer::enter(),
                        DialogAnswer::type("nuevo"), DialogAnswer::type(" "),
                        DialogAnswer::enter(),       DialogAnswer::type("clave")};
    server_->clearRequests();
    ASSERT_TRUE(editor.add());
    EXPECT_EQ(
        dialogs_.texts(),
        QStringList({"Introduzca el nombre del usuario:", "Debe escribir un nombre de usuario.",
                     "Introduzca el nombre del usuario:", "Ya existe un usuario con ese nombre.",
                     "Introduzca el nombre del usuario:", "Introduzca la clave:",
                     "Debe escribir una contraseña para el usuario.", "Introduzca la clave:"}));
    // The duplicate's name was emptied before asking again.
    EXPECT_EQ(dialogs_.calls[4].value, "");
    // The new user is stored at once as a single UpdateUser without OldUser. This is why no change
    // is left pending and the new row has no group yet.
    const auto adds = requests("UpdateUser");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].body.find("OldUser"), std::string::npos);
    const UserRow* added = userNamed(editor, "nuevo");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->groupId, "");
    EXPECT_FALSE(editor.hasPendingChanges());

    // Cancel at the password creates nothing.
    dialogs_.answers = {DialogAnswer::type("otro"), DialogAnswer::close()};
    // With the name typed, closing the password box ends the add. It returns false, sends no
    // request and adds no row.
    server_->clearRequests();
    EXPECT_FALSE(editor.add());
    EXPECT_TRUE(requests("UpdateUser").empty());
    EXPECT_EQ(userNamed(editor, "otro"), nullptr);
}

// A group set on a row is only held locally and marks changes pending. Apply sends it, and the
// reload shows the server's group id on the row.
TEST_F(UsersTest, GroupChosenInTheGridReachesTheServerOnApply) {
    UsersEditor editor;
    ASSERT_TRUE(editor.loadGroups());
    ASSERT_TRUE(editor.refresh());
    dialogs_.answers = {DialogAnswer::type("marta"), DialogAnswer::type("secreta")};
    ASSERT_TRUE(editor.add());
    // add appends the new user as the last row.
    const int row = int(editor.rows().size()) - 1;
    // The id comes from the server's group list, so it is the value the server expects in the
    // user's group field.
    const QString operators = serverGroup("Operadores").Id;
    editor.setGroup(row, operators);
    EXPECT_TRUE(editor.hasPendingChanges());
    ASSERT_TRUE(editor.apply());
    const UserRow* marta = userNamed(editor, "marta");
    ASSERT_NE(marta, nullptr);
    EXPECT_EQ(marta->groupId, operators);
    // The stand-in kept the password that the add sent.
    QString userId;
    ws::ArrayOfUserPrivilege privileges;
    // Logging in with the typed name and password proves that the add sent the password along with
    // the name.
    EXPECT_TRUE(TGPSWS().UserAuth("marta", "secreta", QString::fromStdString(login_.database),
                                  userId, privileges));
}

// Unlike add, setName accepts a blank name without any dialog and returns true. Apply then fails
// for that row, shows one retry box, and the reload brings back the name the server kept.
TEST_F(UsersTest, NamesTypedInTheGridAreNotCheckedAndTheServerKeepsItsUser) {
    UsersEditor editor;
    ASSERT_TRUE(editor.refresh());
    const QString before = editor.rows()[0].name;
    EXPECT_TRUE(editor.setName(0, "  "));
    EXPECT_EQ(editor.rows()[0].name, "  ");
    EXPECT_TRUE(editor.hasPendingChanges());
    EXPECT_TRUE(dialogs_.texts().isEmpty());
    // The server refuses that row alone; the reload shows the user it kept.
    EXPECT_FALSE(editor.apply());
    EXPECT_EQ(dialogs_.retryBoxes.size(), 1);
    EXPECT_NE(userNamed(editor, before), nullptr);
}

// The three answers to the MB_YESNOCANCEL box are given by button index: press(0) is Yes, press(1)
// is No and press(2) is Cancel. Cancel on refresh returns false and leaves the edit as it was.
TEST_F(UsersTest, PendingChangesQuestionOnRefreshAndClose) {
    UsersEditor editor;
    ASSERT_TRUE(editor.refresh());
    // Toggles the driver check on the first row, which is enough to make changes pending.
    editor.setDriver(0, !editor.rows()[0].isDriver);
    const bool edited = editor.rows()[0].isDriver;

    // Cancel keeps rows and flag.
    dialogs_.answers = {DialogAnswer::press(2)};
    EXPECT_FALSE(editor.refresh());
    EXPECT_TRUE(editor.hasPendingChanges());
    EXPECT_EQ(editor.rows()[0].isDriver, edited);
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].caption, "Cambios pendientes");
    EXPECT_EQ(dialogs_.calls[0].text, "Tiene cambios pendientes. ¿Desea guardarlos?");
    EXPECT_EQ(dialogs_.calls[0].type, MB_YESNOCANCEL);

    // Yes on close with a refused update: the refusal is told and the window
    // closes with what the server kept.
    refuse("UpdateUser");
    server_->clearRequests();
    dialogs_.answers = {DialogAnswer::press(0)};
    EXPECT_TRUE(editor.canClose());
    EXPECT_FALSE(dialogs_.retryBoxes.isEmpty());
    EXPECT_FALSE(editor.hasPendingChanges());
    EXPECT_EQ(requests("SearchUsers").size(), 1u);

    // No drops the changes and lets the window close.
    server_->clearFaults();
    editor.setDriver(0, !editor.rows()[0].isDriver);
    // No lets the window close and drops the pending edit.
    dialogs_.answers = {DialogAnswer::press(1)};
    EXPECT_TRUE(editor.canClose());
    EXPECT_FALSE(editor.hasPendingChanges());
}

// Renaming a second row to "admin" makes the server refuse only that row. Every row is still sent
// once, one retry box is shown, the apply returns false, and after the reload exactly one "admin"
// remains.
TEST_F(UsersTest, ARefusedRowDoesNotStopTheApplyWhichReloads) {
    UsersEditor editor;
    ASSERT_TRUE(editor.refresh());
    const size_t users = editor.rows().size();
    // A second "admin": the server refuses that row only.
    const int row = editor.rows()[0].name == "admin" ? 1 : 0;
    ASSERT_TRUE(editor.setName(row, "admin"));
    server_->clearRequests();
    EXPECT_FALSE(editor.apply());
    EXPECT_EQ(dialogs_.retryBoxes.size(), 1);
    EXPECT_EQ(requests("UpdateUser").size(), users) << "one attempt each, the refused one too";
    EXPECT_EQ(requests("SearchUsers").size(), 1u);
    EXPECT_FALSE(editor.hasPendingChanges());
    int admins = 0;
    for (const UserRow& r : editor.rows())
        admins += r.name == "admin";
    EXPECT_EQ(admins, 1);
}

// Each removeRow first asks under "Borrar usuario". No (press(1)) keeps the row. With RemoveUsers
// refused, Yes keeps the row as well. Only a successful delete removes it, both locally and on the
// server, as the refresh confirms.
TEST_F(UsersTest, DeleteAsksAndKeepsTheRowWhenTheServerRefuses) {
    UsersEditor editor;
    ASSERT_TRUE(editor.refresh());
    const size_t before = editor.rows().size();
    // The index comes from find_if. If "operador" were absent it would equal rows().size(), so the
    // test relies on the fixture's data having that user.
    const int row = int(std::find_if(editor.rows().begin(), editor.rows().end(),
                                     [](const UserRow& r) { return r.name == "operador"; }) -
                        editor.rows().begin());
    dialogs_.answers = {DialogAnswer::press(1)};
    EXPECT_FALSE(editor.removeRow(row));
    EXPECT_EQ(dialogs_.calls.back().caption, "Borrar usuario");
    refuse("RemoveUsers");
    dialogs_.answers = {DialogAnswer::press(0)};
    EXPECT_FALSE(editor.removeRow(row));
    EXPECT_EQ(editor.rows().size(), before);
    server_->clearFaults();
    dialogs_.answers = {DialogAnswer::press(0)};
    EXPECT_TRUE(editor.removeRow(row));
    EXPECT_EQ(editor.rows().size(), before - 1);
    EXPECT_EQ(userNamed(editor, "operador"), nullptr);
    ASSERT_TRUE(editor.refresh());
    EXPECT_EQ(userNamed(editor, "operador"), nullptr);
}

// Both prompts of add declare the service's length limits, and what was typed comes back cut to
// those limits. The name, cut this way, is already taken, so the server refuses it. After the
// retry box, the prompts are shown again holding the cut texts. "nuevo" replaces the name and
// enter keeps the password, so two UpdateUser requests are sent.
TEST_F(UsersTest, ANewUsersBoxesTakeWhatTheServiceTakesAndARefusalAsksAgainWithWhatWasTyped) {
    UsersEditor editor;
    ASSERT_TRUE(editor.refresh());
    const QString name(kUserNameMaxLength, QLatin1Char('n'));
    const QString password(kUserPasswordMaxLength, QLatin1Char('c'));
    // Someone else took the name since the list was loaded: the server
    // refuses it (the retry box answered No), and the user types another.
    ws::User other = UserCreate();
    other.Id = QStringLiteral("OTRO");
    other.Name_ = name;
    other.Password = QStringLiteral("x");
    ASSERT_TRUE(TGPSWS().AddUser(other));
    // The typed texts are assumed longer than the limits, so the boxes cut them. "nuevo" answers
    // the repeated name prompt, and enter accepts the password already shown.
    dialogs_.answers = {DialogAnswer::type(QString(40, QLatin1Char('n'))),
                        DialogAnswer::type(QString(200, QLatin1Char('c'))),
                        DialogAnswer::type(QStringLiteral("nuevo")), DialogAnswer::enter()};
    server_->clearRequests();
    ASSERT_TRUE(editor.add());
    ASSERT_EQ(dialogs_.calls.size(), 4u);
    for (int i : {0, 2}) {
        EXPECT_EQ(dialogs_.calls[size_t(i)].maxLength, kUserNameMaxLength);
        EXPECT_EQ(dialogs_.calls[size_t(i) + 1].maxLength, kUserPasswordMaxLength);
    }
    // Asked again holding what was typed, as the boxes took it.
    EXPECT_EQ(dialogs_.calls[2].value, name);
    EXPECT_EQ(dialogs_.calls[3].value, password);
    ASSERT_EQ(dialogs_.retryBoxes.size(), 1);
    EXPECT_TRUE(dialogs_.retryBoxes[0].startsWith(QStringLiteral("Ya existe un usuario")));
    EXPECT_EQ(requests("UpdateUser").size(), 2u);
    ASSERT_NE(userNamed(editor, "nuevo"), nullptr);
    // The password stored on the row is the one cut to kUserPasswordMaxLength, not the 200
    // characters that were typed.
    EXPECT_EQ(userNamed(editor, "nuevo")->password, password);
    ASSERT_TRUE(editor.refresh());
    EXPECT_NE(userNamed(editor, "nuevo"), nullptr) << "the server kept it";

    // A new password waits for the apply, and its box too takes no more.
    dialogs_.calls.clear();
    dialogs_.answers = {DialogAnswer::type(QString(200, QLatin1Char('k')))};
    // changePassword only edits the row. The value is cut to the limit like at add.
    ASSERT_TRUE(editor.changePassword(0));
    EXPECT_EQ(dialogs_.calls[0].maxLength, kUserPasswordMaxLength);
    EXPECT_EQ(editor.rows()[0].password.size(), kUserPasswordMaxLength);
}

// Removing the session's own user is stopped before any confirmation. Only an MB_OK notice is
// shown, no RemoveUsers is sent and the row count stays the same.
TEST_F(UsersTest, TheSessionsOwnUserIsNotDeletedAndTheUserIsToldWhy) {
    UsersEditor editor;
    ASSERT_TRUE(editor.refresh());
    const size_t before = editor.rows().size();
    // Returns rows().size() when no row has the name, which is why the result is checked with
    // ASSERT_LT.
    const auto rowNamed = [&](const QString& name) {
        return int(std::find_if(editor.rows().begin(), editor.rows().end(),
                                [&](const UserRow& r) { return r.name == name; }) -
                   editor.rows().begin());
    };
    const int own = rowNamed("admin");
    ASSERT_LT(own, int(before));
    const QString ownId = editor.rows()[size_t(own)].id;
    // Known by its id, or by its name where the service gives no id.
    for (const SessionUser& session : {SessionUser{ownId, "admin"}, SessionUser{{}, "ADMIN"}}) {
        editor.setSessionUser(session);
        dialogs_.calls.clear();
        // The queued answer closes the notice. A single recorded call shows that no deletion
        // question came first.
        dialogs_.answers = {DialogAnswer::press(0)};
        server_->clearRequests();
        EXPECT_FALSE(editor.removeRow(own));
        EXPECT_TRUE(requests("RemoveUsers").empty());
        EXPECT_EQ(editor.rows().size(), before);
        ASSERT_EQ(dialogs_.calls.size(), 1u) << "no question before";
        EXPECT_EQ(dialogs_.calls[0].text, QString::fromUtf8(rsOwnUserNotDeleted));
        EXPECT_EQ(dialogs_.calls[0].caption, "Atención");
        EXPECT_EQ(dialogs_.calls[0].type, MB_OK);
    }
    // Any other user goes as before.
    dialogs_.answers = {DialogAnswer::press(0)};
    // The session is still set to the capitalized name, yet "operador" is deleted as usual after
    // the question.
    EXPECT_TRUE(editor.removeRow(rowNamed("operador")));
    EXPECT_EQ(editor.rows().size(), before - 1);
    ASSERT_TRUE(editor.refresh());
    EXPECT_NE(userNamed(editor, "admin"), nullptr);
}

class GroupsTest : public Fixture {};

// The editor's row holds only the two privileges that have a column. Apply still sends the group's
// other privileges back with it. The server's list is compared as an ordered array, so the order
// shown is the one apply produces.
TEST_F(GroupsTest, ApplyKeepsThePrivilegesThatHaveNoColumn) {
    GroupsEditor editor;
    ASSERT_TRUE(editor.refresh());
    const int row = rowOfGroup(editor, "Operadores"); // 2, 4, 5, 6 on the server
    ASSERT_GE(row, 0);
    EXPECT_EQ(editor.rows()[size_t(row)].privileges,
              (std::set{ws::UserPrivilege::UPAddTask, ws::UserPrivilege::UPAddDestination}));
    editor.setPrivilege(row, ws::UserPrivilege::UPAddTask, false);
    editor.setPrivilege(row, ws::UserPrivilege::UPAdminLicenses, true);
    ASSERT_TRUE(editor.apply());
    EXPECT_EQ(serverGroup("Operadores").Privileges,
              (ws::ArrayOfUserPrivilege{
                  ws::UserPrivilege::UPAddDestination, ws::UserPrivilege::UPSendMessages,
                  ws::UserPrivilege::UPViewMessages, ws::UserPrivilege::UPAdminLicenses}));
}

// Unlike users, an empty or blank group name simply brings the prompt back with no error text. A
// duplicate, matched in any case, shows its message first. The group is created on the server with
// no privileges, and setName refuses an empty name, keeping the old one.
TEST_F(GroupsTest, AddRefusesDuplicatesAndBlankNamesThenCreatesAnEmptyGroup) {
    GroupsEditor editor;
    ASSERT_TRUE(editor.refresh());
    dialogs_.answers = {DialogAnswer::type(""), DialogAnswer::type("  "),
                        DialogAnswer::type("operadores"), DialogAnswer::enter(),
                        DialogAnswer::type("Inspectores")};
    ASSERT_TRUE(editor.add());
    EXPECT_EQ(dialogs_.texts(),
              QStringList({"Introduzca el nombre del grupo:", "Introduzca el nombre del grupo:",
                           "Introduzca el nombre del grupo:", "Ya existe un grupo con ese nombre.",
                           "Introduzca el nombre del grupo:"}));
    EXPECT_TRUE(serverGroup("Inspectores").Privileges.empty());
    const int row = rowOfGroup(editor, "Inspectores");
    ASSERT_GE(row, 0);
    EXPECT_FALSE(editor.setName(row, ""));
    EXPECT_EQ(editor.rows()[size_t(row)].name, "Inspectores");
}

// Editing the name cell through the view: a blank name is refused with one message. The row keeps
// its name, the apply action stays off, and the editor stays open with the typed text. The next
// valid name is committed and enables apply.
TEST_F(GroupsTest, ABlankNameTypedInTheGridIsRefusedAndTheCellStaysInEditing) {
    TfGroups window;
    window.acRefresh->trigger();
    window.show();
    QTreeView* view = window.grid()->view();
    const int row = rowOfGroup(window.editor(), "Conductores");
    ASSERT_GE(row, 0);
    // Selects the editor's row in the view, so that the current index points at that group
    // whatever order the view shows.
    window.grid()->focusSourceRow(row);
    const QModelIndex name = view->currentIndex().siblingAtColumn(TfGroups::colName);
    ASSERT_EQ(name.data().toString(), "Conductores");
    view->setCurrentIndex(name);
    view->edit(name);
    auto* line = qobject_cast<QLineEdit*>(view->indexWidget(name));
    ASSERT_NE(line, nullptr);
    line->setText("   ");
    QTest::keyClick(line, Qt::Key_Return);
    // Runs the event loop a few times so that any work queued by the commit, such as the message
    // and reopening the editor, has happened before the checks.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    EXPECT_EQ(dialogs_.texts(), QStringList{"El nombre del grupo no puede quedar en blanco."});
    EXPECT_EQ(window.editor().rows()[size_t(row)].name, "Conductores");
    EXPECT_FALSE(window.acSendChanges->isEnabled());
    // Still editing that cell, with what was typed.
    line = qobject_cast<QLineEdit*>(view->indexWidget(name));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "   ");
    // A real name is then taken.
    line->setText("Choferes");
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.editor().rows()[size_t(row)].name, "Choferes");
    EXPECT_TRUE(window.acSendChanges->isEnabled());
    EXPECT_EQ(dialogs_.texts().size(), 1);
}

// The model has the name columns, then one column per privilege. Editing a check enables apply.
// Delete needs a focused row, and closing with Esc while changes are pending asks first.
TEST_F(GroupsTest, WindowShowsOneCheckColumnPerPrivilegeAndEnablesApplyOnEdit) {
    TfGroups window;
    window.acRefresh->trigger();
    QStandardItemModel* model = window.model();
    // Two leading columns plus eight privilege columns, the last of which is column 9.
    ASSERT_EQ(model->columnCount(), 2 + 8);
    EXPECT_EQ(model->horizontalHeaderItem(TfGroups::FirstPrivilegeColumn)->text(),
              "Administrar vehículos");
    EXPECT_EQ(model->horizontalHeaderItem(9)->text(), "Administrar licencias");
    EXPECT_FALSE(window.acSendChanges->isEnabled());
    EXPECT_FALSE(window.acDelete->isEnabled());
    // The rows are shown by name.
    QAbstractItemModel* shown = window.grid()->view()->model();
    EXPECT_EQ(shown->index(0, TfGroups::colName).data().toString(), "Administradores");
    EXPECT_EQ(shown->index(2, TfGroups::colName).data().toString(), "Operadores");

    const int row = rowOfGroup(window.editor(), "Conductores");
    // Checking the cell in the source model at the editor's row index writes the privilege into
    // the editor's row at once.
    model->item(row, TfGroups::FirstPrivilegeColumn)->setCheckState(Qt::Checked);
    EXPECT_TRUE(window.acSendChanges->isEnabled());
    EXPECT_TRUE(
        window.editor().rows()[size_t(row)].privileges.count(ws::UserPrivilege::UPAdminVehicles));
    window.grid()->focusSourceRow(row);
    EXPECT_TRUE(window.acDelete->isEnabled());
    // Esc asks; Cancel keeps the window.
    window.show();
    dialogs_.answers = {DialogAnswer::press(2)};
    // reject asks about the pending change, and Cancel (press(2)) keeps the window open.
    window.reject();
    EXPECT_TRUE(window.isVisible());
}

// The users grid shows the group's name instead of its id, the driver flag as a check, and the
// password as asterisks. Change password needs a focused row. Once its prompt is answered, the
// apply action is enabled.
TEST_F(UsersTest, WindowShowsGroupNamesMaskedPasswordsAndDriverChecks) {
    TfUsers window;
    window.acRefresh->trigger();
    QStandardItemModel* model = window.model();
    ASSERT_EQ(model->rowCount(), int(window.editor().rows().size()));
    int admin = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->item(r, TfUsers::colName)->text() == "admin")
            admin = r;
    ASSERT_GE(admin, 0);
    EXPECT_EQ(model->item(admin, TfUsers::colGroup)->text(), "Administradores");
    EXPECT_EQ(model->item(admin, TfUsers::colDriver)->checkState(), Qt::Unchecked);
    // Passes when every character of the cell is '*'; an empty cell passes too.
    EXPECT_TRUE(model->item(admin, TfUsers::colPassword)->text().count('*') ==
                model->item(admin, TfUsers::colPassword)->text().size());
    EXPECT_FALSE(window.acChangePassword->isEnabled());
    window.grid()->focusSourceRow(admin);
    EXPECT_TRUE(window.acChangePassword->isEnabled());
    dialogs_.answers = {DialogAnswer::type("")};
    window.acChangePassword->trigger();
    EXPECT_EQ(dialogs_.calls.back().text, "Introduzca la nueva clave:");
    EXPECT_TRUE(window.acSendChanges->isEnabled());
}
