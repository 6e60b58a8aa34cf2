#pragma once
// The client of the maker's support service, a SOAP service of its own
// (separate from the fleet service): problem reports and suggestions typed by
// users go there with SendLogFile.
//
// A call is the element "SendLogFile" in the service's namespace holding one
// child per parameter, in the order of SendLogFileRequest below; the SOAP
// action is the namespace, "/" and the operation's name. Server certificates
// are verified.

#include <QByteArray>
#include <QString>
#include <functional>

namespace WSUserReportLog {

inline constexpr char kNamespace[] = "http://soporte.qevtrak.es/webservices";

enum class UserReportType { URTNone = 0, URTError = 1, URTQuestion = 2, URTSuggestion = 3 };
// The enumeration's name on the wire ("URTError").
QString ReportTypeName(UserReportType type);

struct SendLogFileRequest {
    QString DatabaseId;
    QString DatabaseName;
    QString RemoteServer;
    QString UserId;
    QString UserName;
    UserReportType ReportType = UserReportType::URTNone;
    QString Base64FileContent;
    QString UserComment;
    QString Software;
};

// The SOAP envelope of a call.
QByteArray SendLogFileEnvelope(const SendLogFileRequest& request);

// Sends one request to address; true when the service accepted it, else
// false with a Spanish reason (the fault's text, the transport's failure).
bool SendLogFile(const QString& address, const SendLogFileRequest& request, QString& error);

} // namespace WSUserReportLog
