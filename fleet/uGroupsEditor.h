#pragma once
// The logic of the groups window: the rows of the fleet service's user groups
// with one check per privilege that the window shows, and the additions,
// deletions and batch updates it offers.

#include "fleet/uBatchEditor.h"

#include "webservice/WebServiceGPS.h"

#include <array>
#include <set>

// The privileges that have a column, in column order.
inline constexpr std::array<WebServiceGPS::UserPrivilege, 8> kPrivilegeColumns{
    WebServiceGPS::UserPrivilege::UPAdminVehicles,
    WebServiceGPS::UserPrivilege::UPAddTask,
    WebServiceGPS::UserPrivilege::UPAdminUsersAndGroups,
    WebServiceGPS::UserPrivilege::UPAddDestination,
    WebServiceGPS::UserPrivilege::UPAdminDevices,
    WebServiceGPS::UserPrivilege::UPEditCustomForms,
    WebServiceGPS::UserPrivilege::UPAdminAlertFences,
    WebServiceGPS::UserPrivilege::UPAdminLicenses};

inline constexpr char kGroupNameBlank[] = "El nombre del grupo no puede quedar en blanco.";

struct GroupRow {
    QString id;
    QString name;
    std::set<WebServiceGPS::UserPrivilege> privileges; // the checked columns
};

class GroupsEditor : public BatchEditor<WebServiceGPS::Group, GroupRow> {
public:
    // Asks for a name and adds the group on the server at once, with no
    // privilege. False when cancelled or refused.
    bool add();

    // Edits of the grid. An empty name is refused (false, row unchanged); the
    // window shows kGroupNameBlank.
    bool setName(int row, const QString& name);
    void setPrivilege(int row, WebServiceGPS::UserPrivilege privilege, bool granted);

protected:
    const Texts& texts() const override;
    bool search(std::vector<WebServiceGPS::Group>& groups) override;
    GroupRow rowOf(const WebServiceGPS::Group& group) const override;
    // The checked privileges in ascending order, with those that have no
    // column taken over from the old group: the window cannot show them, so
    // it must not take them away.
    WebServiceGPS::Group objectOf(const GroupRow& row,
                                  const WebServiceGPS::Group* old) const override;
    bool send(const WebServiceGPS::Group* old, const WebServiceGPS::Group& updated) override;
    bool removeOnServer(const QString& id) override;
};
