// The library's copy of the wrapper sends and reads its own variant's messages.

#include "tests/webservice/gpsws/GpswsFixture.h"

#ifndef WEBSERVICEGPS_VARIANT_LIBRARY
#error "built against the program's variant of the model"
#endif

using namespace gpswstest;

namespace {

// Adds nothing to the shared fixture; it only groups these checks under the library variant, with
// the same scripted service and dialogs.
class GpswsLibraryTest : public GpswsTest {};

TEST_F(GpswsLibraryTest, UserAuthHasNoUserIdAndSendsNoDriverFlag) {
    WS::UserAuthResponse welcomed;
    // The reply carries a default ResultError, and the call is still expected to succeed, store
    // the ticket and hand back the privileges.
    welcomed.UserAuthResult = WS::ResultError{};
    welcomed.Privileges = {WS::UserPrivilege::UPAdminAlertFences};
    welcomed.Ticket = QStringLiteral("LIB-TICKET");
    service->replies = {answer(welcomed)};

    TGPSWS ws;
    WS::ArrayOfUserPrivilege privileges;
    EXPECT_TRUE(ws.UserAuth(QStringLiteral("ana"), QStringLiteral("clave"), QStringLiteral("demo"),
                            privileges));
    EXPECT_EQ(qev::CurrentServiceSession().ticket(), QStringLiteral("LIB-TICKET"));
    EXPECT_EQ(privileges, WS::ArrayOfUserPrivilege{WS::UserPrivilege::UPAdminAlertFences});
    ASSERT_EQ(service->posts.size(), 1u);
    // The raw body is searched rather than the parsed request, so no isDriver element may appear
    // anywhere in what was sent.
    EXPECT_EQ(service->posts[0].body.find("isDriver"), std::string::npos);
    const auto request = requestOf<WS::UserAuth>(service->posts[0]);
    ASSERT_TRUE(request.U);
    EXPECT_EQ(request.U->Name_, QStringLiteral("ana"));
    // Only the presence of Group_ in the request is required here, not its content.
    EXPECT_TRUE(request.U->Group_.has_value());
}

TEST_F(GpswsLibraryTest, CallsFollowTheSameProtocol) {
    // One scripted reply per post. The refusal ends DeleteDestination. SearchUsers is unreachable
    // on its first post and accepted on the retry.
    service->replies = {refusal(WS::ErrorCode::ErrRemoveDestinationInUse, QStringLiteral("En uso")),
                        unreachable(QStringLiteral("down")), accepted()};
    // The first answer declines retrying the refusal, so its error code is returned. The second
    // accepts retrying after the unreachable post, which reaches the accepted reply.
    dialogs.answers = {no(), yes()};
    TGPSWS ws;
    EXPECT_EQ(ws.DeleteDestination(5), WS::ErrorCode::ErrRemoveDestinationInUse);
    WS::ArrayOfUser users;
    EXPECT_TRUE(ws.SearchUsers(users));
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("En uso\r\r¿Reintentar?"));
    // A refusal shows the server's text alone, while a transport failure gets the client-error
    // label in front of it.
    EXPECT_EQ(dialogs.calls[1].text, QStringLiteral("Error de cliente: down\r\r¿Reintentar?"));
    // The library's SearchUsers request has only the ticket.
    EXPECT_EQ(service->posts.back().body.find("typeUserSearch_"), std::string::npos);
}

} // namespace
