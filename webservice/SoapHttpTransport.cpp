/*
 * Holds the process-wide largest-answer limit and the process-wide cancel flag, and makes one SOAP
 * POST through HttpClient, turning its response into a SoapHttpResult. Each post builds its own
 * client from the options fixed at construction, so one transport can serve every attempt of a
 * call. A call whose answer never arrived whole comes back with reached false, a Spanish error
 * text and the client's own detail.
 */
#include "webservice/SoapHttpTransport.h"

#include "platform/HttpClient.h"

namespace qev {

namespace {

// Atomic so that any thread may change or read it. SoapHttpOptions reads it when it is built, so a
// change only reaches transports made afterwards.
std::atomic<qint64> maxAnswerBytes{kMaxSoapAnswerBytes};

} // namespace

void setMaxSoapAnswerBytes(qint64 bytes) {
    maxAnswerBytes = bytes;
}

qint64 maxSoapAnswerBytes() {
    return maxAnswerBytes.load();
}

std::atomic<bool>& ServiceCancelFlag() {
    // A function-local static, so it is initialised once on first use; it stays raised until
    // someone lowers it.
    static std::atomic<bool> flag{false};
    return flag;
}

SoapHttpTransport::SoapHttpTransport(SoapHttpOptions options) : options_(std::move(options)) {}

WebServiceGPS::SoapHttpResult SoapHttpTransport::post(const QString& url,
                                                      const std::string& soapAction,
                                                      const std::string& body) {
    HttpClient client;
    client.setConnectTimeout(options_.connectTimeout);
    client.setReceiveTimeout(options_.receiveTimeout);
    client.setMaxBodySize(options_.maxAnswerBytes);
    // A per-call flag from the options takes the place of the process-wide one.
    client.setCancelFlag(options_.cancelFlag ? options_.cancelFlag : &ServiceCancelFlag());

    const HttpHeaders headers{
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/xml; charset=utf-8")},
        {QByteArrayLiteral("SOAPAction"), QByteArray::fromStdString(soapAction)},
        {QByteArrayLiteral("User-Agent"), options_.userAgent},
    };
    HttpResponse response = client.post(url, QByteArray::fromStdString(body), headers);

    WebServiceGPS::SoapHttpResult result;
    // status is copied even when reached is false; callers should look at reached first.
    result.reached = response.completed;
    result.status = static_cast<int>(response.status);
    // Handed on as it is, without the room it grew into.
    result.body = std::move(response.body);
    // squeeze drops the spare capacity the buffer grew into while streaming, which matters for
    // answers of hundreds of MB.
    result.body.squeeze();
    if (!response.completed) {
        result.tooLarge = response.failure == HttpFailure::TooLarge;
        result.error =
            response.failure == HttpFailure::TooLarge
                ? QStringLiteral("La respuesta del servidor es demasiado grande (más de %1 MB) y "
                                 "no se ha leído.")
                      .arg(options_.maxAnswerBytes >> 20)
                : HttpFailureText(response.failure);
        // detail is set only on failure, alongside the user-facing error.
        result.detail = response.error;
    }
    return result;
}

} // namespace qev
