#pragma once
// The fleet service's SOAP over HTTP: one blocking libcurl exchange per post
// (qev::HttpClient), safe on any thread. Each post is bounded by a connect
// time-out, a receive time-out (no byte for that long) and a largest answer,
// and ends early when the process-wide cancel flag is raised at shutdown
// (CancelAllServiceCalls). There is no deadline for the whole call: a long
// GPS history or report still streaming after minutes is read to its end.

#include "webservice/SoapPort.h"

#include <QByteArray>

#include <atomic>
#include <chrono>

namespace qev {

// The largest answer accepted, decompressed. What bounds a legitimate answer
// is its items (WebServiceGPS::maxAnswerItems): 1,000,000 GPS reads with their
// addresses take about 400 MB of XML, and the item limit's 1,500,000 items fit
// at 500 bytes each. A compressed answer that inflates without end fails the
// call here instead of taking the memory. The limit holds for every transport
// made afterwards; setMaxSoapAnswerBytes changes it (the tests lower it).
inline constexpr qint64 kMaxSoapAnswerBytes = qint64(768) << 20;
void setMaxSoapAnswerBytes(qint64 bytes);
qint64 maxSoapAnswerBytes();

struct SoapHttpOptions {
    std::chrono::milliseconds connectTimeout{15000};
    // Five minutes without a byte ends the call.
    std::chrono::milliseconds receiveTimeout{300000};
    qint64 maxAnswerBytes = maxSoapAnswerBytes();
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
    // then the Spanish text for the user (for too large, with the limit),
    // detail the HTTP client's own.
    WebServiceGPS::SoapHttpResult post(const QString& url, const std::string& soapAction,
                                       const std::string& body) override;

    const SoapHttpOptions& options() const { return options_; }

private:
    SoapHttpOptions options_;
};

// The flag that ends every service call when raised.
std::atomic<bool>& ServiceCancelFlag();

} // namespace qev
