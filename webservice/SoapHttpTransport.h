#pragma once
// The fleet service's SOAP over HTTP: one blocking libcurl exchange per post
// (qev::HttpClient), safe on any thread. Each post is bounded by a connect
// time-out, a receive time-out (no byte for that long), a deadline for the
// whole call and a largest answer, and ends early when the process-wide cancel
// flag is raised at shutdown (CancelAllServiceCalls).

#include "webservice/SoapPort.h"

#include <QByteArray>

#include <atomic>
#include <chrono>

namespace qev {

// The largest answer accepted, decompressed: the largest legitimate answers
// (100,000 GPS reads take about 80 MB of XML) fit a few times over, while a
// small compressed answer that inflates without end fails the call instead of
// taking the memory.
inline constexpr qint64 kMaxSoapAnswerBytes = qint64(256) << 20;

struct SoapHttpOptions {
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds receiveTimeout{300000};
    // The whole call, however the answer trickles in.
    std::chrono::milliseconds callTimeout{300000};
    qint64 maxAnswerBytes = kMaxSoapAnswerBytes;
    QByteArray userAgent = QByteArrayLiteral("Qevtrak/" QEV_VERSION_TEXT " (SOAP)");
    // nullptr: the process-wide flag of ServiceCancelFlag().
    const std::atomic<bool>* cancelFlag = nullptr;
};

class SoapHttpTransport : public WebServiceGPS::ISoapTransport {
public:
    explicit SoapHttpTransport(SoapHttpOptions options = {});

    // POST with "Content-Type: text/xml; charset=utf-8", the SOAPAction header
    // as given and our user agent. Not reached when no whole HTTP answer
    // arrived (connection refused, time-out, cancelled, too large): error is
    // then the Spanish text for the user, detail the HTTP client's own.
    WebServiceGPS::SoapHttpResult post(const QString& url, const std::string& soapAction,
                                       const std::string& body) override;

    const SoapHttpOptions& options() const { return options_; }

private:
    SoapHttpOptions options_;
};

// The flag that ends every service call when raised.
std::atomic<bool>& ServiceCancelFlag();

} // namespace qev
