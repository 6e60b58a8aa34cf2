#pragma once
// "Grupos": the fleet service's user groups with one check column per
// privilege. Additions and deletions go to the server at once, every other
// edit with "Aplicar cambios".

#include "fleet/uGroupsEditor.h"
#include "fleet/vAdminGridWindow.h"

class TfGroups : public TfEditorGridWindow<GroupsEditor> {
    Q_OBJECT
public:
    enum Column { colID, colName, FirstPrivilegeColumn };

    explicit TfGroups(QWidget* parent = nullptr);

protected:
    void fillRows() override;
    void cellEdited(QStandardItem* item) override;

private:
    void CreatePrivilegeColumns();
};

// Opens the groups window for owner: loads the rows, shows it modally, frees it.
void ShowGroupsWindow(QWidget* owner);
