/*
 * Fills in the users window's side of BatchEditor: how a service User becomes a grid row and back,
 * how rows are fetched, sent and removed through TGPSWS(), and which rows may not be removed. Grid
 * edits (name, group, driver, password) only change rows_ and call markChanged(), leaving the
 * sending to the batch apply. add() instead creates the user on the server at once and appends it
 * with appendAdded(). loadGroups fills the choices of the group column.
 */
#include "fleet/uUsersEditor.h"

#include "session/uResourceStrings.h"
#include "webservice/uGPSWS.h"

namespace ws = WebServiceGPS;

namespace {
constexpr char kNewUserCaption[] = "Nuevo usuario";
constexpr char kNewUserPrompt[] = "Introduzca el nombre del usuario:";
constexpr char kPasswordCaption[] = "Clave";
constexpr char kPasswordPrompt[] = "Introduzca la clave:";
constexpr char kNewPasswordPrompt[] = "Introduzca la nueva clave:";
constexpr char kNameMissing[] = "Debe escribir un nombre de usuario.";
constexpr char kNameTaken[] = "Ya existe un usuario con ese nombre.";
constexpr char kPasswordMissing[] = "Debe escribir una contraseña para el usuario.";

void Warn(const char* text) {
    MyMessageBox(QString::fromUtf8(text), QString::fromUtf8(kAttentionCaption), MB_OK);
}
} // namespace

bool UsersEditor::loadGroups() {
    // Cleared first, so a failed search leaves the column without choices.
    groupItems_.clear();
    ws::ArrayOfGroup groups;
    if (!TGPSWS().SearchGroups(groups))
        return false;
    for (const ws::Group& g : groups)
        groupItems_.append({g.Id, g.Name_});
    return true;
}

bool UsersEditor::add() {
    QString name;
    QString password;
    // Each refusal of the server (told by the wrapper) asks again, the boxes
    // holding what was typed.
    for (;;) {
        // Asks until the name is not blank and not taken; a cancel leaves add() with false.
        for (;;) {
            if (!MyInputQuery(QString::fromUtf8(kNewUserCaption), QString::fromUtf8(kNewUserPrompt),
                              name, kUserNameMaxLength))
                return false;
            // A name of only blanks counts as missing. The typed text stays in the box to be
            // corrected.
            if (name.trimmed().isEmpty()) {
                Warn(kNameMissing);
                continue;
            }
            if (nameTaken(name)) {
                Warn(kNameTaken);
                // A taken name is cleared so the box reopens empty.
                name.clear();
                continue;
            }
            break;
        }
        for (;;) {
            // Only the password is asked again on a blank entry; the name already passed is kept.
            if (!MyInputQuery(QString::fromUtf8(kPasswordCaption),
                              QString::fromUtf8(kPasswordPrompt), password, kUserPasswordMaxLength))
                return false;
            if (!password.trimmed().isEmpty())
                break;
            Warn(kPasswordMissing);
        }
        // Each attempt builds a fresh User with a new id. A refused AddUser goes back to the name
        // box, with the name and password still filled in.
        ws::User user = UserCreate();
        user.Id = NewId();
        user.Name_ = name;
        user.Password = password;
        if (TGPSWS().AddUser(user)) {
            appendAdded(user);
            return true;
        }
    }
}

bool UsersEditor::changePassword(int row) {
    if (row < 0 || row >= int(rows_.size()))
        return false;
    // The box opens on the current password.
    QString password = rows_[size_t(row)].password;
    if (!MyInputQuery(QString::fromUtf8(kPasswordCaption), QString::fromUtf8(kNewPasswordPrompt),
                      password, kUserPasswordMaxLength))
        return false;
    rows_[size_t(row)].password = password;
    markChanged();
    return true;
}

bool UsersEditor::setName(int row, const QString& name) {
    if (row < 0 || row >= int(rows_.size()))
        return false;
    // A longer name is cut to kAdministrationNameMaxLength characters.
    rows_[size_t(row)].name = name.left(kAdministrationNameMaxLength);
    markChanged();
    return true;
}

void UsersEditor::setGroup(int row, const QString& groupId) {
    if (row < 0 || row >= int(rows_.size()))
        return;
    rows_[size_t(row)].groupId = groupId;
    markChanged();
}

void UsersEditor::setDriver(int row, bool isDriver) {
    if (row < 0 || row >= int(rows_.size()))
        return;
    rows_[size_t(row)].isDriver = isDriver;
    markChanged();
}

const UsersEditor::Texts& UsersEditor::texts() const {
    static const Texts t{"¿Desea borrar el usuario?", "Borrar usuario"};
    return t;
}

bool UsersEditor::search(std::vector<ws::User>& users) {
    return TGPSWS().SearchUsers(users);
}

UserRow UsersEditor::rowOf(const ws::User& user) const {
    // A user without a group gets an empty groupId.
    return {user.Id, user.Name_, user.Password, user.Group_ ? user.Group_->Id : QString(),
            user.isDriver};
}

// The old object is ignored: the user is built from the row alone, so fields outside UserRow take
// UserCreate()'s values.
ws::User UsersEditor::objectOf(const UserRow& row, const ws::User*) const {
    ws::User user = UserCreate();
    user.Id = row.id;
    user.Name_ = row.name;
    user.Password = row.password;
    // Writes into the Group_ that UserCreate() provides.
    user.Group_->Id = row.groupId;
    user.isDriver = row.isDriver;
    return user;
}

bool UsersEditor::send(const ws::User* old, const ws::User& updated) {
    // A null old marks a row that is new to the server, which goes to AddUser.
    return old ? TGPSWS().UpdateUser(old, updated) : TGPSWS().AddUser(updated);
}

bool UsersEditor::removeOnServer(const QString& id) {
    return TGPSWS().RemoveUsers(id);
}

bool UsersEditor::isSessionUser(const UserRow& row) const {
    // The id is compared when it is known; otherwise the name is compared. With neither known, no
    // row counts as the session's user.
    if (!sessionUser_.id.isEmpty())
        return row.id == sessionUser_.id;
    return !sessionUser_.name.isEmpty() && SameAdministrationName(row.name, sessionUser_.name);
}

bool UsersEditor::mayRemove(const UserRow& row) {
    // The server keeps a session's own user: said here, before any call,
    // rather than a row that goes and comes back at the next refresh.
    if (!isSessionUser(row))
        return true;
    MyMessageBox(QString::fromUtf8(rsOwnUserNotDeleted), QString::fromUtf8(kAttentionCaption),
                 MB_OK);
    return false;
}
