#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace qev {

namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

struct Transfer {
    HttpResponse* response;
    const std::atomic<bool>* cancel;
    qint64 maxBody; // 0: no limit
    bool tooLarge = false;
};

// libcurl hands over the body decompressed, so the limit holds however small
// the answer was on the wire.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const auto n = static_cast<qsizetype>(size * count);
    if (t->maxBody > 0 && t->response->body.size() + n > t->maxBody) {
        t->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->response->body.append(data, n);
    return size * count;
}

HttpFailure failureOf(CURLcode rc) {
    switch (rc) {
    case CURLE_OK:
        return HttpFailure::None;
    case CURLE_COULDNT_CONNECT:
        return HttpFailure::Refused;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpFailure::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpFailure::NameNotResolved;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return HttpFailure::Tls;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_RANGE_ERROR:
        return HttpFailure::Malformed;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return HttpFailure::ConnectionLost;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpFailure::Cancelled;
    default:
        return HttpFailure::Other;
    }
}

// Called once per header line; a new status line (after a redirect or an
// interim "100 Continue") starts the header list afresh.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        t->response->headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        t->response->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // Non-zero ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    return t->cancel && t->cancel->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

QString HttpFailureText(HttpFailure failure) {
    switch (failure) {
    case HttpFailure::None:
        return {};
    case HttpFailure::Refused:
        return QStringLiteral("No se puede conectar con el servidor: la conexión fue rechazada.");
    case HttpFailure::TimedOut:
        return QStringLiteral("El servidor no ha respondido a tiempo.");
    case HttpFailure::NameNotResolved:
        return QStringLiteral("No se encuentra el servidor: el nombre no se puede resolver.");
    case HttpFailure::Tls:
        return QStringLiteral("No se puede establecer la conexión segura (TLS) con el servidor.");
    case HttpFailure::Malformed:
        return QStringLiteral("La respuesta del servidor no es válida.");
    case HttpFailure::ConnectionLost:
        return QStringLiteral("Se ha perdido la conexión con el servidor.");
    case HttpFailure::TooLarge:
        return QStringLiteral("La respuesta del servidor es demasiado grande.");
    case HttpFailure::Cancelled:
        return QStringLiteral("La llamada al servidor se ha cancelado.");
    case HttpFailure::Other:
        break;
    }
    return QStringLiteral("Error de comunicación con el servidor.");
}

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

HttpClient::HttpClient() {
    initialiseCurlOnce();
}

HttpResponse HttpClient::get(const QString& url, const HttpHeaders& headers) const {
    return perform(url, nullptr, headers);
}

HttpResponse HttpClient::post(const QString& url, const QByteArray& body,
                              const HttpHeaders& headers) const {
    return perform(url, &body, headers);
}

HttpResponse HttpClient::perform(const QString& url, const QByteArray* body,
                                 const HttpHeaders& headers) const {
    HttpResponse response;
    Transfer transfer{&response, cancel_, maxBodySize_};
    if (cancel_ && cancel_->load()) {
        response.cancelled = true;
        response.failure = HttpFailure::Cancelled;
        response.error = QStringLiteral("cancelled");
        return response;
    }

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        response.failure = HttpFailure::Other;
        response.error = QStringLiteral("cannot start an HTTP transfer");
        return response;
    }
    CURL* c = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray urlBytes = url.toUtf8();

    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    // No signals: the client runs on worker threads too.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Compressed answers, but not Brotli: a server compressing a large answer
    // with Brotli spends far longer on it than the transfer saves.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    if (connectTimeout_.count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout_.count()));
    if (totalTimeout_.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout_.count()));
    if (receiveTimeout_.count() > 0) {
        const long seconds =
            std::max<long>(1, static_cast<long>((receiveTimeout_.count() + 999) / 1000));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }

    curl_slist* list = nullptr;
    auto addHeader = [&list](const QByteArray& line) {
        if (curl_slist* grown = curl_slist_append(list, line.constData()))
            list = grown;
    };
    for (const auto& [name, value] : headers)
        addHeader(name + ": " + value);
    // libcurl would otherwise send "Expect: 100-continue" for larger bodies
    // and wait for an answer that many servers never give.
    const bool hasExpect = std::any_of(headers.begin(), headers.end(), [](const auto& h) {
        return h.first.compare("Expect", Qt::CaseInsensitive) == 0;
    });
    if (body && !hasExpect)
        addHeader("Expect:");
    const std::unique_ptr<curl_slist, SlistDeleter> headerList(list);
    if (list)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    if (rc == CURLE_OK) {
        response.completed = true;
        return response;
    }
    response.failure = transfer.tooLarge ? HttpFailure::TooLarge : failureOf(rc);
    response.timedOut = response.failure == HttpFailure::TimedOut;
    response.cancelled = response.failure == HttpFailure::Cancelled;
    if (transfer.tooLarge) {
        response.error = QStringLiteral("answer body larger than %1 bytes").arg(maxBodySize_);
        // The part received is of no use and may be large.
        response.body = QByteArray();
    } else {
        response.error = response.cancelled ? QStringLiteral("cancelled")
                         : errorText[0]     ? QString::fromUtf8(errorText)
                                            : QString::fromUtf8(curl_easy_strerror(rc));
    }
    return response;
}

} // namespace qev
