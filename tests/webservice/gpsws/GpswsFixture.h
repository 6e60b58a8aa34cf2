#pragma once
// The wrapper's test world: a fake transport that logs every post and answers
// from a script (or with an accepted answer of the operation asked for), the
// scripted boxes, private settings and the session state set and put back.

#include "tests/support/TestEnv.h"

#include "session/IDialogs.h"
#include "session/uMyRegistry.h"
#include "webservice/uGPSWS.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gpswstest {

namespace WS = WebServiceGPS;

struct Post {
    QString url;
    std::string soapAction;
    std::string body;
    std::string operation; // the body's element: the operation's name
};

using Reply = std::function<WS::SoapHttpResult(const Post&)>;

// What the fake service has seen and will answer; shared by the transports of
// all calls of a test.
struct FakeService {
    std::vector<Post> posts;
    std::deque<Reply> replies;               // one per post, in order; then accepted answers
    std::function<void(const Post&)> onPost; // runs inside each post (before the reply)

    std::vector<Post> postsOf(const std::string& operation) const {
        std::vector<Post> found;
        for (const Post& p : posts)
            if (p.operation == operation)
                found.push_back(p);
        return found;
    }
};

class FakeTransport : public WS::ISoapTransport {
public:
    explicit FakeTransport(std::shared_ptr<FakeService> service) : service_(std::move(service)) {}

    WS::SoapHttpResult post(const QString& url, const std::string& soapAction,
                            const std::string& body) override;

private:
    std::shared_ptr<FakeService> service_;
};

// ---- Replies -------------------------------------------------------------------

// The operation's response with a result record that reports success; fill may
// set the outputs (type-erased: obj is the response of the post's operation).
WS::SoapHttpResult acceptedAnswer(const Post& post);
Reply accepted();
template <class Response>
Reply answer(Response response) {
    return [response](const Post&) {
        return WS::SoapHttpResult{
            true, 200, QByteArray::fromStdString(WS::makeResponseEnvelope(response)), {}, {}};
    };
}
// The older operations' refusal: a ResultError with one error of code.
Reply refusal(WS::ErrorCode code, const QString& message, const QString& extra = {});
// The fence-alert operations' refusal: a TOperationResult holding error.
Reply fenceRefusal(const WS::TErrorCodeInfo& error);
// No HTTP answer, with the transport's text.
Reply unreachable(const QString& text);
// HTTP 500 with a SOAP fault.
Reply soapFault(const QString& faultString);
// An answer of the operation without its result record.
Reply withoutResult();

// Scripted boxes that answer No to a retry box left unscripted (counted), so a
// faulty test ends instead of retrying for ever.
class TestDialogs : public ScopedScriptedDialogs {
public:
    int unscripted = 0;
    int messageBox(const QString& text, const QString& caption, int type) override {
        if (answers.empty() && type == MB_YESNO) {
            ++unscripted;
            answers.push_back(DialogAnswer::press(1));
        }
        return ScriptedDialogs::messageBox(text, caption, type);
    }
};

inline DialogAnswer yes() {
    return DialogAnswer::press(0);
}
inline DialogAnswer no() {
    return DialogAnswer::press(1);
}
inline DialogAnswer esc() {
    return DialogAnswer::close();
}

inline const QString kTestServerURL =
    QStringLiteral("http://127.0.0.1:9/ZuvIrudodavoriDIV/WebServiceGPS.asmx");
inline const QString kTestTicket = QStringLiteral("TICKET-1");

class GpswsTest : public qevtest::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void setDebug(bool on) { WriteReg(RegValues::Debug, on ? 1 : 0); }

    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    TestDialogs dialogs;

private:
    WS::SoapTransportFactory previous_;
};

// The request of a post, read back with the model.
template <class Request>
Request requestOf(const Post& post) {
    Request request;
    WS::SoapError error;
    EXPECT_TRUE(WS::readRequestEnvelope(post.body, request, &error)) << error.message.toStdString();
    return request;
}

} // namespace gpswstest
