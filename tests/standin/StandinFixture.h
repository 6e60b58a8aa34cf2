#pragma once
// The stand-in service on a free port for one test, and a client of the
// program's model that talks to it over real HTTP.

#include "tests/standin/StartStandin.h"
#include "tests/support/TestEnv.h"

#include "standin/StandinDemo.h"
#include "standin/StandinServer.h"

#include "webservice/WebServiceGPS.h"

#include <QUrl>
#include <httplib.h>

#include <memory>
#include <string>

namespace standintest {

namespace ws = WebServiceGPS;

// An HTTP transport of the client's port over cpp-httplib, with a read time-out.
class HttpTransport : public ws::ISoapTransport {
public:
    explicit HttpTransport(int readTimeoutSeconds = 30) : timeout_(readTimeoutSeconds) {}

    // Splits the service address into host, port and path with QUrl and opens a new client for
    // each call, so no connection is kept between posts. A transport failure comes back as an
    // unsent result with httplib's error text. Any HTTP status, error statuses included, comes
    // back as sent, with the body.
    ws::SoapHttpResult post(const QString& url, const std::string& soapAction,
                            const std::string& body) override {
        const QUrl u(url);
        httplib::Client client(u.host().toStdString(), u.port());
        client.set_read_timeout(timeout_, 0);
        const auto r = client.Post(u.path().toStdString(), {{"SOAPAction", soapAction}}, body,
                                   "text/xml; charset=utf-8");
        if (!r)
            return {false, 0, {}, QString::fromStdString(httplib::to_string(r.error())), {}};
        return {true, r->status, QByteArray::fromStdString(r->body), {}, {}};
    }

private:
    // Seconds to wait for a reply; a caller expecting a long server-side run passes a larger value
    // so the reply is not cut off.
    int timeout_;
};

struct RawAnswer {
    int status = 0; // 0: no HTTP answer
    std::string body;
    std::string contentType;
};

class StandinTest : public qevtest::Test {
protected:
    void SetUp() override {
        qevtest::Test::SetUp();
        server_ = qevtest::StartStandin(&login_, demoVehicles());
        ASSERT_TRUE(server_);
    }

    void TearDown() override {
        server_.reset();
        qevtest::Test::TearDown();
    }

    // The demo vehicle count the server is created with. Subclasses may override it, and tests of
    // this fixture that count plates expect six.
    virtual int demoVehicles() const { return 6; }

    standin::Server& server() { return *server_; }
    QString url() const { return QString::fromStdString(server_->serviceUrl()); }

    ws::WebServiceGPSSoap port(HttpTransport& transport) {
        return ws::WebServiceGPSSoap(false, url(), &transport);
    }

    // Logs in and returns the ticket; fails the test when the login fails.
    QString login(const std::string& user = "admin", const std::string& password = "admin") {
        HttpTransport t;
        ws::UserAuth req;
        req.U = ws::User{};
        req.U->Name_ = QString::fromStdString(user);
        req.U->Password = QString::fromStdString(password);
        req.U->Database = QString::fromStdString(login_.database);
        const auto resp = port(t).call(req);
        EXPECT_TRUE(resp.UserAuthResult && resp.UserAuthResult->ErrorsCount == 0);
        return resp.Ticket;
    }

    RawAnswer post(const std::string& body, const std::string& soapAction) {
        httplib::Client client("127.0.0.1", server_->port());
        client.set_read_timeout(30, 0);
        httplib::Headers headers;
        if (!soapAction.empty())
            headers.emplace("SOAPAction", soapAction);
        // Unlike HttpTransport, this posts straight to the service path on the loopback address
        // and leaves the SOAPAction header out when the action is empty, so tests can send
        // requests the generated client would never write.
        const auto r = client.Post(standin::kServicePath, headers, body, "text/xml; charset=utf-8");
        if (!r)
            return {};
        return {r->status, r->body, r->get_header_value("Content-Type")};
    }

    // A request envelope written by hand, in the service's namespace.
    static std::string envelope(const std::string& inner) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
               "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
               inner + "</soap:Body></soap:Envelope>";
    }
    // The SOAPAction header value: the model's action for the operation, wrapped in double quotes.
    static std::string action(const std::string& op) { return "\"" + ws::soapAction(op) + "\""; }

    std::unique_ptr<standin::Server> server_;
    standin::DemoLogin login_;
};

} // namespace standintest
