/*
 * Makes the client end of a SOAP call. A process-wide transport factory, guarded by a mutex,
 * supplies a transport to any port made without one. The constructor settles where requests are
 * posted and where the WSDL lives. invoke builds the envelope with makeEnvelope, posts it with the
 * quoted SOAPAction, and either fills the response or throws a SoapException.
 * setDefaultSoapTransportFactory has to run before a port is made without a transport, or that
 * constructor throws.
 */
#include "webservice/SoapPort.h"

#include <mutex>

namespace WebServiceGPS {

namespace {

// setDefaultSoapTransportFactory assigns the factory under this lock, and makeDefaultTransport
// calls it under the same lock, so a factory is never called while it is being replaced.
std::mutex factoryMutex;
SoapTransportFactory& defaultFactory() {
    static SoapTransportFactory factory;
    return factory;
}

std::unique_ptr<ISoapTransport> makeDefaultTransport() {
    std::lock_guard lock(factoryMutex);
    // An empty std::function gives nullptr here instead of throwing bad_function_call; the
    // constructor turns that into a SoapException of kind Transport.
    return defaultFactory() ? defaultFactory()() : nullptr;
}

const QString kWsdlQuery = QStringLiteral("?WSDL");

} // namespace

void setDefaultSoapTransportFactory(SoapTransportFactory factory) {
    std::lock_guard lock(factoryMutex);
    defaultFactory() = std::move(factory);
}

SoapPort::SoapPort(bool useWsdl, const QString& addr, ISoapTransport* transport) {
    QString address = addr;
    if (address.isEmpty()) {
        address = QString::fromUtf8(model().defaultAddress);
        if (useWsdl)
            address += kWsdlQuery;
    }
    if (useWsdl) {
        wsdl_ = address;
        // The "?WSDL" suffix is matched case-insensitively, so "X?wsdl" posts to "X". An address
        // without the suffix is used as it is for both the WSDL location and the calls.
        url_ = address.endsWith(kWsdlQuery, Qt::CaseInsensitive)
                   ? address.chopped(kWsdlQuery.size())
                   : address;
    } else {
        url_ = address;
    }
    // A transport given by the caller is only borrowed, and owned_ stays empty.
    transport_ = transport;
    if (!transport_) {
        owned_ = makeDefaultTransport();
        transport_ = owned_.get();
        if (!transport_)
            throw SoapException(SoapError{
                SoapError::Kind::Transport, 0, QString(),
                QStringLiteral("No hay ningún transporte HTTP para el servicio web."), QString()});
    }
}

// A move keeps transport_ valid: owned_ hands over the same heap object, which does not move.
SoapPort::SoapPort(SoapPort&&) noexcept = default;
SoapPort& SoapPort::operator=(SoapPort&&) noexcept = default;
SoapPort::~SoapPort() = default;

void SoapPort::invoke(const OperationInfo& op, const void* request, void* response) {
    const std::string body = makeEnvelope(*op.request, request);
    // op.soapAction carries no quotes, while the transport sends its argument unchanged, so the
    // quotes are added here.
    const std::string action = std::string("\"") + op.soapAction + "\"";
    const SoapHttpResult result = transport_->post(url_, action, body);
    if (!result.reached)
        throw SoapException(
            SoapError{result.tooLarge ? SoapError::Kind::TooLarge : SoapError::Kind::Transport, 0,
                      QString(), result.error, result.detail});

    // A fault may come with 500 (as SOAP 1.1 says) or with 200.
    SoapError error;
    // Trace: a 200 that reads returns; a 200 that does not read throws the reader's error with
    // status 200; a 500 carrying a fault throws that fault; any other 500 or status throws the
    // generic HTTP error with its status.
    if (result.status == 200 || result.status == 500) {
        if (readEnvelope(std::string_view(result.body.constData(), std::size_t(result.body.size())),
                         *op.response, response, &error)) {
            if (result.status == 200)
                return;
            // A 500 whose body reads as a normal response is still a failure. Its kind is not
            // Fault, so it skips the throw below and ends at the generic HTTP error.
            error = SoapError{SoapError::Kind::Http, 500, QString(), QString(), QString()};
        }
        // error holds whatever readEnvelope left in it when it returned false.
        if (error.kind == SoapError::Kind::Fault || result.status == 200) {
            error.httpStatus = result.status;
            throw SoapException(std::move(error));
        }
    }
    throw SoapException(SoapError{
        SoapError::Kind::Http, result.status, QString(),
        QStringLiteral("El servidor ha respondido con el error HTTP %1.").arg(result.status),
        QString()});
}

} // namespace WebServiceGPS
