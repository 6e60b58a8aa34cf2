/*
 * Builds the fake service's answers for the wrapper tests. FakeTransport::post logs each post in
 * the FakeService shared by the fixture, runs the onPost hook, then answers with the next scripted
 * Reply, or with an accepted answer once the queue is empty. Most Reply factories build a real
 * response envelope from the model's ClassInfo of the posted operation, filling its first field,
 * the result record, to report success or a refusal. The others return raw transport results: no
 * answer, or a SOAP fault. GpswsTest::SetUp installs a transport factory bound to that service and
 * sets the session, and TearDown puts the previous factory back and clears the session.
 */
#include "tests/webservice/gpsws/GpswsFixture.h"

namespace gpswstest {

namespace {

// A response object of the post's operation, with its result record made by
// fillRecord (nullptr: no record), as an envelope.
WS::SoapHttpResult responseOf(const Post& post,
                              const std::function<void(const WS::ClassInfo&, void*)>& fillRecord) {
    // The operation is looked up by the body's element name, which post() reads from the body
    // before any reply runs.
    const WS::OperationInfo* op = WS::model().findOperation(post.operation);
    EXPECT_NE(op, nullptr) << post.operation;
    // An unknown operation already fails the test above; it still gets a 500 client fault, so the
    // wrapper sees a failure instead of a null operation being used.
    if (!op)
        return {true,
                500,
                QByteArray::fromStdString(WS::makeFaultEnvelope(QStringLiteral("soap:Client"),
                                                                QStringLiteral("unknown"))),
                {},
                {}};
    const WS::ClassInfo& info = *op->response;
    // A type-erased instance of the response class; it is serialised and then destroyed below, so
    // nothing outlives this call.
    void* response = info.create();
    if (fillRecord) {
        // The first field of the response class is taken as its result record. optionalEmplace
        // makes the record present, so even an empty filler sends one. With fillRecord null, the
        // record stays absent, which is the answer withoutResult needs.
        const WS::FieldInfo& recordField = info.fields.front();
        void* record = recordField.classInfo->optionalEmplace(recordField.in(response));
        fillRecord(*recordField.classInfo, record);
    }
    // The envelope is serialised before destroy() frees the response it reads from.
    QByteArray body = QByteArray::fromStdString(WS::makeEnvelope(info, response));
    info.destroy(response);
    // The leading true marks that an HTTP answer arrived, as opposed to unreachable's false; 200
    // is the HTTP status.
    return {true, 200, std::move(body), {}, {}};
}

} // namespace

WS::SoapHttpResult FakeTransport::post(const QString& url, const std::string& soapAction,
                                       const std::string& body) {
    // The post is logged before the reply is chosen, so a test can count posts even when the reply
    // is a failure.
    Post p{url, soapAction, body, WS::envelopeOperation(body)};
    service_->posts.push_back(p);
    // The hook runs while the wrapper is inside its call, before any answer exists;
    // HourGlassDuringTheCallUnlessSilent samples the cursor here.
    if (service_->onPost)
        service_->onPost(p);
    // With no script left, every further post is accepted, so a test only scripts the posts that
    // should go wrong.
    if (service_->replies.empty())
        return acceptedAnswer(p);
    // Each scripted reply serves exactly one post, in queue order.
    const Reply reply = std::move(service_->replies.front());
    service_->replies.pop_front();
    return reply(p);
}

WS::SoapHttpResult acceptedAnswer(const Post& post) {
    // The filler leaves the record default-constructed, with no errors set, which the wrapper
    // reads as success.
    return responseOf(post, [](const WS::ClassInfo&, void*) {});
}

Reply accepted() {
    return acceptedAnswer;
}

Reply refusal(WS::ErrorCode code, const QString& message, const QString& extra) {
    // The captured copies keep message and extra alive for as long as the Reply is queued; the
    // inner lambda only runs during responseOf.
    return [=](const Post& post) {
        return responseOf(post, [&](const WS::ClassInfo& info, void* record) {
            // Checks that the operation's record really is a ResultError before the cast below.
            EXPECT_EQ(&info, &WS::classInfo<WS::ResultError>()) << post.operation;
            auto& r = *static_cast<WS::ResultError*>(record);
            // One error: the count and the code info are both set.
            r.ErrorsCount = 1;
            r.ErrorCodeInfo_ = WS::ErrorCodeInfo{code, message, extra};
        });
    };
}

Reply fenceRefusal(const WS::TErrorCodeInfo& error) {
    return [=](const Post& post) {
        return responseOf(post, [&](const WS::ClassInfo& info, void* record) {
            // Only operations whose result record is a TOperationResult fit this refusal.
            EXPECT_EQ(&info, &WS::classInfo<WS::TOperationResult>()) << post.operation;
            auto& r = *static_cast<WS::TOperationResult*>(record);
            r.Errors = {error};
            r.ErrorsCount = 1;
        });
    };
}

Reply unreachable(const QString& text) {
    // No HTTP answer: status 0, no body, and text in the transport-text slot.
    return [=](const Post&) { return WS::SoapHttpResult{false, 0, {}, text, {}}; };
}

Reply soapFault(const QString& faultString) {
    return [=](const Post&) {
        // A soap:Server fault with HTTP 500; the scenarios expect the wrapper to show it as a
        // client error.
        return WS::SoapHttpResult{true,
                                  500,
                                  QByteArray::fromStdString(WS::makeFaultEnvelope(
                                      QStringLiteral("soap:Server"), faultString)),
                                  {},
                                  {}};
    };
}

Reply withoutResult() {
    // A null filler leaves the response's result record absent.
    return [](const Post& post) { return responseOf(post, nullptr); };
}

void GpswsTest::SetUp() {
    qevtest::Test::SetUp();
    // Every transport made during the test shares this one FakeService; the factory in use before
    // is kept for TearDown.
    previous_ =
        SetServiceTransportFactory([s = service] { return std::make_unique<FakeTransport>(s); });
    // Undoes any CancelAllServiceCalls from an earlier test, so posts go out again.
    ResumeServiceCalls();
    qev::CurrentServiceSession().setAddress(kTestServerURL);
    qev::CurrentServiceSession().setTicket(kTestTicket);
    // An empty privilege list; HasPrivilegeWithoutListIsFalse relies on it.
    qev::CurrentServiceSession().setPrivileges({});
}

void GpswsTest::TearDown() {
    // TestDialogs counts each retry box it had to answer with No by itself.
    EXPECT_EQ(dialogs.unscripted, 0) << "a retry box was left unscripted";
    SetServiceTransportFactory(std::move(previous_));
    ResumeServiceCalls();
    qev::CurrentServiceSession().setAddress({});
    qev::CurrentServiceSession().setTicket({});
    qev::CurrentServiceSession().setPrivileges({});
    // The base class is torn down last, the reverse of SetUp's order.
    qevtest::Test::TearDown();
}

} // namespace gpswstest
