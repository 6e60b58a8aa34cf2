#pragma once
// The client side of a SOAP call: the HTTP transport seam and the base of the
// generated port class WebServiceGPSSoap, which posts one request envelope and
// reads one response envelope per operation.

#include "webservice/SoapXml.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace WebServiceGPS {

struct SoapHttpResult {
    bool reached = false; // an HTTP answer arrived (whatever its status)
    int status = 0;       // HTTP status code
    // As the transport received it: a large answer is read where it lies,
    // without a copy.
    QByteArray body;
    QString error;         // when not reached: the failure's text for the user
    QString detail;        // when not reached: the transport's own account, for debugging
    bool tooLarge = false; // not reached because the answer was past the byte cap
};

// Posts one SOAP 1.1 request. The real transport (libcurl) and the tests' fake
// implement it; each call of the client uses its own transport object.
class ISoapTransport {
public:
    virtual ~ISoapTransport() = default;
    // url: the service address. soapAction: the value of the SOAPAction header,
    // double quotes included; send it as it is. body: the envelope in UTF-8, sent
    // with the content type "text/xml; charset=utf-8".
    virtual SoapHttpResult post(const QString& url, const std::string& soapAction,
                                const std::string& body) = 0;
};

// Makes the transport that a port uses when its creator gave none. Set once at
// start-up (the real HTTP transport registers itself); unset, such a port cannot
// be made.
using SoapTransportFactory = std::function<std::unique_ptr<ISoapTransport>()>;
void setDefaultSoapTransportFactory(SoapTransportFactory factory);

class SoapPort {
public:
    // addr empty: the model's default address ("?WSDL" appended when useWsdl).
    // With useWsdl the address is where the service description lives; calls go to
    // the same address without its "?WSDL" query. transport: used and left to the
    // caller; when null a default one is made and owned by the port (a
    // SoapException of kind Transport when there is no default).
    SoapPort(bool useWsdl, const QString& addr, ISoapTransport* transport);
    SoapPort(SoapPort&&) noexcept;
    SoapPort& operator=(SoapPort&&) noexcept;
    ~SoapPort();

    const QString& url() const { return url_; }           // where requests are posted
    const QString& wsdlLocation() const { return wsdl_; } // empty without useWsdl
    ISoapTransport* transport() const { return transport_; }

    // Posts the request (an object of op.request) and fills response (an object of
    // op.response). Throws SoapException for a transport failure, an HTTP error,
    // a SOAP fault or an answer that cannot be read.
    void invoke(const OperationInfo& op, const void* request, void* response);

private:
    QString url_;
    QString wsdl_;
    std::unique_ptr<ISoapTransport> owned_;
    ISoapTransport* transport_ = nullptr;
};

} // namespace WebServiceGPS
