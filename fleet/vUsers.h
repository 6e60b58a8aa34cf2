#pragma once
// "Usuarios": the fleet service's users with name, password, group and driver
// flag. Additions and deletions go to the server at once, every other edit
// with "Aplicar cambios".

#include "fleet/uUsersEditor.h"
#include "fleet/vAdminGridWindow.h"

class TfUsers : public TfEditorGridWindow<UsersEditor> {
    Q_OBJECT
public:
    enum Column { colID, colName, colPassword, colGroup, colDriver, ColumnCount };

    explicit TfUsers(QWidget* parent = nullptr);

    QAction* acChangePassword;

protected:
    void fillRows() override;
    void cellEdited(QStandardItem* item) override;
    void updateActions() override;

private:
    ComboColumnDelegate* groupDelegate_;
};

// Opens the users window for owner: loads the rows, shows it modally, frees it.
// sessionUser: the user logged in, whom the window does not delete.
void ShowUsersWindow(QWidget* owner, const SessionUser& sessionUser);
