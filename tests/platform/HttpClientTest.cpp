#include "platform/HttpClient.h"

#include "tests/platform/LocalHttpServer.h"
#include "tests/support/PollUntil.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

using namespace std::chrono_literals;
using qev::HttpClient;
using qev::HttpFailure;
using qev::HttpResponse;
using qevtest::LocalHttpServer;

namespace {

// One gzip member of text.
std::string gzipMember(const std::string& text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A text of about 3 MB, as a long answer is: much alike, never the same.
std::string longText() {
    std::string text;
    for (int i = 0; text.size() < (3u << 20); ++i)
        text += "<msgGps><Timestamp>" + std::to_string(1767225600 + i) + "</Timestamp><Speed>" +
                std::to_string(i % 120) + "</Speed></msgGps>";
    return text;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = http_.server();
        s.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Echo", req.get_header_value("X-Test"));
            res.set_content("hello " + req.get_param_value("who"), "text/plain");
        });
        s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            res.set_header("X-Content-Type", req.get_header_value("Content-Type"));
            res.set_content(req.body, "application/octet-stream");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // Answers only when the server stops: whatever ends a call to it
        // is the client's doing.
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            http_.pause(10min);
            res.set_content("late", "text/plain");
        });
        // Counted on arrival, answered once the test releases it.
        s.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            ++heldRequests_;
            http_.hold();
            res.set_content("released", "text/plain");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/hello?who=redirected");
        });
        // 16 MiB of zeros, deflated to a few kilobytes.
        s.Get("/inflating", [](const httplib::Request&, httplib::Response& res) {
            static const QByteArray deflated = qCompress(QByteArray(16 << 20, '\0')).mid(4);
            res.set_header("Content-Encoding", "deflate");
            res.set_content(deflated.toStdString(), "text/xml");
        });
        s.Get("/badencoding", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content("this is not gzip", "text/xml");
        });
        // Gzip bodies as a server sends them, by their name: gzip/long is
        // longText() in one member.
        s.Get(R"(/gzip/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
            static const std::string text = longText();
            static const std::string member = gzipMember(text);
            std::string body;
            const std::string name = req.matches[1];
            if (name == "long")
                body = member;
            else if (name == "members") // "hello " and "world" in two members
                body = gzipMember("hello ") + gzipMember("world");
            else if (name == "truncated")
                body = member.substr(0, member.size() / 2);
            else if (name == "lying") { // its trailer says it inflates to 10 bytes
                body = member;
                body.replace(body.size() - 4, 4, std::string("\x0a\0\0\0", 4));
            }
            auto shared = std::make_shared<std::string>(std::move(body));
            // With its length given, the server sends it as it stands.
            res.set_header("Content-Encoding", "gzip");
            res.set_content_provider(
                shared->size(), "text/xml",
                [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                    sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
                    return true;
                });
        });
        http_.start();
    }

    // Requests that reached /held.
    std::atomic<int> heldRequests_{0};
    LocalHttpServer http_; // after what its handlers use: it stops first
};

TEST_F(HttpClientTest, GetReturnsStatusHeadersAndBody) {
    HttpClient client;
    const HttpResponse r = client.get(http_.url("/hello?who=world"), {{"X-Test", "ping"}});
    EXPECT_TRUE(r.succeeded()) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello world");
    EXPECT_EQ(r.header("x-echo"), "ping");
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    EXPECT_TRUE(r.error.isEmpty());
}

TEST_F(HttpClientTest, PostSendsBodyAndHeaders) {
    HttpClient client;
    QByteArray body(100000, 'x');
    body[0] = '\0'; // binary bodies go through untouched
    const HttpResponse r =
        client.post(http_.url("/echo"), body, {{"Content-Type", "text/xml; charset=utf-8"}});
    EXPECT_TRUE(r.succeeded()) << r.error.toStdString();
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.header("X-Content-Type"), "text/xml; charset=utf-8");
}

TEST_F(HttpClientTest, ErrorStatusIsCompletedButNotSucceeded) {
    const HttpResponse r = HttpClient().get(http_.url("/missing"));
    EXPECT_TRUE(r.completed);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "not here");
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWhenAsked) {
    HttpClient client;
    EXPECT_EQ(client.get(http_.url("/moved")).status, 302);
    client.setFollowRedirects(true);
    const HttpResponse r = client.get(http_.url("/moved"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello redirected");
}

// Each way of failing has its kind, told to the user by one Spanish text;
// libcurl's own account stays in error for the debug mode.
TEST_F(HttpClientTest, FailuresHaveTheirKindAndSpanishText) {
    struct Case {
        const char* what;
        QString url;
        HttpFailure failure;
        const char* textPart;
    };
    const Case cases[] = {
        {"refused", QStringLiteral("http://127.0.0.1:%1/").arg(qevtest::unusedLocalPort()),
         HttpFailure::Refused, "rechazada"},
        {"unknown name", QStringLiteral("http://no-such-host.invalid/"),
         HttpFailure::NameNotResolved, "nombre"},
        {"TLS to a plain server", QStringLiteral("https://%1/hello").arg(http_.hostAndPort()),
         HttpFailure::Tls, "TLS"},
        {"undecodable body", http_.url("/badencoding"), HttpFailure::Malformed, "no es válida"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpClient client;
        client.setConnectTimeout(2s);
        const HttpResponse r = client.get(c.url);
        EXPECT_FALSE(r.completed);
        EXPECT_EQ(r.failure, c.failure) << r.error.toStdString();
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_TRUE(qev::HttpFailureText(r.failure).contains(QString::fromUtf8(c.textPart)));
    }
    EXPECT_TRUE(qev::HttpFailureText(HttpFailure::None).isEmpty());
}

// The limit counts the body as decompressed: a small compressed answer that
// inflates past it fails and keeps nothing.
TEST_F(HttpClientTest, BodyLimitHoldsAfterDecompression) {
    HttpClient client;
    const HttpResponse whole = client.get(http_.url("/inflating"));
    ASSERT_TRUE(whole.succeeded()) << whole.error.toStdString();
    EXPECT_EQ(whole.body.size(), 16 << 20);

    client.setMaxBodySize(1 << 20);
    const HttpResponse r = client.get(http_.url("/inflating"));
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.failure, HttpFailure::TooLarge);
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_EQ(qev::HttpFailureText(r.failure),
              QStringLiteral("La respuesta del servidor es demasiado grande."));

    client.setMaxBodySize(16 << 20);
    EXPECT_TRUE(client.get(http_.url("/inflating")).succeeded());
}

// A gzip body is inflated whole, every member of it; one cut short or whose
// trailer lies is refused, and the limit holds whatever the trailer says.
TEST_F(HttpClientTest, GzipBodiesInflateWithinTheLimit) {
    HttpClient client;
    const HttpResponse whole = client.get(http_.url("/gzip/long"));
    ASSERT_TRUE(whole.succeeded()) << whole.error.toStdString();
    EXPECT_TRUE(whole.body.toStdString() == longText());
    EXPECT_EQ(client.get(http_.url("/gzip/members")).body, QByteArray("hello world"));

    const HttpResponse cut = client.get(http_.url("/gzip/truncated"));
    EXPECT_FALSE(cut.completed);
    EXPECT_EQ(cut.failure, HttpFailure::Malformed);
    EXPECT_TRUE(cut.body.isEmpty());
    const HttpResponse lying = client.get(http_.url("/gzip/lying"));
    EXPECT_FALSE(lying.completed);
    EXPECT_EQ(lying.failure, HttpFailure::Malformed);

    client.setMaxBodySize(1 << 20);
    for (const char* name : {"/gzip/long", "/gzip/lying"}) {
        SCOPED_TRACE(name);
        const HttpResponse r = client.get(http_.url(name));
        EXPECT_FALSE(r.completed);
        EXPECT_EQ(r.failure, HttpFailure::TooLarge);
        EXPECT_TRUE(r.body.isEmpty());
    }
}

// The upper bounds only tell a time-out from the server's answer, which never
// comes: they leave a loaded machine all the room it needs.
TEST_F(HttpClientTest, TotalTimeOutEndsASlowAnswer) {
    HttpClient client;
    client.setTotalTimeout(700ms);
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = client.get(http_.url("/slow"));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.failure, HttpFailure::TimedOut);
    EXPECT_FALSE(r.succeeded());
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_GE(elapsed, 600ms);
    EXPECT_LT(elapsed, 60s);
}

TEST_F(HttpClientTest, ReceiveTimeOutEndsASilentAnswer) {
    HttpClient client;
    client.setReceiveTimeout(1s);
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = client.get(http_.url("/slow"));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r.timedOut);
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 60s);
}

TEST_F(HttpClientTest, CancelFlagEndsACallInProgressAndLaterOnes) {
    std::atomic<bool> cancel{false};
    HttpClient client;
    client.setCancelFlag(&cancel);
    auto call = std::async(std::launch::async, [&] { return client.get(http_.url("/held")); });
    // However the test leaves, the server lets the call go before the future
    // waits for it.
    struct ReleaseAtEnd {
        LocalHttpServer& server;
        ~ReleaseAtEnd() { server.release(); }
    } releaseAtEnd{http_};
    // The flag goes up only once the server has the request: the call is
    // then surely past its start.
    ASSERT_TRUE(qevtest::pollUntil([&] { return heldRequests_ == 1; }, 60000));
    cancel = true;
    // The server still holds the request: only the cancel can end the call.
    const bool endedWhileHeld = call.wait_for(60s) == std::future_status::ready;
    http_.release();
    const HttpResponse r = call.get();
    EXPECT_TRUE(endedWhileHeld);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.failure, HttpFailure::Cancelled);
    EXPECT_FALSE(r.succeeded());
    EXPECT_TRUE(r.body.isEmpty());

    const HttpResponse later = client.get(http_.url("/hello"));
    EXPECT_TRUE(later.cancelled);
    EXPECT_FALSE(later.completed);

    cancel = false;
    EXPECT_TRUE(client.get(http_.url("/hello")).succeeded());
}

// Separate clients on separate threads do not disturb one another.
TEST_F(HttpClientTest, ClientsWorkOnAnyThread) {
    std::vector<std::future<QByteArray>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [this, i] {
            return HttpClient().get(http_.url("/hello?who=" + QString::number(i))).body;
        }));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(calls[i].get(), "hello " + QByteArray::number(i));
}

} // namespace
