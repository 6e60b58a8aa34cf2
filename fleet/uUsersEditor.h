#pragma once
// The logic of the users window: the rows of the fleet service's users, the
// groups they can be put in, and the additions, deletions, password changes
// and batch updates the window offers.

#include "fleet/uBatchEditor.h"

#include "webservice/WebServiceGPS.h"

#include <QList>
#include <QPair>

struct UserRow {
    QString id;
    QString name;
    QString password;
    QString groupId;
    bool isDriver = false;
};

class UsersEditor : public BatchEditor<WebServiceGPS::User, UserRow> {
public:
    // Fetches the groups that the group column offers (value id, text name),
    // in the server's order; none after a failure.
    bool loadGroups();
    const QList<QPair<QString, QString>>& groupItems() const { return groupItems_; }

    // Asks for a name and a password and adds the user on the server at once;
    // the new row has no group. False when cancelled or refused.
    bool add();
    // Asks for the row's new password (any text, an empty one too); it waits
    // for the next apply.
    bool changePassword(int row);

    // Edits of the grid. The name is not checked here: the server judges it
    // at the next apply, and a name it refuses leaves that user as it was.
    bool setName(int row, const QString& name);
    void setGroup(int row, const QString& groupId);
    void setDriver(int row, bool isDriver);

protected:
    const Texts& texts() const override;
    bool search(std::vector<WebServiceGPS::User>& users) override;
    UserRow rowOf(const WebServiceGPS::User& user) const override;
    WebServiceGPS::User objectOf(const UserRow& row, const WebServiceGPS::User* old) const override;
    bool send(const WebServiceGPS::User* old, const WebServiceGPS::User& updated) override;
    bool removeOnServer(const QString& id) override;

private:
    QList<QPair<QString, QString>> groupItems_;
};
