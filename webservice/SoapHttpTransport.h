#pragma once
// The fleet service's SOAP over HTTP: one blocking libcurl exchange per post
// (qev::HttpClient), safe on any thread. Each post is bounded by a connect
// time-out and a receive time-out (no byte for that long), and ends early when
// the process-wide cancel flag is raised at shutdown (CancelAllServiceCalls).

#include "webservice/SoapPort.h"

#include <QByteArray>

#include <atomic>
#include <chrono>

namespace qev {

struct SoapHttpOptions {
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds receiveTimeout{300000};
    QByteArray userAgent = QByteArrayLiteral("Qevtrak/" QEV_VERSION_TEXT " (SOAP)");
    // nullptr: the process-wide flag of ServiceCancelFlag().
    const std::atomic<bool>* cancelFlag = nullptr;
};

class SoapHttpTransport : public WebServiceGPS::ISoapTransport {
public:
    explicit SoapHttpTransport(SoapHttpOptions options = {});

    // POST with "Content-Type: text/xml; charset=utf-8", the SOAPAction header
    // as given and our user agent. Not reached (with the client's failure text)
    // when no HTTP answer arrived: connection refused, time-out, cancelled.
    WebServiceGPS::SoapHttpResult post(const QString& url, const std::string& soapAction,
                                       const std::string& body) override;

    const SoapHttpOptions& options() const { return options_; }

private:
    SoapHttpOptions options_;
};

// The flag that ends every service call when raised.
std::atomic<bool>& ServiceCancelFlag();

} // namespace qev
