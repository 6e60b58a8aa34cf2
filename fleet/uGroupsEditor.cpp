/*
 * Implements the groups window's logic on top of BatchEditor. add() asks for a name and creates
 * the group on the server at once, and the grid edits change the held rows and call markChanged.
 * The overrides turn groups into rows and back, and send additions, updates and removals through
 * TGPSWS. A row holds only the privileges that have a column; objectOf carries the others over
 * from the old group, so an update keeps them.
 */
#include "fleet/uGroupsEditor.h"

#include "webservice/uGPSWS.h"

#include <algorithm>

namespace ws = WebServiceGPS;

namespace {
constexpr char kNewGroupCaption[] = "Nuevo grupo";
constexpr char kNewGroupPrompt[] = "Introduzca el nombre del grupo:";
constexpr char kNameTaken[] = "Ya existe un grupo con ese nombre.";

// True when the privilege has a grid column; setPrivilege ignores any other, and objectOf keeps
// the others from the old group.
bool HasColumn(ws::UserPrivilege privilege) {
    return std::find(kPrivilegeColumns.begin(), kPrivilegeColumns.end(), privilege) !=
           kPrivilegeColumns.end();
}
} // namespace

bool GroupsEditor::add() {
    QString name;
    // Repeats until a usable name is typed or the question is cancelled; the typed text is offered
    // again in the next round, except a taken name, which is cleared.
    for (;;) {
        if (!MyInputQuery(QString::fromUtf8(kNewGroupCaption), QString::fromUtf8(kNewGroupPrompt),
                          name, kAdministrationNameMaxLength))
            return false;
        // A name of blanks only is no name: asked again, as an empty one.
        if (name.trimmed().isEmpty())
            continue;
        if (nameTaken(name)) {
            MyMessageBox(QString::fromUtf8(kNameTaken), QString::fromUtf8(kAttentionCaption),
                         MB_OK);
            name.clear();
            continue;
        }
        break;
    }
    // The new group has a fresh id, the typed name and no privilege; it joins the held rows only
    // after the server accepted it.
    ws::Group group;
    group.Id = NewId();
    group.Name_ = name;
    if (!TGPSWS().AddGroup(group))
        return false;
    appendAdded(group);
    return true;
}

bool GroupsEditor::setName(int row, const QString& name) {
    if (row < 0 || row >= int(rows_.size()) || name.trimmed().isEmpty())
        return false;
    // The blank check runs on the full text, then the name is cut to kAdministrationNameMaxLength
    // characters.
    rows_[size_t(row)].name = name.left(kAdministrationNameMaxLength);
    markChanged();
    return true;
}

void GroupsEditor::setPrivilege(int row, ws::UserPrivilege privilege, bool granted) {
    if (row < 0 || row >= int(rows_.size()) || !HasColumn(privilege))
        return;
    auto& privileges = rows_[size_t(row)].privileges;
    if (granted)
        privileges.insert(privilege);
    else
        privileges.erase(privilege);
    markChanged();
}

const GroupsEditor::Texts& GroupsEditor::texts() const {
    // The delete question and its caption, built once on first use.
    static const Texts t{"¿Desea borrar el grupo?", "Borrar grupo"};
    return t;
}

bool GroupsEditor::search(std::vector<ws::Group>& groups) {
    return TGPSWS().SearchGroups(groups);
}

GroupRow GroupsEditor::rowOf(const ws::Group& group) const {
    // Only privileges that have a column become checks; any other privilege of the group is not
    // held in the row.
    GroupRow row{group.Id, group.Name_, {}};
    for (ws::UserPrivilege p : kPrivilegeColumns)
        if (GroupHasPrivilege(group, p))
            row.privileges.insert(p);
    return row;
}

ws::Group GroupsEditor::objectOf(const GroupRow& row, const ws::Group* old) const {
    // A std::set keeps the resulting list ascending and free of duplicates; UPNone is never taken
    // over from the old group.
    std::set<ws::UserPrivilege> privileges = row.privileges;
    if (old)
        for (ws::UserPrivilege p : old->Privileges)
            if (!HasColumn(p) && p != ws::UserPrivilege::UPNone)
                privileges.insert(p);
    ws::Group group;
    group.Id = row.id;
    group.Name_ = row.name;
    group.Privileges.assign(privileges.begin(), privileges.end());
    return group;
}

bool GroupsEditor::send(const ws::Group* old, const ws::Group& updated) {
    // No old group means the row is new, so it is added rather than updated.
    return old ? TGPSWS().UpdateGroup(old, updated) : TGPSWS().AddGroup(updated);
}

bool GroupsEditor::removeOnServer(const QString& id) {
    return TGPSWS().RemoveGroups(id);
}
