// The stand-in is as strict as a real service with what it is sent, and fails
// on purpose in each fault mode the way a client will meet it.

#include "tests/standin/StandinFixture.h"
#include "tests/support/PollUntil.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

using namespace standintest;
using namespace std::chrono_literals;

namespace {

// Builds the bare ListPlates element in the tempuri namespace with the ticket inside Ticket_;
// callers wrap it with envelope() to get a full request. The ticket is pasted in as text with no
// escaping, so it must not hold XML special characters.
std::string listPlates(const QString& ticket) {
    return "<ListPlates xmlns=\"http://tempuri.org/\"><Ticket_>" + ticket.toStdString() +
           "</Ticket_></ListPlates>";
}

} // namespace

// Each case differs from an accepted request in exactly one respect. The server must answer HTTP
// 500 with a SOAP fault whose faultstring contains the case's fragment, and the client's reader
// must classify it as a Fault rather than as an XML or protocol error.
TEST_F(StandinTest, RefusesWhatARealServiceRefuses) {
    const QString ticket = login();
    const std::string good = listPlates(ticket);
    // The unaltered request is checked first, so each failure below can only come from its single
    // change and not from a bad ticket or envelope.
    ASSERT_EQ(post(envelope(good), action("ListPlates")).status, 200);

    struct Case {
        const char* what;
        std::string body;
        std::string soapAction;
        const char* faultText; // part of the faultstring
    } cases[] = {
        {"wrong namespace",
         envelope(
             "<ListPlates xmlns=\"http://tempuri.org/otro/\"><Ticket_>x</Ticket_></ListPlates>"),
         action("ListPlates"), "espacio de nombres"},
        {"SOAPAction of another operation", envelope(good), action("SearchGroups"), "SOAPAction"},
        {"no SOAPAction", envelope(good), "", "SOAPAction"},
        {"SOAPAction without the namespace", envelope(good), "\"ListPlates\"", "SOAPAction"},
        {"malformed XML", envelope(good).substr(0, 120), action("ListPlates"), "mal formada"},
        {"not an envelope", good, action("ListPlates"), "sobre SOAP"},
        {"SOAP 1.2 envelope",
         "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body>" + good +
             "</e:Body></e:Envelope>",
         action("ListPlates"), "sobre SOAP"},
        {"two body elements", envelope(good + good), action("ListPlates"), "exactamente un"},
        {"unknown operation", envelope("<ListCars xmlns=\"http://tempuri.org/\"/>"),
         action("ListCars"), "Operación desconocida"},
        {"unknown element",
         envelope(
             "<ListPlates "
             "xmlns=\"http://tempuri.org/\"><Ticket_>x</Ticket_><Extra>1</Extra></ListPlates>"),
         action("ListPlates"), "elemento desconocido"},
        {"field name of the other variant's case",
         envelope("<UnRegisterPlate "
                  "xmlns=\"http://tempuri.org/\"><Ticket_>x</Ticket_><Plate>1</Plate></"
                  "UnRegisterPlate>"),
         action("UnRegisterPlate"), "elemento desconocido"},
        {"elements out of order",
         envelope("<SetConfig "
                  "xmlns=\"http://tempuri.org/\"><Ticket_>x</Ticket_><skey>k</skey><svalue>v</"
                  "svalue></SetConfig>"),
         action("SetConfig"), "fuera de orden"},
        {"always-written number missing",
         envelope("<SearchLastPosition "
                  "xmlns=\"http://tempuri.org/\"><Ticket_>x</Ticket_></SearchLastPosition>"),
         action("SearchLastPosition"), "falta el elemento"},
        {"unknown enumeration value",
         envelope("<SearchUsers "
                  "xmlns=\"http://tempuri.org/\"><Ticket_>x</Ticket_><typeUserSearch_>TUGPS_SOME"
                  "</typeUserSearch_></SearchUsers>"),
         action("SearchUsers"), "valor no válido"},
        {"nested element misspelt",
         envelope("<AddRegister "
                  "xmlns=\"http://tempuri.org/\"><Ticket_>x</Ticket_><Plate_><Plate>1</"
                  "Plate><Imei>2</Imei>"
                  "<Enabled>true</Enabled></Plate_></AddRegister>"),
         action("AddRegister"), "Plate_/Imei"},
        {"unqualified child",
         envelope(
             "<t:ListPlates xmlns:t=\"http://tempuri.org/\"><Ticket_>x</Ticket_></t:ListPlates>"),
         action("ListPlates"), "espacio de nombres"},
    };
    // Cases pair a body with a SOAPAction value separately, so a good body can go out with a
    // wrong, empty or namespace-less header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RawAnswer a = post(c.body, c.soapAction);
        EXPECT_EQ(a.status, 500);
        // The answer is read as a ListPlatesResponse whatever operation the case names; only the
        // failure and the filled error matter here.
        ws::ListPlatesResponse response;
        ws::SoapError error;
        EXPECT_FALSE(ws::readResponseEnvelope(a.body, response, &error));
        EXPECT_EQ(error.kind, ws::SoapError::Kind::Fault) << a.body;
        // The fragment is matched as a substring of the fault message, so the cases need not
        // repeat the whole faultstring.
        EXPECT_TRUE(error.message.contains(c.faultText)) << error.message.toStdString();
    }
}

// A plain GET on the service path, as a connection test makes, answers 200, while any other path
// answers 404.
TEST_F(StandinTest, ConnectionTestAndPagesOutsideTheService) {
    httplib::Client client("127.0.0.1", server().port());
    const auto get = client.Get(standin::kServicePath);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    const auto missing = client.Get("/otra/ruta");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

// The plain answer is fetched first, so the decompressed answer below can be compared byte for
// byte with it.
TEST_F(StandinTest, AnswersGoGzippedAtTheFastestLevelToClientsThatAcceptIt) {
    const std::string body = envelope(listPlates(login()));
    const std::string plain = post(body, action("ListPlates")).body;
    ASSERT_NE(plain.find("ListPlatesResult"), std::string::npos);

    httplib::Client client("127.0.0.1", server().port());
    // With decompression off, httplib hands back the raw gzip bytes and leaves the
    // Content-Encoding header in place for inspection.
    client.set_decompress(false);
    const auto ask = [&](const char* accepted) {
        const httplib::Headers headers{{"SOAPAction", action("ListPlates")},
                                       {"Accept-Encoding", accepted}};
        return client.Post(standin::kServicePath, headers, body, "text/xml; charset=utf-8");
    };
    // The second list names gzip in capitals and prefers it by q-value (0.8 against 0.5), so gzip
    // must be chosen regardless of token case or list order.
    for (const char* accepted : {"gzip, deflate", "deflate;q=0.5, GZIP;q=0.8"}) {
        const auto r = ask(accepted);
        ASSERT_TRUE(r) << accepted;
        EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip") << accepted;
        // Checking for more than ten bytes guarantees that byte 8 of the gzip header exists before
        // it is read.
        ASSERT_GT(r->body.size(), 10u);
        // The gzip header's extra flags say 4 for the fastest level only.
        EXPECT_EQ(static_cast<unsigned char>(r->body[8]), 4) << accepted;
        // Compression must not change the declared content type.
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    }
    // Decompressed by a client that asks for it, the same answer.
    httplib::Client reading("127.0.0.1", server().port());
    // This client keeps httplib's default decompression, so its body is the inflated answer.
    const auto r = reading.Post(standin::kServicePath,
                                {{"SOAPAction", action("ListPlates")}, {"Accept-Encoding", "gzip"}},
                                body, "text/xml; charset=utf-8");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, plain);
    // Without gzip accepted, the body goes as it stands.
    const auto raw = ask("identity");
    ASSERT_TRUE(raw);
    // With only identity accepted, no Content-Encoding header may appear at all.
    EXPECT_FALSE(raw->has_header("Content-Encoding"));
    EXPECT_EQ(raw->body, plain);
}

// Each fault text is parsed and installed on ListPlates only. One call then goes through
// HttpTransport, and the case's outcome says whether that call must throw, and with which error
// kind, or return a response.
TEST_F(StandinTest, FaultModesReachTheClientAsTheyWould) {
    const QString ticket = login();
    struct Case {
        const char* text;
        // Transport, Fault and Xml are expected as exceptions. ErrorRecord and NoRecord are
        // expected as returned responses.
        enum Outcome { Transport, Fault, Xml, ErrorRecord, NoRecord } outcome;
    } cases[] = {
        {"http500", Case::Fault},     {"error:18:Módem apagado", Case::ErrorRecord},
        {"drop", Case::Transport},    {"truncate", Case::Transport},
        {"malformed", Case::Xml},     {"html", Case::Xml},
        {"noresult", Case::NoRecord},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto fault = standin::parseFault(c.text);
        ASSERT_TRUE(fault);
        server().setFault("ListPlates", *fault);
        // A new transport per case keeps a dropped or truncated connection from one case out of
        // the next; its argument is the wait limit, as the stall test's 1 and 10 show.
        HttpTransport t(5);
        ws::ListPlates req;
        req.Ticket_ = ticket;
        try {
            const auto r = port(t).call(req);
            // Getting here means nothing was thrown, which only the two record outcomes allow.
            ASSERT_TRUE(c.outcome == Case::ErrorRecord || c.outcome == Case::NoRecord);
            if (c.outcome == Case::ErrorRecord) {
                ASSERT_TRUE(r.ListPlatesResult);
                EXPECT_EQ(r.ListPlatesResult->ErrorsCount, 1);
                // The text "error:18:Módem apagado" is expected to give code 18 as
                // ErrModemDisabled and to carry its message unchanged.
                EXPECT_EQ(r.ListPlatesResult->ErrorCodeInfo_->TypeError,
                          ws::ErrorCode::ErrModemDisabled);
                EXPECT_EQ(r.ListPlatesResult->ErrorCodeInfo_->MessageError, "Módem apagado");
            } else {
                // With noresult, the result record is left out while the plate list is still
                // filled.
                EXPECT_FALSE(r.ListPlatesResult);
                EXPECT_FALSE(r.ListPlates_.empty());
            }
        } catch (const ws::SoapException& e) {
            switch (c.outcome) {
            case Case::Transport:
                EXPECT_EQ(e.error().kind, ws::SoapError::Kind::Transport);
                break;
            case Case::Fault:
                EXPECT_EQ(e.error().kind, ws::SoapError::Kind::Fault);
                break;
            case Case::Xml:
                // A malformed or HTML body may be reported as either Xml or Protocol, so both
                // kinds are accepted.
                EXPECT_TRUE(e.error().kind == ws::SoapError::Kind::Xml ||
                            e.error().kind == ws::SoapError::Kind::Protocol);
                break;
            default:
                ADD_FAILURE() << "unexpected failure " << e.what();
            }
        }
        // Other operations are not touched by the fault.
        ws::SearchGroups sg;
        sg.Ticket_ = ticket;
        // Reusing the same transport after the fault also shows that it still works after a
        // dropped or cut connection.
        EXPECT_EQ(port(t).call(sg).SearchGroupsResult->ErrorsCount, 0);
    }
    // The log tells which fault each request met; a dropped one has no status.
    const auto logged = server().requests("ListPlates");
    ASSERT_EQ(logged.size(), std::size(cases));
    EXPECT_EQ(logged[2].fault, "drop");
    EXPECT_EQ(logged[2].status, 0);
}

// The login runs before the fault is set, so it does not use up any of the fault's count.
TEST_F(StandinTest, OperationResultFaultsAndCounts) {
    const QString ticket = login();
    // A fault with a count applies that many times; "*" covers every operation.
    standin::Fault f = *standin::parseFault("error:31:Caducada");
    // With count 2 under "*", calls 0 and 1 each carry one error record (code 31, "Caducada") and
    // call 2 comes back clean.
    f.count = 2;
    server().setFault("*", f);
    HttpTransport t;
    ws::SearchFenceAlertSchedules req;
    // This operation's ticket field is named Ticket, not Ticket_.
    req.Ticket = ticket;
    for (int i = 0; i < 3; ++i) {
        const auto r = port(t).call(req);
        ASSERT_TRUE(r.SearchFenceAlertSchedulesResult);
        if (i < 2) {
            ASSERT_EQ(r.SearchFenceAlertSchedulesResult->Errors.size(), 1u);
            EXPECT_EQ(r.SearchFenceAlertSchedulesResult->Errors[0].Code, 31);
            EXPECT_EQ(r.SearchFenceAlertSchedulesResult->Errors[0].UserMessage, "Caducada");
        } else {
            EXPECT_TRUE(r.SearchFenceAlertSchedulesResult->Errors.empty());
        }
    }
}

TEST_F(StandinTest, StallDelaysTheAnswerOrOutlastsTheClient) {
    const QString ticket = login();
    ws::ListPlates req;
    req.Ticket_ = ticket;
    // stall:1 delays the answer by about a second. The 950 ms lower bound leaves room for clock
    // rounding.
    server().setFault("ListPlates", *standin::parseFault("stall:1"));
    const auto start = std::chrono::steady_clock::now();
    HttpTransport patient(10);
    EXPECT_FALSE(port(patient).call(req).ListPlates_.empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));

    server().setFault("ListPlates", *standin::parseFault("stall:3"));
    // A one-second client against a three-second stall must fail at the transport level rather
    // than wait.
    HttpTransport hasty(1);
    try {
        port(hasty).call(req);
        ADD_FAILURE() << "the stalled call returned";
    } catch (const ws::SoapException& e) {
        EXPECT_EQ(e.error().kind, ws::SoapError::Kind::Transport);
    }
    // Stopping the server ends a stall at once.
    const auto stopStart = std::chrono::steady_clock::now();
    // The stall from the hasty call may still be running here; stop() must end it well within its
    // three seconds.
    server().stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(3));
}

TEST_F(StandinTest, RequestLogKeepsOperationHeadersAndBody) {
    const QString ticket = login();
    // Clearing makes the two requests below entries 0 and 1.
    server().clearRequests();
    const std::string body = envelope(listPlates(ticket));
    ASSERT_EQ(post(body, action("ListPlates")).status, 200);
    // A ListPlates body sent under the SearchGroups action is refused with 500, as in the refusal
    // cases, and is still logged.
    post(envelope(listPlates(ticket)), action("SearchGroups"));
    // With no operation named, requests() returns the entries for every operation.
    const auto all = server().requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].operation, "ListPlates");
    EXPECT_EQ(all[0].method, "POST");
    EXPECT_EQ(all[0].body, body);
    EXPECT_EQ(all[0].status, 200);
    // Headers are stored as name and value pairs, so the SOAPAction header is searched for by
    // name.
    const auto header = std::find_if(all[0].headers.begin(), all[0].headers.end(),
                                     [](const auto& h) { return h.first == "SOAPAction"; });
    ASSERT_NE(header, all[0].headers.end());
    EXPECT_EQ(header->second, action("ListPlates"));
    EXPECT_EQ(all[1].status, 500);
    // Sequence numbers grow in arrival order.
    EXPECT_LT(all[0].sequence, all[1].sequence);
}

namespace {

// The resident memory of this process, in bytes.
std::size_t residentBytes() {
    // In /proc/self/statm the first field is the total program size in pages and the second is the
    // resident pages; the result multiplies the second by the page size.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

// Sends raw HTTP to 127.0.0.1:port and returns what arrives within the time,
// leaving the connection open meanwhile (as a client waiting for its answer).
std::string rawExchange(int port, const std::string& request, std::chrono::milliseconds wait) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, request.data(), request.size(), 0) == ssize_t(request.size())) {
        // The 100 ms receive timeout makes each recv return regularly, so the deadline is checked
        // even if nothing arrives. A timed-out recv returns a negative count and the loop simply
        // tries again.
        timeval tv{0, 100000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const auto end = std::chrono::steady_clock::now() + wait;
        char buffer[4096];
        // Reading stops once the blank line ending the response headers has arrived, when the peer
        // closes, or at the deadline; any body after the headers may be partly missing.
        while (std::chrono::steady_clock::now() < end &&
               answer.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n == 0)
                break;
            if (n > 0)
                answer.append(buffer, std::size_t(n));
        }
    }
    close(fd);
    return answer;
}

// An IPv4 address of this machine off the loopback, or empty.
std::string outsideAddress() {
    // The first IPv4 address the isLoopbackAddress check rejects is returned. Entries without an
    // address or of another family are skipped.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                  sizeof text);
        if (!standin::isLoopbackAddress(text))
            found = text;
    }
    // The list from getifaddrs is freed on every path after the walk, since found holds its own
    // copy of the text.
    freeifaddrs(list);
    return found;
}

} // namespace

// The log holds no more than its byte budget, the newest entries first to
// stay; passwords never reach it; clearing gives the memory back.
TEST(StandinRequestLog, IsBoundedMaskedAndFreedOnClear) {
    standin::ServerOptions options;
    // The budget is 8 MiB and each body is 3 MiB plus a digit, so only the newest two of the six
    // can be held.
    options.logBytes = std::size_t(8) << 20;
    standin::Server server(options);
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    // Named as an operation that takes window designs, so that it is read.
    const httplib::Headers designs{{"SOAPAction", "\"http://tempuri.org/SetConfig\""}};
    const std::string big(std::size_t(3) << 20, 'x');
    // The bodies are not SOAP envelopes, so their answers fail, but each one is still logged.
    for (int i = 0; i < 6; ++i)
        client.Post(standin::kServicePath, designs, big + std::to_string(i), "text/xml");
    auto all = server.requests();
    std::size_t held = 0;
    for (const auto& e : all)
        held += e.body.size();
    EXPECT_LE(held, options.logBytes);
    ASSERT_FALSE(all.empty());
    // The newest entry is the sixth post (suffix "5", sequence 6). A first sequence above 1 shows
    // the oldest entries were evicted.
    EXPECT_EQ(all.back().body, big + "5");
    EXPECT_EQ(all.back().sequence, 6u);
    EXPECT_GT(all.front().sequence, 1u);

    // One body larger than the whole budget is kept cut.
    client.Post(standin::kServicePath, designs, std::string(options.logBytes + 100, 'y'),
                "text/xml");
    all = server.requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].body.size(), options.logBytes);

    // The login carries a password with an escaped character, a prefixed Password with an
    // attribute, and an empty Password. The first two must lose their text, while the empty one
    // and the Name and Database elements stay as they were.
    const std::string auth =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<UserAuth xmlns=\"http://tempuri.org/\"><U><Name>admin</Name><Password>se&amp;creta</"
        "Password><t:Password a=\"1\">otra</t:Password><Password/><Database>demo</Database></U>"
        "</UserAuth></soap:Body></soap:Envelope>";
    client.Post(standin::kServicePath, {{"SOAPAction", "\"http://tempuri.org/UserAuth\""}}, auth,
                "text/xml");
    const std::string logged = server.requests().back().body;
    EXPECT_EQ(logged.find("creta"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("otra"), std::string::npos) << logged;
    EXPECT_NE(logged.find(std::string("<Password>") + standin::kMaskedPassword + "</Password>"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("<Name>admin</Name>"), std::string::npos);
    EXPECT_NE(logged.find("<Password/><Database>demo</Database>"), std::string::npos);

    // A login whose long password is masked is held at its masked size: the
    // log's budget bounds what the process really keeps for it.
    standin::ServerOptions tight;
    tight.logBytes = std::size_t(1) << 20;
    standin::Server logins(tight);
    ASSERT_TRUE(logins.start());
    httplib::Client toLogins("127.0.0.1", logins.port());
    const std::string longAuth =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<UserAuth xmlns=\"http://tempuri.org/\"><U><Name>admin</Name><Password>" +
        std::string(std::size_t(60) << 10, 'p') +
        "</Password></U></UserAuth></soap:Body></soap:Envelope>";
    const auto sendLogin = [&] {
        const auto r = toLogins.Post(standin::kServicePath,
                                     {{"SOAPAction", "\"http://tempuri.org/UserAuth\""}}, longAuth,
                                     "text/xml");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    };
    // One login before the baseline pays the connection's first-time allocations, so they are not
    // counted as growth.
    sendLogin();
    const auto inUse = [] {
        // uordblks counts heap bytes in use and hblkhd counts bytes in mmapped blocks; together
        // they give what malloc has handed out.
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const std::size_t inUseBefore = inUse();
    for (int i = 0; i < 40; ++i)
        sendLogin();
    ASSERT_EQ(logins.requests().size(), 41u);
    // std::min keeps the unsigned subtraction from wrapping if usage has shrunk since the
    // baseline.
    EXPECT_LT(inUse() - std::min(inUseBefore, inUse()), tight.logBytes);

    standin::ServerOptions roomy;
    // Twenty 3 MiB bodies (60 MiB) fit in the 256 MiB budget, so every one is kept.
    roomy.logBytes = std::size_t(256) << 20;
    standin::Server large(roomy);
    ASSERT_TRUE(large.start());
    httplib::Client toLarge("127.0.0.1", large.port());
    for (int i = 0; i < 20; ++i)
        toLarge.Post(standin::kServicePath, designs, big, "text/xml");
    ASSERT_EQ(large.requests().size(), 20u);
    const std::size_t before = residentBytes();
    large.clearRequests();
    EXPECT_TRUE(large.requests().empty());
    // Resident memory must drop by more than 30 MiB, so cleared entries go back to the system and
    // not just to malloc's free lists; std::min guards against wrapping.
    EXPECT_GT(before - std::min(before, residentBytes()), std::size_t(30) << 20);
}

// Anyone may send a login: one larger than a login takes is refused before
// its body is read, while requests that carry designs keep their room.
TEST_F(StandinTest, ALoginLargerThanALoginTakesIsRefusedUnread) {
    // A 1 MiB password makes this login larger than a login is allowed to be.
    const std::string bigLogin =
        envelope("<UserAuth xmlns=\"http://tempuri.org/\"><U><Name>admin</Name><Password>" +
                 std::string(std::size_t(1) << 20, 'p') + "</Password></U></UserAuth>");
    // It is refused with 413 before it is read, so nothing about it reaches the log. A
    // normal-sized login right after still succeeds.
    EXPECT_EQ(post(bigLogin, action("UserAuth")).status, 413);
    EXPECT_TRUE(server().requests("UserAuth").empty());
    EXPECT_EQ(post(envelope("<UserAuth xmlns=\"http://tempuri.org/\"><U><Name>admin</Name>"
                            "<Password>admin</Password><Database>demo</Database></U></UserAuth>"),
                   action("UserAuth"))
                  .status,
              200);

    HttpTransport t;
    ws::SetConfig sc;
    sc.Ticket_ = login();
    sc.skey = "FRF_TASK";
    // A 6 MiB value sent to SetConfig must still pass, so the tight limit is per operation.
    sc.svalue = QString(std::size_t(6) << 20, QLatin1Char('d'));
    EXPECT_EQ(port(t).call(sc).SetConfigResult->ErrorsCount, 0);
}

// The body of a refused login is read to its end and dropped, not taken for
// the next request: had it been left unread, its first "line" (the whole
// body, with no line break) would have been read into memory and answered as
// a bad request. The request after it on the same connection is answered.
TEST_F(StandinTest, ARefusedLoginsBodyIsDroppedAndTheConnectionStaysInStep) {
    // A raw socket is used so the test controls exactly which bytes go out on one connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The timeouts make a stuck exchange fail the test within a minute instead of blocking it.
    timeval limit{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(server().port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const auto sendAll = [fd](const std::string& text) {
        for (std::size_t at = 0; at < text.size();) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE.
            const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += std::size_t(n);
        }
    };
    // Reads until the text has come (or the connection ended).
    std::string answers;
    const auto readUntil = [fd, &answers](const char* text) {
        char buffer[4096];
        while (answers.find(text) == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            answers.append(buffer, std::size_t(n));
        }
    };
    const std::string body(std::size_t(4) << 20, 'p');
    // The 4 MiB body is sent from its own thread, while this one reads the early 413, so neither
    // side blocks on a full socket buffer.
    std::thread sender(sendAll, std::string("POST ") + standin::kServicePath +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                    "text/xml\r\nSOAPAction: " +
                                    action("UserAuth") + "\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body);
    // "su operación.\n" is the end of the 413 message text, the same one checked in full in the
    // bodies test.
    readUntil("su operación.\n");
    sender.join();
    // rfind(…, 0) == 0 checks that the answers begin with the 413 status line.
    EXPECT_EQ(answers.rfind("HTTP/1.1 413", 0), 0u) << answers.substr(0, 200);
    sendAll(std::string("GET ") + standin::kServicePath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // "WebServiceGPS" is waited for as text expected in the answer to the GET on the service path.
    readUntil("WebServiceGPS");
    ::close(fd);
    // The search starts at offset 1 to find the status line of the second answer, past the first.
    const std::size_t second = answers.find("HTTP/1.1 ", 1);
    ASSERT_NE(second, std::string::npos) << answers.substr(0, 400);
    EXPECT_EQ(answers.compare(second, 12, "HTTP/1.1 200"), 0) << answers.substr(second, 200);
    EXPECT_TRUE(server().requests("UserAuth").empty());
}

// A body with any ticket is bounded by what its operation can need before it
// is read (a made-up ticket is found only inside it), and the bodies read at
// once, all together, by the server's bound.
TEST(StandinBodies, EachOperationTakesWhatItNeedsAndBodiesTogetherAreBounded) {
    standin::ServerOptions options;
    // The bound on bodies read at the same time is 8 MiB, so one 6 MiB design fits but two do not.
    options.bodiesInFlightBytes = std::size_t(8) << 20;
    standin::Server server(options);
    ASSERT_TRUE(server.start());
    // The ticket is made up, so its operation is known only from the header and the body's size
    // must be judged before the body is read.
    const auto request = [](const std::string& op, const std::string& inner) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
               "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><" +
               op + " xmlns=\"http://tempuri.org/\"><Ticket_>0123456789ABCDEF0123456789ABCDEF" +
               "</Ticket_>" + inner + "</" + op + "></soap:Body></soap:Envelope>";
    };
    const auto post = [&](const std::string& op, const std::string& body) {
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(60, 0);
        const auto r =
            client.Post(standin::kServicePath, {{"SOAPAction", "\"" + ws::soapAction(op) + "\""}},
                        body, "text/xml; charset=utf-8");
        // A transport failure becomes status 0 with an empty body, so the checks below fail
        // cleanly instead of dereferencing a null result.
        return r ? std::pair(r->status, r->body) : std::pair(0, std::string());
    };
    // A report's text is 64 Ki characters at most: 5 MiB is refused unread.
    const auto large =
        post("ExecuteSQL", request("ExecuteSQL", "<SQL>" + std::string(5 << 20, 's') + "</SQL>"));
    EXPECT_EQ(large.first, 413);
    EXPECT_EQ(large.second, "La petición es mayor de lo que admite su operación.\n");
    EXPECT_TRUE(server.requests("ExecuteSQL").empty());
    // A problem report to the support service carries a log file, not 20 MiB.
    httplib::Client support("127.0.0.1", server.port());
    // The support path refuses a 20 MiB body with 413.
    const auto report = support.Post(standin::kSupportPath, std::string(20 << 20, 'r'), "text/xml");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 413);

    // A window design of 6 MiB is in its operation's room; a second one while
    // the first is still being read passes the server's bound.
    const std::string design = request("SetConfig", "<svalue>" + std::string(6 << 20, 'd') +
                                                        "</svalue><skey>FRF_TASK</skey>");
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string head =
        std::string("POST ") + standin::kServicePath +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
        "SOAPAction: \"" +
        ws::soapAction("SetConfig") +
        "\"\r\nConnection: close\r\nContent-Length: " + std::to_string(design.size()) + "\r\n\r\n";
    const auto sendAll = [fd](std::string_view text) {
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += std::size_t(n);
        }
    };
    // Only the head and the first 1000 bytes go out, leaving the request open while its body is
    // still being read.
    sendAll(head);
    sendAll(std::string_view(design).substr(0, 1000));
    ASSERT_TRUE(
        qevtest::pollUntil([&] { return server.bodyBytesInFlight() == design.size(); }, 60000));
    // A second design would bring the total to about 12 MiB, over the 8 MiB bound, so it is
    // answered 503.
    const auto refused = post("SetConfig", design);
    EXPECT_EQ(refused.first, 503);
    EXPECT_EQ(refused.second, "El servidor está recibiendo demasiadas peticiones grandes a la "
                              "vez. Inténtelo de nuevo en unos segundos.\n");
    // Connection: close makes the server close after answering, which ends the recv loop below.
    sendAll(std::string_view(design).substr(1000));
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, std::size_t(n));
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    // The made-up ticket is answered with 200 and a session error in the body, which shows the
    // body was read and processed.
    EXPECT_NE(answer.find("Sesión no válida"), std::string::npos);
    // The reservation is released once the first request ends; after that, the same design is
    // admitted again.
    ASSERT_TRUE(qevtest::pollUntil([&] { return server.bodyBytesInFlight() == 0; }, 60000));
    EXPECT_EQ(post("SetConfig", design).first, 200);
}

// More keep-alive clients than the server has threads, each asking again as
// soon as it is answered: every one is answered early on, not after the first
// ones have been served hundreds of times on the connections they hold.
TEST(StandinFairness, MoreKeepAliveClientsThanThreadsAreAllServed) {
    standin::ServerOptions options;
    // Twelve keep-alive clients share two threads, so a connection that holds a thread must give
    // it up for the others to be served.
    options.threads = 2;
    standin::Server server(options);
    ASSERT_TRUE(server.start());
    constexpr int kClients = 12;
    std::atomic<int> answered{0};
    std::atomic<int> waiting{kClients};
    // Each client thread writes only its own slot. The slots are read only after every thread has
    // been joined.
    std::vector<int> firstAnswerAt(kClients, -1);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", server.port());
            client.set_keep_alive(true);
            client.set_read_timeout(60, 0);
            // Until every client has its first answer (or plainly never will).
            while (waiting.load() > 0 && answered.load() < 20000) {
                const auto r = client.Get(standin::kServicePath);
                if (!r || r->status != 200)
                    continue;
                // The atomic increment gives each answer a global position, which is then recorded
                // as the client's first answer.
                const int at = ++answered;
                if (firstAnswerAt[i] < 0) {
                    firstAnswerAt[i] = at;
                    --waiting;
                }
            }
        });
    for (auto& c : clients)
        c.join();
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(firstAnswerAt[i], 0);
        // A turn is a few requests on each connection.
        EXPECT_LT(firstAnswerAt[i], kClients * 20);
    }
}

TEST_F(StandinTest, ControlAnswersABodilessPostAtOnce) {
    // A drop fault on ListPlates shows whether the clear request below takes effect.
    server().setFault("ListPlates", *standin::parseFault("drop"));
    const auto start = std::chrono::steady_clock::now();
    const std::string answer =
        rawExchange(server().port(), "POST /_standin/faults/clear HTTP/1.1\r\nHost: x\r\n\r\n", 3s);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // It did what it was asked.
    EXPECT_EQ(post(envelope(listPlates(login())), action("ListPlates")).status, 200);
    // The service path asks for the length instead of waiting.
    const std::string service = rawExchange(
        server().port(),
        std::string("POST ") + standin::kServicePath + " HTTP/1.1\r\nHost: x\r\n\r\n", 3s);
    // The same bodiless POST on the service path is answered at once with 411, asking for a
    // length.
    EXPECT_EQ(service.rfind("HTTP/1.1 411", 0), 0u) << service;
}

TEST(StandinControl, RefusesPeersBeyondTheLoopback) {
    struct Case {
        const char* address;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},        {"127.1.2.3", true}, {"::1", true},
        {"::ffff:127.0.0.1", true}, {"10.0.0.1", false}, {"::ffff:10.0.0.1", false},
        {"fe80::1", false},         {"", false},         {"localhost", false}};
    for (const Case& c : cases)
        EXPECT_EQ(standin::isLoopbackAddress(c.address), c.loopback) << c.address;

    const std::string outside = outsideAddress();
    if (outside.empty())
        GTEST_SKIP() << "no address beyond the loopback to connect from";
    standin::ServerOptions options;
    // Binding to every interface lets the outside address reach the server.
    options.host = "0.0.0.0";
    standin::Server server(options);
    ASSERT_TRUE(server.start());
    httplib::Client far(outside, server.port());
    far.set_connection_timeout(3, 0);
    // Both control paths, faults/clear and the request log, answer 403 to a peer beyond the
    // loopback.
    const auto refused = far.Post("/_standin/faults/clear", "", "text/plain");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    const auto log = far.Get("/_standin/requests");
    ASSERT_TRUE(log);
    EXPECT_EQ(log->status, 403);
    // The service itself answers anyone.
    EXPECT_EQ(far.Get(standin::kServicePath)->status, 200);
    httplib::Client near("127.0.0.1", server.port());
    // The same control request from the loopback is accepted.
    EXPECT_EQ(near.Post("/_standin/faults/clear", "", "text/plain")->status, 200);
}

TEST(StandinFaultText, ParsesEveryModeAndRefusesOthers) {
    struct Case {
        const char* text;
        standin::FaultMode mode;
        int code;
        int seconds;
        const char* message;
    } cases[] = {
        {"http500", standin::FaultMode::HttpFault, 0, 0, ""},
        {"http500:Caído", standin::FaultMode::HttpFault, 0, 0, "Caído"},
        {"error", standin::FaultMode::ErrorRecord, 4, 0, "Error simulado del servidor"},
        {"error:27:En uso: no", standin::FaultMode::ErrorRecord, 27, 0, "En uso: no"},
        {"drop", standin::FaultMode::DropConnection, 0, 0, ""},
        {"truncate", standin::FaultMode::TruncatedBody, 0, 0, ""},
        {"malformed", standin::FaultMode::MalformedBody, 0, 0, ""},
        {"html", standin::FaultMode::HtmlPage, 0, 0, ""},
        {"stall:7", standin::FaultMode::Stall, 0, 7, ""},
        {"noresult", standin::FaultMode::NoResult, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto f = standin::parseFault(c.text);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->mode, c.mode);
        EXPECT_EQ(f->code, c.code);
        EXPECT_EQ(f->seconds, c.seconds);
        EXPECT_EQ(f->message, c.message);
    }
    // Rejected texts are empty input, unknown names, non-numeric seconds or codes, and a mode name
    // in capitals, which shows mode names are matched by case.
    for (const char* bad : {"", "none", "stall:x", "error:abc", "HTTP500"})
        EXPECT_FALSE(standin::parseFault(bad)) << bad;
}
