#include "platform/HttpClient.h"

#include "tests/platform/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace std::chrono_literals;
using qev::HttpClient;
using qev::HttpFailure;
using qev::HttpResponse;
using qevtest::LocalHttpServer;

namespace {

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
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            http_.pause(5s);
            res.set_content("late", "text/plain");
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
        http_.start();
    }

    LocalHttpServer http_;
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
    EXPECT_LT(elapsed, 3s);
}

TEST_F(HttpClientTest, ReceiveTimeOutEndsASilentAnswer) {
    HttpClient client;
    client.setReceiveTimeout(1s);
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = client.get(http_.url("/slow"));
    EXPECT_TRUE(r.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(HttpClientTest, CancelFlagEndsACallInProgressAndLaterOnes) {
    std::atomic<bool> cancel{false};
    HttpClient client;
    client.setCancelFlag(&cancel);
    const auto start = std::chrono::steady_clock::now();
    auto call = std::async(std::launch::async, [&] { return client.get(http_.url("/slow")); });
    std::this_thread::sleep_for(300ms);
    cancel = true;
    const HttpResponse r = call.get();
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.failure, HttpFailure::Cancelled);
    EXPECT_FALSE(r.succeeded());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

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
