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

// The user the session is logged in as. The server never deletes a
// session's own user, so the window does not offer to.
struct SessionUser {
    QString id; // empty where the service gives none: the name is compared then
    QString name;
};

// The longest user name and password the service takes.
inline constexpr int kUserNameMaxLength = kAdministrationNameMaxLength;
inline constexpr int kUserPasswordMaxLength = 128;

class UsersEditor : public BatchEditor<WebServiceGPS::User, UserRow> {
public:
    void setSessionUser(SessionUser user) { sessionUser_ = std::move(user); }

    // Fetches the groups that the group column offers (value id, text name),
    // in the server's order; none after a failure.
    bool loadGroups();
    const QList<QPair<QString, QString>>& groupItems() const { return groupItems_; }

    // Asks for a name and a password and adds the user on the server at once;
    // the new row has no group. A refused user is asked for again with what
    // was typed, until the server takes it or the user cancels (false).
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
    bool mayRemove(const UserRow& row) override;

private:
    bool isSessionUser(const UserRow& row) const;

    QList<QPair<QString, QString>> groupItems_;
    SessionUser sessionUser_;
};
