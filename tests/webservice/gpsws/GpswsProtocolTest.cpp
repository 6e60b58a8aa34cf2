// The attempt loop: success tests, the retry box's texts and answers, silent
// mode, the login's box, warning codes and what a call hands back.

#include "tests/webservice/gpsws/GpswsFixture.h"

#include <QCursor>
#include <QGuiApplication>

#include <thread>

using namespace gpswstest;

namespace {

// Two carriage returns and the question; every retry box's text ends with this, unless debug
// output follows it.
const QString kQuestion = QStringLiteral("\r\r¿Reintentar?");

// One box the test expects, compared field by field with what ScriptedDialogs recorded.
struct Box {
    QString caption;
    QString text;
    int type;
};

// One run of the wrapper. replies are queued for the fake service and answers for the boxes, both
// in order. posts and boxes are what the run must produce. The defaults are one post, a false
// result and no boxes.
struct Scenario {
    const char* name;
    bool debug = false;
    bool silent = false;
    QString serverURL = kTestServerURL;
    std::function<bool(TGPSWS&)> call;
    std::vector<Reply> replies = {};
    std::vector<DialogAnswer> answers = {};
    bool result = false;
    int posts = 1;
    std::vector<Box> boxes = {};
};

bool addRegister(TGPSWS& ws) {
    WS::PlateInfo plate;
    plate.Plate = QStringLiteral("1234 BCD");
    return ws.AddRegister(plate);
}

bool searchLastPosition(TGPSWS& ws) {
    WS::ArrayOfPlateTramaGPS reads;
    WS::ArrayOfMsgGarmin sent, received;
    // Called with no plates; SearchLastPosition is one of the two methods that silent mode
    // affects.
    return ws.SearchLastPosition({}, 200, reads, sent, received);
}

bool togglePopup(TGPSWS& ws) {
    // TogglePopup is the other method that silent mode turns into a single attempt with no box.
    return ws.TogglePopup({QStringLiteral("s1")}, {QStringLiteral("r1")});
}

bool userAuth(TGPSWS& ws) {
    QString userId;
    WS::ArrayOfUserPrivilege privileges;
    return ws.UserAuth(QStringLiteral("ana"), QStringLiteral("mal"), QStringLiteral("demo"), userId,
                       privileges);
}

bool addFenceAlert(TGPSWS& ws) {
    WS::TFenceAlert alert;
    alert.Name_ = QStringLiteral("Almacén");
    return ws.AddFenceAlert(alert);
}

bool installerVersion(TGPSWS& ws) {
    QString version, path;
    return ws.GetInstallerVersion(version, path);
}

bool sendMessage(TGPSWS& ws) {
    WS::msgGarmin message;
    message.Plate = QStringLiteral("1234 BCD");
    message.bodytextplain = QStringLiteral("Hola");
    return ws.SendMessageToGarmin(message);
}

bool updateMenus(TGPSWS& ws) {
    // Two default menu entries; the wrapper gives them their ids.
    WS::ArrayOfMsgGarminMenu menu(2);
    return ws.UpdateMenus(QStringLiteral("1234 BCD"), menu);
}

// Each field set here shows up in the debug text of the fence-alert box, as "Línea: 42 Archivo:
// ..." for the line and file.
WS::TErrorCodeInfo fenceError() {
    WS::TErrorCodeInfo e;
    e.UserMessage = QStringLiteral("Nombre repetido");
    e.ExtraMessage = QStringLiteral("extra");
    e.ExceptionMessage = QStringLiteral("excepción");
    e.LineNumber = 42;
    e.FileName = QStringLiteral("Alerts.cs");
    return e;
}

// Longer than the 255-character cut, so the cut can be seen.
const QString kLong = QString(300, QLatin1Char('x'));
// Shown as an MB_OK box before any post when the session has no address.
const QString kNoAddress =
    QStringLiteral("No se encuentra la dirección del servidor. Imposible continuar.");
// The retry box that follows kNoAddress.
const QString kAborted = QStringLiteral("Error de cliente: Operation aborted") + kQuestion;
// The retry box for an answer whose result record is absent.
const QString kMissing =
    QStringLiteral(
        "Error de cliente: La respuesta del servidor no contiene el resultado de la operación") +
    kQuestion;

// The order of answers in each scenario matches the order of its boxes, and posts counts only what
// reached the fake service.
std::vector<Scenario> scenarios() {
    using E = WS::ErrorCode;
    // One refusal shared by several scenarios; copying a Reply copies its captured texts.
    const Reply duplicated =
        refusal(E::ErrExistsEnabledImeiPlate, QStringLiteral("La matrícula ya existe"),
                QStringLiteral("PK_PLATES"));
    // Box texts are the server's message plus kQuestion. Debug adds "\r\rDepuración: " and the
    // extra message. The message and question are cut to 255 characters first, so 300 x's leave
    // 255 x's and no question. Esc and Yes both retry, and a box result of -1 counts as No. Silent
    // mode only affects the search and popup calls. A login refusal shows no box unless debug is
    // on. Fence refusals start with "Error de servidor: ". The installer call shows its extra
    // message after four returns. Two codes of the send and menu calls are a warning box and
    // success.
    return {
        {.name = "ServerErrorShowsServerTextThenNoEnds",
         .call = addRegister,
         .replies = {duplicated},
         .answers = {no()},
         .result = false,
         .posts = 1,
         .boxes = {{"Error", QStringLiteral("La matrícula ya existe") + kQuestion, MB_YESNO}}},
        {.name = "ServerErrorInDebugAddsExtraMessage",
         .debug = true,
         .call = addRegister,
         .replies = {duplicated},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error",
                    QStringLiteral("La matrícula ya existe") + kQuestion +
                        QStringLiteral("\r\rDepuración: PK_PLATES"),
                    MB_YESNO}}},
        {.name = "DebugCutsAt255Characters",
         .debug = true,
         .call = addRegister,
         .replies = {refusal(E::ErrReadDataBase, kLong, QStringLiteral("detalle"))},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error",
                    QString(255, QLatin1Char('x')) + QStringLiteral("\r\rDepuración: detalle"),
                    MB_YESNO}}},
        {.name = "ClientErrorShowsTransportText",
         .call = addRegister,
         .replies = {unreachable(QStringLiteral("Couldn't connect to server"))},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error",
                    QStringLiteral("Error de cliente: Couldn't connect to server") + kQuestion,
                    MB_YESNO}}},
        {.name = "ClientErrorInDebugHasEmptyDebugLine",
         .debug = true,
         .call = addRegister,
         .replies = {unreachable(QStringLiteral("timeout"))},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error",
                    QStringLiteral("Error de cliente: timeout") + kQuestion +
                        QStringLiteral("\r\rDepuración: "),
                    MB_YESNO}}},
        {.name = "SoapFaultIsAClientError",
         .call = addRegister,
         .replies = {soapFault(QStringLiteral("Server was unable to process request."))},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error",
                    QStringLiteral("Error de cliente: Server was unable to process request.") +
                        kQuestion,
                    MB_YESNO}}},
        {.name = "YesRetriesAndSucceeds",
         .call = addRegister,
         .replies = {duplicated, accepted()},
         .answers = {yes()},
         .result = true,
         .posts = 2,
         .boxes = {{"Error", QStringLiteral("La matrícula ya existe") + kQuestion, MB_YESNO}}},
        {.name = "EscRetriesAndSucceeds",
         .call = addRegister,
         .replies = {unreachable(QStringLiteral("down")), accepted()},
         .answers = {esc()},
         .result = true,
         .posts = 2,
         .boxes = {{"Error", QStringLiteral("Error de cliente: down") + kQuestion, MB_YESNO}}},
        {.name = "SecondBoxTellsSecondFailure",
         .call = addRegister,
         .replies = {duplicated, unreachable(QStringLiteral("down"))},
         .answers = {yes(), no()},
         .posts = 2,
         .boxes = {{"Error", QStringLiteral("La matrícula ya existe") + kQuestion, MB_YESNO},
                   {"Error", QStringLiteral("Error de cliente: down") + kQuestion, MB_YESNO}}},
        {.name = "BoxThatCannotBeShownCountsAsNo",
         .call = addRegister,
         .replies = {duplicated},
         .answers = {DialogAnswer::messageResult(-1)},
         .posts = 1,
         .boxes = {{"Error", QStringLiteral("La matrícula ya existe") + kQuestion, MB_YESNO}}},
        {.name = "SilentSearchLastPositionMakesOneAttempt",
         .silent = true,
         .call = searchLastPosition,
         .replies = {unreachable(QStringLiteral("down"))},
         .posts = 1},
        {.name = "SilentTogglePopupMakesOneAttempt",
         .silent = true,
         .call = togglePopup,
         .replies = {refusal(E::ErrTicketInvalid, QStringLiteral("Ticket"))},
         .posts = 1},
        {.name = "SilentIsIgnoredByOtherMethods",
         .silent = true,
         .call = addRegister,
         .replies = {duplicated},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error", QStringLiteral("La matrícula ya existe") + kQuestion, MB_YESNO}}},
        {.name = "AuthenticationWithoutDebugShowsNoBox",
         .call = userAuth,
         .replies = {refusal(E::ErrLogOn, QStringLiteral("Usuario o contraseña incorrectos"))},
         .posts = 1},
        {.name = "AuthenticationInDebugAsks",
         .debug = true,
         .call = userAuth,
         .replies = {refusal(E::ErrLogOn, QStringLiteral("Usuario o contraseña incorrectos"),
                             QStringLiteral("x"))},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error",
                    QStringLiteral("Usuario o contraseña incorrectos") + kQuestion +
                        QStringLiteral("\r\rDepuración: x"),
                    MB_YESNO}}},
        {.name = "FenceServerError",
         .call = addFenceAlert,
         .replies = {fenceRefusal(fenceError())},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error", QStringLiteral("Error de servidor: Nombre repetido") + kQuestion,
                    MB_YESNO}}},
        {.name = "FenceServerErrorInDebugShowsDetail",
         .debug = true,
         .call = addFenceAlert,
         .replies = {fenceRefusal(fenceError())},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error",
                    QStringLiteral(
                        "Error de servidor: Nombre repetido\r\rextra\r\rexcepción\r\rLínea: 42 "
                        "Archivo: Alerts.cs") +
                        kQuestion,
                    MB_YESNO}}},
        {.name = "FenceClientErrorInDebugAddsNothing",
         .debug = true,
         .call = addFenceAlert,
         .replies = {unreachable(QStringLiteral("down"))},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error", QStringLiteral("Error de cliente: down") + kQuestion, MB_YESNO}}},
        {.name = "InstallerVersionShowsExtraMessage",
         .call = installerVersion,
         .replies = {refusal(E::ErrReadDataBase, QStringLiteral("Sin versión"),
                             QStringLiteral("Consulte al soporte"))},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error", QStringLiteral("Sin versión\r\r\r\rConsulte al soporte") + kQuestion,
                    MB_YESNO}}},
        {.name = "InstallerVersionClientErrorHasSixReturns",
         .call = installerVersion,
         .replies = {unreachable(QStringLiteral("down"))},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error", QStringLiteral("Error de cliente: down\r\r\r\r") + kQuestion,
                    MB_YESNO}}},
        {.name = "InstallerVersionInDebugCutsAndAddsDebugLine",
         .debug = true,
         .call = installerVersion,
         .replies = {refusal(E::ErrReadDataBase, QStringLiteral("Sin versión"),
                             QStringLiteral("Consulte"))},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error",
                    QStringLiteral("Sin versión\r\r\r\rConsulte") + kQuestion +
                        QStringLiteral("\r\rDepuración: Consulte"),
                    MB_YESNO}}},
        {.name = "EmptyAddressShowsBothBoxes",
         .serverURL = QString(),
         .call = addRegister,
         .answers = {DialogAnswer::enter(), no()},
         .posts = 0,
         .boxes = {{"Error", kNoAddress, MB_OK}, {"Error", kAborted, MB_YESNO}}},
        {.name = "EmptyAddressRetriedShowsBothBoxesAgain",
         .serverURL = QString(),
         .call = addRegister,
         .answers = {DialogAnswer::enter(), yes(), DialogAnswer::enter(), no()},
         .posts = 0,
         .boxes = {{"Error", kNoAddress, MB_OK},
                   {"Error", kAborted, MB_YESNO},
                   {"Error", kNoAddress, MB_OK},
                   {"Error", kAborted, MB_YESNO}}},
        {.name = "SilentEmptyAddressShowsNoBox",
         .silent = true,
         .serverURL = QString(),
         .call = searchLastPosition,
         .posts = 0},
        {.name = "AnswerWithoutResultIsAClientError",
         .call = addRegister,
         .replies = {withoutResult()},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error", kMissing, MB_YESNO}}},
        {.name = "ModemDisabledIsAWarningAndSuccess",
         .call = sendMessage,
         .replies = {refusal(E::ErrModemDisabled, QStringLiteral("Módem desactivado"))},
         .answers = {DialogAnswer::enter()},
         .result = true,
         .posts = 1,
         .boxes = {{"Aviso", QStringLiteral("Módem desactivado"), MB_OK}}},
        {.name = "SendFailureCodeIsAWarningAndSuccess",
         .call = sendMessage,
         .replies = {refusal(E::ErrSendMessageToGarmin, QStringLiteral("No enviado"))},
         .answers = {DialogAnswer::enter()},
         .result = true,
         .posts = 1,
         .boxes = {{"Aviso", QStringLiteral("No enviado"), MB_OK}}},
        {.name = "OtherSendCodeAsksToRetry",
         .call = sendMessage,
         .replies = {refusal(E::ErrAddMsgGarmin, QStringLiteral("Error al guardar"))},
         .answers = {no()},
         .posts = 1,
         .boxes = {{"Error", QStringLiteral("Error al guardar") + kQuestion, MB_YESNO}}},
        {.name = "UpdateMenusWarningCode",
         .call = updateMenus,
         .replies = {refusal(E::ErrModemDisabled, QStringLiteral("Módem desactivado"))},
         .answers = {DialogAnswer::enter()},
         .result = true,
         .posts = 1,
         .boxes = {{"Aviso", QStringLiteral("Módem desactivado"), MB_OK}}},
    };
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

// Each Scenario from scenarios() runs once in its own fixture, so replies, boxes and session start
// fresh.
class GpswsScenario : public GpswsTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(GpswsScenario, Runs) {
    const Scenario& s = GetParam();
    // Written to the registry before the call, because the box texts depend on it.
    setDebug(s.debug);
    // Replaces the address SetUp set; an empty one makes the call stop before posting.
    qev::CurrentServiceSession().setAddress(s.serverURL);
    for (const Reply& r : s.replies)
        service->replies.push_back(r);
    // ScriptedDialogs uses the answers from the front; a Yes/No box left unscripted is answered No
    // and counted.
    dialogs.answers.assign(s.answers.begin(), s.answers.end());

    TGPSWS ws;
    // Set before the call, since silent mode decides whether boxes are shown and how many attempts
    // are made.
    ws.SetSilent(s.silent);
    EXPECT_EQ(s.call(ws), s.result);

    EXPECT_EQ(static_cast<int>(service->posts.size()), s.posts);
    // ASSERT, so the loop below never indexes past the recorded boxes.
    ASSERT_EQ(dialogs.calls.size(), s.boxes.size());
    for (std::size_t i = 0; i < s.boxes.size(); ++i) {
        EXPECT_EQ(dialogs.calls[i].caption, s.boxes[i].caption) << i;
        EXPECT_EQ(dialogs.calls[i].text, s.boxes[i].text) << i;
        EXPECT_EQ(dialogs.calls[i].type, s.boxes[i].type) << i;
        // Every Yes/No box offers the same two buttons, in this order.
        if (s.boxes[i].type == MB_YESNO) {
            EXPECT_EQ(dialogs.calls[i].items,
                      QStringList({QStringLiteral("Sí"), QStringLiteral("No")}));
        }
    }
    // Scripting more answers than boxes also fails: every answer must be used.
    EXPECT_TRUE(dialogs.answers.empty()) << "answers left over";
}

// Test names come from Scenario::name, which PrintTo also uses.
INSTANTIATE_TEST_SUITE_P(All, GpswsScenario, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Threads, cancellation, cursor ---------------------------------------------

TEST_F(GpswsTest, NoBoxOffTheGuiThreadAndTheCallEndsAsAfterNo) {
    // The accepted reply stays unused: off the GUI thread the refusal gets no box and counts as
    // No, so only one post goes out.
    service->replies = {refusal(WS::ErrorCode::ErrReadDataBase, QStringLiteral("x")), accepted()};
    bool result = true;
    bool addressFound = true;
    std::thread worker([&] {
        TGPSWS ws;
        result = addRegister(ws);
        // The worker's GetServerURL sees an empty address; the saved one is restored before the
        // thread ends.
        const QString saved = qev::CurrentServiceSession().address();
        qev::CurrentServiceSession().setAddress({});
        QString url;
        addressFound = ws.GetServerURL(url);
        qev::CurrentServiceSession().setAddress(saved);
    });
    // Joined before the flags captured by reference are read.
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(addressFound);
    EXPECT_EQ(service->posts.size(), 1u);
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(GpswsTest, GetServerURL) {
    TGPSWS ws;
    QString url;
    EXPECT_TRUE(ws.GetServerURL(url));
    EXPECT_EQ(url, kTestServerURL);

    // With an empty address, silent mode returns false without a box.
    qev::CurrentServiceSession().setAddress({});
    ws.SetSilent(true);
    EXPECT_FALSE(ws.GetServerURL(url));
    EXPECT_TRUE(dialogs.calls.empty());

    ws.SetSilent(false);
    // Not silent: one MB_OK box with kNoAddress, answered with Enter, and the output is cleared.
    dialogs.answers = {DialogAnswer::enter()};
    EXPECT_FALSE(ws.GetServerURL(url));
    EXPECT_TRUE(url.isEmpty());
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text, kNoAddress);
}

// Where no session is current, a call fails at once with the box saying so,
// nothing is posted or retried, and asking for the session throws.
TEST_F(GpswsTest, WithoutASessionCallsFailWithTheirBox) {
    WS::ArrayOfUser users;
    {
        // ScopedServiceSession with nullptr leaves no session current until the end of this block.
        const qev::ScopedServiceSession none(nullptr);
        EXPECT_EQ(qev::FindCurrentServiceSession(), nullptr);
        // The caught message is the same text that the box below shows after "Error de cliente: ".
        EXPECT_THROW(qev::CurrentServiceSession(), qev::NoServiceSession);
        try {
            qev::CurrentServiceSession();
        } catch (const qev::NoServiceSession& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("No hay ninguna sesión abierta con el servidor."));
        }
        // With no session, every privilege is absent instead of throwing.
        EXPECT_FALSE(HasPrivilege(WS::UserPrivilege::UPAdminVehicles));

        TGPSWS ws;
        dialogs.answers = {DialogAnswer::enter()};
        // The failure box has no kQuestion, so it is not a retry box; Enter closes it and nothing
        // is posted.
        EXPECT_FALSE(ws.SearchUsers(users));
        QString url = QStringLiteral("x");
        ws.SetSilent(true);
        // Silent: no box, and the output is cleared from "x".
        EXPECT_FALSE(ws.GetServerURL(url));
        EXPECT_TRUE(url.isEmpty());
    }
    EXPECT_TRUE(service->posts.empty());
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text,
              QStringLiteral("Error de cliente: No hay ninguna sesión abierta con el servidor."));
    EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Error"));
    // The test's own session is current again.
    EXPECT_EQ(qev::CurrentServiceSession().address(), kTestServerURL);
}

// Cancelling before the call means its failure is not asked about: no retry box. TearDown's
// ResumeServiceCalls undoes the cancel.
TEST_F(GpswsTest, CancelledCallsAskNothing) {
    service->replies = {unreachable(QStringLiteral("cancelled"))};
    CancelAllServiceCalls();
    TGPSWS ws;
    EXPECT_FALSE(addRegister(ws));
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(GpswsTest, HourGlassDuringTheCallUnlessSilent) {
    // The override cursor needs a QGuiApplication, not just a core application.
    ASSERT_NE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
    std::vector<bool> waiting;
    // Samples the cursor while each post is in progress, before its reply.
    service->onPost = [&](const Post&) {
        const QCursor* c = QGuiApplication::overrideCursor();
        waiting.push_back(c && c->shape() == Qt::WaitCursor);
    };
    TGPSWS ws;
    EXPECT_TRUE(addRegister(ws));
    ws.SetSilent(true);
    EXPECT_TRUE(searchLastPosition(ws));
    // The wait cursor was shown for addRegister, not for the silent search, and none is left after
    // both calls.
    EXPECT_EQ(waiting, (std::vector<bool>{true, false}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ---- Variants and outputs --------------------------------------------------------------

struct DeleteCase {
    // One post's reply and the code DeleteDestination must hand back for it.
    const char* name;
    Reply reply;
    WS::ErrorCode expected;
};

// DeleteDestination returns a code, not a bool. It is ErrNone when accepted, the server's own code
// when refused, and ErrRemoveDestination when there is no server code, as for no answer or a
// missing result record.
TEST_F(GpswsTest, DeleteDestinationHandsBackTheLastCode) {
    using E = WS::ErrorCode;
    const DeleteCase cases[] = {
        {"accepted", accepted(), E::ErrNone},
        {"in use", refusal(E::ErrRemoveDestinationInUse, QStringLiteral("En uso")),
         E::ErrRemoveDestinationInUse},
        {"unreachable", unreachable(QStringLiteral("down")), E::ErrRemoveDestination},
        {"no result record", withoutResult(), E::ErrRemoveDestination},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases, so posts, replies and boxes are reset each time.
        service->posts.clear();
        service->replies = {c.reply};
        dialogs.calls.clear();
        dialogs.answers = {no()};
        TGPSWS ws;
        EXPECT_EQ(ws.DeleteDestination(17), c.expected);
        ASSERT_EQ(service->posts.size(), 1u);
        // The numeric id 17 is sent as a one-item string array "17".
        EXPECT_EQ(requestOf<WS::DeleteDestination>(service->posts[0]).IdDestinations,
                  WS::ArrayOfString{QStringLiteral("17")});
        // Each failure shows one retry box, answered No; success shows none.
        EXPECT_EQ(dialogs.calls.size(), c.expected == E::ErrNone ? 0u : 1u);
    }
}

TEST_F(GpswsTest, UserAuthHandsBackPrivilegesAndIdEvenWhenRefused) {
    using P = WS::UserPrivilege;
    WS::UserAuthResponse refused;
    refused.UserAuthResult =
        WS::ResultError{WS::ErrorCodeInfo{WS::ErrorCode::ErrLogOn, QStringLiteral("No"), {}}, 1};
    refused.Privileges = {P::UPAddTask};
    refused.UserId = QStringLiteral("u-7");
    refused.Ticket = QStringLiteral("NOT-THIS");
    WS::UserAuthResponse welcomed;
    welcomed.UserAuthResult = WS::ResultError{};
    welcomed.Privileges = {P::UPAdminVehicles, P::UPSendMessages};
    welcomed.UserId = QStringLiteral("u-8");
    welcomed.Ticket = QStringLiteral("NEW-TICKET");
    service->replies = {answer(refused), answer(welcomed)};

    TGPSWS ws;
    // "stale" shows that the output is overwritten even when the login is refused.
    QString userId = QStringLiteral("stale");
    WS::ArrayOfUserPrivilege privileges;
    // A refused login without debug shows no box and keeps the session's ticket, but still returns
    // its privileges and user id.
    EXPECT_FALSE(ws.UserAuth(QStringLiteral("ana"), QStringLiteral("mal"), QStringLiteral("demo"),
                             userId, privileges));
    EXPECT_EQ(privileges, WS::ArrayOfUserPrivilege{P::UPAddTask});
    EXPECT_EQ(userId, QStringLiteral("u-7"));
    EXPECT_EQ(qev::CurrentServiceSession().ticket(), kTestTicket);
    EXPECT_TRUE(dialogs.calls.empty());

    EXPECT_TRUE(ws.UserAuth(QStringLiteral("ana"), QStringLiteral("bien"), QStringLiteral("demo"),
                            userId, privileges));
    EXPECT_EQ(userId, QStringLiteral("u-8"));
    // Only the accepted login stores its ticket in the session.
    EXPECT_EQ(qev::CurrentServiceSession().ticket(), QStringLiteral("NEW-TICKET"));
    EXPECT_EQ(privileges, (WS::ArrayOfUserPrivilege{P::UPAdminVehicles, P::UPSendMessages}));

    // The request carries the user, not the ticket.
    const auto request = requestOf<WS::UserAuth>(service->posts[1]);
    ASSERT_TRUE(request.U);
    EXPECT_EQ(request.U->Name_, QStringLiteral("ana"));
    EXPECT_EQ(request.U->Password, QStringLiteral("bien"));
    EXPECT_EQ(request.U->Database, QStringLiteral("demo"));
    EXPECT_FALSE(request.U->isDriver);
    EXPECT_EQ(service->posts[1].body.find("Ticket"), std::string::npos);
}

// An object made with a session of its own calls that session's server with
// its ticket and logs into it; the current session is not touched.
TEST_F(GpswsTest, AnObjectUsesTheSessionItWasGiven) {
    // A session of its own, with its own factory bound to the same fake service, so its posts are
    // still logged.
    qev::ServiceSession own;
    own.setAddress(QStringLiteral("http://127.0.0.1:10/ZuvIrudodavoriDIV/WebServiceGPS.asmx"));
    own.setTicket(QStringLiteral("OWN-TICKET"));
    own.setTransportFactory([s = service] { return std::make_unique<FakeTransport>(s); });
    WS::UserAuthResponse welcomed;
    welcomed.UserAuthResult = WS::ResultError{};
    welcomed.Ticket = QStringLiteral("OWN-NEW");
    service->replies = {accepted(), answer(welcomed)};

    TGPSWS ws(own);
    EXPECT_TRUE(ws.UnRegisterPlate(QStringLiteral("1234ABC")));
    ASSERT_EQ(service->posts.size(), 1u);
    // The post goes to the object's session address, not to kTestServerURL.
    EXPECT_EQ(service->posts[0].url, own.address());
    EXPECT_EQ(requestOf<WS::UnRegisterPlate>(service->posts[0]).Ticket_,
              QStringLiteral("OWN-TICKET"));

    QString userId;
    WS::ArrayOfUserPrivilege privileges;
    EXPECT_TRUE(ws.UserAuth(QStringLiteral("ana"), QStringLiteral("bien"), QStringLiteral("demo"),
                            userId, privileges));
    // The login's new ticket goes into the object's session only.
    EXPECT_EQ(own.ticket(), QStringLiteral("OWN-NEW"));
    EXPECT_EQ(qev::CurrentServiceSession().ticket(), kTestTicket);
    EXPECT_EQ(qev::CurrentServiceSession().address(), kTestServerURL);
}

TEST_F(GpswsTest, HasPrivilegeWithoutListIsFalse) {
    // SetUp left the privilege list empty, so every value from 0 to UPAdminLicenses is absent.
    for (int p = 0; p <= static_cast<int>(WS::UserPrivilege::UPAdminLicenses); ++p)
        EXPECT_FALSE(HasPrivilege(static_cast<WS::UserPrivilege>(p)));
}

TEST_F(GpswsTest, UpdateMenusGivesNewIdsAtEachAttempt) {
    // The first attempt fails and Yes retries; the second is accepted.
    service->replies = {unreachable(QStringLiteral("down")), accepted()};
    dialogs.answers = {yes()};
    WS::ArrayOfMsgGarminMenu menu(2);
    menu[0].Body = QStringLiteral("Carga");
    menu[1].Body = QStringLiteral("Descarga");
    TGPSWS ws;
    EXPECT_TRUE(ws.UpdateMenus(QStringLiteral("1234 BCD"), menu));
    ASSERT_EQ(service->posts.size(), 2u);
    const auto first = requestOf<WS::UpdateMenus>(service->posts[0]).Menu_;
    const auto second = requestOf<WS::UpdateMenus>(service->posts[1]).Menu_;
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    // Each attempt gets fresh, non-empty ids. The caller's menu keeps the ids of the last attempt,
    // and its bodies are sent unchanged.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(first[i].Id.isEmpty());
        EXPECT_NE(first[i].Id, second[i].Id);
        EXPECT_EQ(menu[i].Id, second[i].Id);
        EXPECT_EQ(second[i].Body, menu[i].Body);
    }
    // The two entries of one attempt get different ids.
    EXPECT_NE(second[0].Id, second[1].Id);
}

TEST_F(GpswsTest, FailedCallsLeaveOutputsAsTheProtocolSays) {
    // The replies are used in the order of the calls below, each refused and answered No.
    service->replies = {refusal(WS::ErrorCode::ErrReadDataBase, QStringLiteral("x")),
                        fenceRefusal(fenceError()),
                        refusal(WS::ErrorCode::ErrAddDestination, QStringLiteral("x")),
                        refusal(WS::ErrorCode::ErrReadDataBase, QStringLiteral("x"))};
    dialogs.answers = {no(), no(), no(), no()};
    TGPSWS ws;

    WS::Report report;
    report.Name_ = QStringLiteral("mío");
    EXPECT_FALSE(ws.GetReport(QStringLiteral("r1"), report));
    // GetReport and GetFenceAlert leave their outputs untouched on failure.
    EXPECT_EQ(report.Name_, QStringLiteral("mío"));

    WS::TFenceAlert alert;
    alert.Name_ = QStringLiteral("mía");
    EXPECT_FALSE(ws.GetFenceAlert(QStringLiteral("a1"), alert));
    EXPECT_EQ(alert.Name_, QStringLiteral("mía"));

    int newId = 99;
    EXPECT_FALSE(ws.InsertDestination(WS::Destination{}, newId));
    // InsertDestination resets its id to 0 (from 99), and ListPlates empties its list (from 3
    // items).
    EXPECT_EQ(newId, 0);

    WS::ArrayOfPlateInfo plates(3);
    EXPECT_FALSE(ws.ListPlates(plates));
    EXPECT_TRUE(plates.empty());
}

TEST_F(GpswsTest, OutputsAreTakenFromTheAnswer) {
    WS::SearchLastPositionResponse positions;
    // Default result records mean success, so the outputs are copied from these answers.
    positions.SearchLastPositionResult = WS::ResultError{};
    positions.SearchResults.resize(2);
    positions.SearchResults[1].Plate = QStringLiteral("5678 FGH");
    positions.sendMessages.resize(1);
    positions.receivedMessages.resize(3);
    WS::GetFenceAlertResponse fence;
    fence.GetFenceAlertResult = WS::TOperationResult{};
    fence.FenceAlert = WS::TFenceAlert{};
    fence.FenceAlert->Name_ = QStringLiteral("Polígono Sur");
    WS::InsertDestinationResponse inserted;
    inserted.InsertDestinationResult = WS::ResultError{};
    inserted.IdDestination = 321;
    service->replies = {answer(positions), answer(fence), answer(inserted)};

    TGPSWS ws;
    WS::ArrayOfPlateTramaGPS reads;
    WS::ArrayOfMsgGarmin sent, received;
    // 12 is passed through as given; the three output lists take the answer's sizes: 2, 1 and 3.
    EXPECT_TRUE(ws.SearchLastPosition({QStringLiteral("5678 FGH")}, 12, reads, sent, received));
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].Plate, QStringLiteral("5678 FGH"));
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(received.size(), 3u);

    WS::TFenceAlert alert;
    EXPECT_TRUE(ws.GetFenceAlert(QStringLiteral("a1"), alert));
    EXPECT_EQ(alert.Name_, QStringLiteral("Polígono Sur"));

    int newId = 0;
    EXPECT_TRUE(ws.InsertDestination(WS::Destination{}, newId));
    EXPECT_EQ(newId, 321);
}

TEST_F(GpswsTest, InputsStayTheCallersAfterAFailure) {
    service->replies = {unreachable(QStringLiteral("dropped"))};
    dialogs.answers = {no()};
    WS::ArrayOfDestination places(2);
    places[0].Description = QStringLiteral("Almacén");
    places[1].Description = QStringLiteral("Taller");
    // Kept to prove that the caller's input comes back unchanged and was sent as given.
    const WS::ArrayOfDestination before = places;
    TGPSWS ws;
    EXPECT_FALSE(ws.UpdateDestination(places));
    EXPECT_EQ(places, before);
    EXPECT_EQ(requestOf<WS::UpdateDestination>(service->posts[0]).UpdateDestination_, before);
}

// No replies are scripted, so both calls get accepted answers.
TEST_F(GpswsTest, AdditionsSendNoOldObject) {
    TGPSWS ws;
    WS::User user;
    user.Name_ = QStringLiteral("luis");
    WS::Group group;
    group.Name_ = QStringLiteral("Tráfico");
    EXPECT_TRUE(ws.AddUser(user));
    EXPECT_TRUE(ws.AddGroup(group));
    ASSERT_EQ(service->posts.size(), 2u);
    // AddUser and AddGroup post UpdateUser and UpdateGroup without the old object's element.
    EXPECT_EQ(service->posts[0].body.find("OldUser"), std::string::npos);
    EXPECT_EQ(service->posts[1].body.find("OldGroup"), std::string::npos);
    const auto u = requestOf<WS::UpdateUser>(service->posts[0]);
    ASSERT_TRUE(u.UpdatedUser);
    EXPECT_EQ(u.UpdatedUser->Name_, QStringLiteral("luis"));
    // The user starts from UserCreate: its group is present though the caller's lacks one.
    EXPECT_TRUE(u.UpdatedUser->Group_.has_value());
    // The group is sent exactly as the caller gave it.
    EXPECT_EQ(requestOf<WS::UpdateGroup>(service->posts[1]).UpdatedGroup, group);
}

// Whatever goes wrong on the way, the retry box reads Spanish: the service's
// framework's own texts (an HTML error page, a body of another operation, a
// value of the wrong type, text that is not XML, an HTTP error, no transport
// at all) are said in the user's words.
TEST_F(GpswsTest, ClientFailuresReadInSpanish) {
    // An HTTP answer with the given status and raw body; no envelope is built.
    const auto reply = [](int status, std::string body) -> Reply {
        return [status, body](const Post&) {
            return WS::SoapHttpResult{true, status, QByteArray::fromStdString(body), {}, {}};
        };
    };
    // The SOAP envelope's start and end, wrapped around a body to test what goes inside.
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
    const std::string end = "</soap:Body></soap:Envelope>";
    struct Case {
        const char* what;
        Reply reply; // none: no transport can be made
        QString text;
    };
    // ListPlates expects ListPlatesResponse, so another operation's element, an empty body, or a
    // non-number in ErrorsCount each get their own text.
    const Case cases[] = {
        {"an HTML page",
         reply(200, "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head>"
                    "<body><h1>Bad Gateway</h1></body></html>"),
         QStringLiteral("La respuesta del servidor no es un mensaje SOAP.")},
        {"another operation's answer", reply(200, envelope + "<SearchGroupsResponse/>" + end),
         QStringLiteral("La respuesta del servidor no es la esperada: se esperaba el elemento "
                        "ListPlatesResponse y ha llegado SearchGroupsResponse.")},
        {"an empty body", reply(200, envelope + end),
         QStringLiteral("La respuesta del servidor no contiene el elemento ListPlatesResponse.")},
        {"a value of the wrong type",
         reply(200, envelope + "<ListPlatesResponse xmlns=\"" + WS::model().targetNamespace +
                        "\"><ListPlatesResult><ErrorsCount>muchos</ErrorsCount>"
                        "</ListPlatesResult></ListPlatesResponse>" +
                        end),
         QStringLiteral("La respuesta del servidor tiene un valor no válido en el elemento "
                        "ErrorsCount: \"muchos\".")},
        {"text that is not XML", reply(200, "<a><b></a>"),
         QStringLiteral("La respuesta del servidor no es un XML válido: una etiqueta de cierre "
                        "no corresponde a la abierta o falta (posición 8).")},
        {"an HTTP error", reply(404, "<html><body>Not found</body></html>"),
         QStringLiteral("El servidor ha respondido con el error HTTP 404.")},
        {"no transport", nullptr,
         QStringLiteral("No hay ningún transporte HTTP para el servicio web.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service->replies.clear();
        // A case without a reply installs a factory that returns no transport.
        if (c.reply) {
            service->replies.push_back(c.reply);
            // The factory is set again for each case, since the no-transport case replaces it.
            SetServiceTransportFactory(
                [s = service] { return std::make_unique<FakeTransport>(s); });
        } else {
            SetServiceTransportFactory([] { return std::unique_ptr<WS::ISoapTransport>(); });
        }
        dialogs.calls.clear();
        dialogs.answers = {no()};
        WS::ArrayOfPlateInfo plates;
        // A fresh wrapper for each case; the retry box is answered No, so there is exactly one
        // attempt.
        EXPECT_FALSE(TGPSWS().ListPlates(plates));
        ASSERT_EQ(dialogs.calls.size(), 1u);
        // Every text is prefixed with "Error de cliente: " and ends with the retry question.
        EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("Error de cliente: ") + c.text + kQuestion);
    }
}

} // namespace
