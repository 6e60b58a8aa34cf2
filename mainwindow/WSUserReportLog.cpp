/*
 * Builds the SOAP envelope for the support service's SendLogFile call and posts it over HTTP. Any
 * transport failure, SOAP fault or unexpected answer becomes a Spanish reason. SendLogFileEnvelope
 * writes each request field through XmlSafe and names the report type with ReportTypeName.
 * SendLogFile counts the call as accepted only when the status succeeds and the body holds a
 * SendLogFileResponse element.
 */
#include "mainwindow/WSUserReportLog.h"

#include "platform/HttpClient.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <chrono>

namespace WSUserReportLog {

namespace {

// The time-outs of a support call (connect, send and receive): five minutes.
constexpr std::chrono::milliseconds kTimeout{300000};

// XML 1.0 holds no control characters but tab, line feed and carriage return.
QString XmlSafe(const QString& text) {
    // Example: "a", U+0001, "b" becomes "ab"; a tab between the letters would be kept.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r'))
            out += c;
    return out;
}

// The fault's text of a SOAP fault answer; empty when there is none.
QString FaultText(const QByteArray& body) {
    // Stops at the first faultstring or Text element, taking the text of any child elements too. A
    // body that is not well-formed XML ends the loop at the error, giving empty or partial
    // results.
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            (xml.name() == QLatin1String("faultstring") || xml.name() == QLatin1String("Text")))
            return xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    return {};
}

bool HasResponseElement(const QByteArray& body) {
    // Matches the element's local name in any namespace.
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("SendLogFileResponse"))
            return true;
    }
    return false;
}

} // namespace

QString ReportTypeName(UserReportType type) {
    // URTNone, and any value outside the four named ones, gives "URTNone".
    switch (type) {
    case UserReportType::URTError:
        return QStringLiteral("URTError");
    case UserReportType::URTQuestion:
        return QStringLiteral("URTQuestion");
    case UserReportType::URTSuggestion:
        return QStringLiteral("URTSuggestion");
    case UserReportType::URTNone:
        break;
    }
    return QStringLiteral("URTNone");
}

QByteArray SendLogFileEnvelope(const SendLogFileRequest& r) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    // The soap prefix is declared for the envelope. The service namespace becomes the default
    // before SendLogFile, so the call and its children are written unprefixed.
    xml.writeStartDocument();
    const QString soap = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
    xml.writeNamespace(soap, QStringLiteral("soap"));
    xml.writeStartElement(soap, QStringLiteral("Envelope"));
    xml.writeStartElement(soap, QStringLiteral("Body"));
    xml.writeDefaultNamespace(QLatin1String(kNamespace));
    xml.writeStartElement(QLatin1String(kNamespace), QStringLiteral("SendLogFile"));
    // Every value passes through XmlSafe, the report type's name included.
    const auto field = [&xml](const char* name, const QString& value) {
        xml.writeTextElement(QLatin1String(kNamespace), QLatin1String(name), XmlSafe(value));
    };
    // The children are written in the order the service expects, which is the order of
    // SendLogFileRequest.
    field("DatabaseId", r.DatabaseId);
    field("DatabaseName", r.DatabaseName);
    field("RemoteServer", r.RemoteServer);
    field("UserId", r.UserId);
    field("UserName", r.UserName);
    field("ReportType", ReportTypeName(r.ReportType));
    field("Base64FileContent", r.Base64FileContent);
    field("UserComment", r.UserComment);
    field("Software", r.Software);
    // writeEndDocument closes Body, Envelope and every other element still open.
    xml.writeEndDocument();
    return out;
}

bool SendLogFile(const QString& address, const SendLogFileRequest& request, QString& error) {
    // Each call builds its own client. The connect, receive and total limits are all the same five
    // minutes, and the body limit is 4 × 1024 × 1024 = 4 194 304 bytes.
    qev::HttpClient http;
    http.setConnectTimeout(kTimeout);
    http.setReceiveTimeout(kTimeout);
    http.setTotalTimeout(kTimeout);
    http.setMaxBodySize(4 * 1024 * 1024);
    // The SOAPAction header carries the namespace plus "/SendLogFile", wrapped in double quotes.
    const QByteArray action = QByteArray(kNamespace) + "/SendLogFile";
    const qev::HttpResponse response = http.post(
        address, SendLogFileEnvelope(request),
        {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", '"' + action + '"'}});
    // With no completed exchange, the reason is the failure's text, or else the client's own error
    // string.
    if (!response.completed) {
        error = qev::HttpFailureText(response.failure);
        if (error.isEmpty())
            error = response.error;
        return false;
    }
    // Both a success status and the response element are needed. A success status without the
    // element falls through to the fault or status text.
    if (response.succeeded() && HasResponseElement(response.body))
        return true;
    error = FaultText(response.body);
    // Example: status 500 with no fault text in the body gives "...respondió con el código 500."
    if (error.isEmpty())
        error = QStringLiteral("El servicio de soporte respondió con el código %1.")
                    .arg(response.status);
    return false;
}

} // namespace WSUserReportLog
