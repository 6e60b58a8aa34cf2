#pragma once
// A small blocking HTTP client over libcurl. Every call uses its own transfer,
// so one client (or several) may be used from any thread, one call at a time
// per client object. Calls end at the latest after their time-outs, or as soon
// as the cancellation flag given to the client is raised (for shutdown).

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

namespace qev {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Why a call did not complete, in the terms a user can act on.
enum class HttpFailure : std::uint8_t {
    None,
    Refused,         // nothing answers at that address and port
    TimedOut,        // a time-out ran out
    NameNotResolved, // the host name is unknown
    Tls,             // the secure connection could not be made
    Malformed,       // the answer is not a valid HTTP answer
    ConnectionLost,  // the connection closed while sending or receiving
    TooLarge,        // the answer is larger than the client accepts
    Cancelled,       // the cancellation flag was raised
    Other,
};

// The Spanish text of a failure, for the user; empty for None.
QString HttpFailureText(HttpFailure failure);

struct HttpResponse {
    // The exchange completed and a status line was received (any status).
    bool completed = false;
    // The call ended because a time-out ran out.
    bool timedOut = false;
    // The call ended because the cancellation flag was raised.
    bool cancelled = false;
    long status = 0;
    HttpHeaders headers; // as received, names as sent by the server
    QByteArray body;
    HttpFailure failure = HttpFailure::None;
    // Why the exchange did not complete, as libcurl tells it (English, for
    // logs and the debug mode); empty when it did.
    QString error;

    bool succeeded() const { return completed && status >= 200 && status < 300; }
    // The first header of that name (compared without regard to case).
    QByteArray header(const QByteArray& name) const;
};

class HttpClient {
public:
    HttpClient();

    // Time allowed to establish the connection; zero leaves libcurl's own.
    void setConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout_ = timeout; }
    // Time allowed for the whole call; zero means no limit.
    void setTotalTimeout(std::chrono::milliseconds timeout) { totalTimeout_ = timeout; }
    // Longest time without receiving or sending a byte, however long the
    // whole call takes while bytes keep coming; zero means no limit. It is
    // looked at about once a second.
    void setReceiveTimeout(std::chrono::milliseconds timeout) { receiveTimeout_ = timeout; }
    void setFollowRedirects(bool follow) { followRedirects_ = follow; }
    // Largest answer body accepted, counted after decompression; a larger one
    // ends the call with HttpFailure::TooLarge. Zero means no limit.
    void setMaxBodySize(qint64 bytes) { maxBodySize_ = bytes; }
    // The call in progress, and every later one, ends as cancelled while the
    // flag is true: at once when the flag is raised before a call, within
    // about a second during one (libcurl looks at it at least that often).
    // The flag must outlive the calls; nullptr removes it.
    void setCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }

    HttpResponse get(const QString& url, const HttpHeaders& headers = {}) const;
    HttpResponse post(const QString& url, const QByteArray& body,
                      const HttpHeaders& headers = {}) const;

private:
    HttpResponse perform(const QString& url, const QByteArray* body,
                         const HttpHeaders& headers) const;

    std::chrono::milliseconds connectTimeout_{0};
    std::chrono::milliseconds totalTimeout_{0};
    std::chrono::milliseconds receiveTimeout_{0};
    bool followRedirects_ = false;
    qint64 maxBodySize_ = 0;
    const std::atomic<bool>* cancel_ = nullptr;
};

} // namespace qev
