#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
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
    qint64 maxBody;                         // 0: no limit
    std::chrono::milliseconds idleLimit{0}; // 0: no limit
    bool tooLarge = false;
    bool idle = false; // ended for a byte too long awaited
    // The bytes moved so far each way, and when the last one moved.
    curl_off_t received = 0;
    curl_off_t sent = 0;
    std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
};

// The body as it came on the wire (decoded after the transfer, where the limit
// is held again on what it inflates to).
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

enum class Decoded { Ok, TooLarge, Bad };

// Inflates a gzip (any members) or zlib stream, or a raw deflate one when
// `deflate` and the data has no zlib header, into out, within the limit.
Decoded inflateStream(const QByteArray& in, bool deflate, qint64 maxBody, QByteArray& out) {
    z_stream z{};
    bool raw = false;
    if (inflateInit2(&z, deflate ? 15 : 15 + 16) != Z_OK)
        return Decoded::Bad;
    // The room grows by doubling; a limit caps it.
    const qint64 cap = maxBody > 0 ? maxBody : std::numeric_limits<qsizetype>::max() / 2;
    qint64 used = 0;
    out.resize(qsizetype(std::min<qint64>(cap, std::max<qint64>(in.size() * 8, 1 << 16))));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    Decoded result = Decoded::Ok;
    for (;;) {
        if (used == out.size()) {
            if (used >= cap) {
                result = Decoded::TooLarge;
                break;
            }
            out.resize(qsizetype(std::min<qint64>(cap, used * 2)));
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        z.avail_out = uInt(std::min<qint64>(out.size() - used, 1 << 30));
        const uInt room = z.avail_out;
        const int rc = inflate(&z, Z_NO_FLUSH);
        used += room - z.avail_out;
        if (rc == Z_DATA_ERROR && deflate && !raw && z.total_out == 0) {
            // A deflate body without its zlib header, as some servers send it.
            raw = true;
            inflateEnd(&z);
            z = z_stream{};
            if (inflateInit2(&z, -15) != Z_OK)
                return Decoded::Bad;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
            z.avail_in = uInt(in.size());
            continue;
        }
        if (rc == Z_STREAM_END) {
            // Another gzip member may follow.
            if (deflate || z.avail_in == 0)
                break;
            inflateReset(&z);
            continue;
        }
        if (rc == Z_BUF_ERROR && z.avail_out != 0) {
            result = Decoded::Bad; // the stream ends before its end
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            result = Decoded::Bad;
            break;
        }
    }
    inflateEnd(&z);
    out.resize(qsizetype(used));
    return result;
}

// The body decoded from one encoding, in place, its decoded size held to the
// limit. A gzip body, the usual large answer, is inflated in one pass into a
// buffer of the size its trailer gives, about three times as fast as in
// pieces; a body that does not inflate that way goes through zlib. Encodings
// not asked for are passed on as they came.
Decoded decodeOne(const QByteArray& encoding, QByteArray& body, qint64 maxBody) {
    const QByteArray name = encoding.trimmed().toLower();
    const bool gzip = name == "gzip" || name == "x-gzip";
    if (!gzip && name != "deflate")
        return Decoded::Ok;
    QByteArray out;
    if (gzip && body.size() >= 18) {
        const auto* end = reinterpret_cast<const unsigned char*>(body.constData() + body.size());
        const quint32 size = quint32(end[-4]) | quint32(end[-3]) << 8 | quint32(end[-2]) << 16 |
                             quint32(end[-1]) << 24;
        // Deflate inflates at most about 1,032 times; a trailer that says more
        // is not believed.
        if ((maxBody <= 0 || size <= maxBody) && size <= quint64(body.size()) * 1032) {
            out.resize(qsizetype(size));
            libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            std::size_t in = 0, got = 0;
            const bool whole = d &&
                               libdeflate_gzip_decompress_ex(
                                   d, body.constData(), std::size_t(body.size()), out.data(),
                                   out.size(), &in, &got) == LIBDEFLATE_SUCCESS &&
                               in == std::size_t(body.size()) && got == size;
            libdeflate_free_decompressor(d);
            if (whole) {
                body = std::move(out);
                return Decoded::Ok;
            }
        }
    }
    const Decoded result = inflateStream(body, !gzip, maxBody, out);
    body = result == Decoded::Ok ? std::move(out) : QByteArray();
    return result;
}

// The body decoded from every encoding its Content-Encoding headers list, the
// last applied first.
Decoded decodeBody(const HttpHeaders& headers, QByteArray& body, qint64 maxBody) {
    QList<QByteArray> encodings;
    for (const auto& [name, value] : headers)
        if (name.compare("Content-Encoding", Qt::CaseInsensitive) == 0)
            encodings += value.split(',');
    for (auto it = encodings.crbegin(); it != encodings.crend(); ++it)
        if (const Decoded d = decodeOne(*it, body, maxBody); d != Decoded::Ok)
            return d;
    return Decoded::Ok;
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

// libcurl calls it at least once a second, also while nothing moves.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* t = static_cast<Transfer*>(user);
    // Non-zero ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    if (t->cancel && t->cancel->load())
        return 1;
    const auto now = std::chrono::steady_clock::now();
    if (received != t->received || sent != t->sent) {
        t->received = received;
        t->sent = sent;
        t->lastByte = now;
    } else if (t->idleLimit.count() > 0 && now - t->lastByte >= t->idleLimit) {
        // However long the answer, only a silence this long ends it.
        t->idle = true;
        return 1;
    }
    return 0;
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
    Transfer transfer{&response, cancel_, maxBodySize_, receiveTimeout_};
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
    // Decoded here once the body is whole (decodeBody).
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    if (connectTimeout_.count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout_.count()));
    if (totalTimeout_.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout_.count()));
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
    CURLcode outcome = rc;
    if (rc == CURLE_OK) {
        switch (decodeBody(response.headers, response.body, maxBodySize_)) {
        case Decoded::Ok:
            response.completed = true;
            return response;
        case Decoded::TooLarge:
            transfer.tooLarge = true;
            break;
        case Decoded::Bad:
            outcome = CURLE_BAD_CONTENT_ENCODING;
            response.body = QByteArray();
            break;
        }
    }
    response.failure = transfer.tooLarge ? HttpFailure::TooLarge
                       : transfer.idle   ? HttpFailure::TimedOut
                                         : failureOf(outcome);
    response.timedOut = response.failure == HttpFailure::TimedOut;
    response.cancelled = response.failure == HttpFailure::Cancelled;
    if (transfer.tooLarge) {
        response.error = QStringLiteral("answer body larger than %1 bytes").arg(maxBodySize_);
        // The part received is of no use and may be large.
        response.body = QByteArray();
    } else {
        response.error = response.cancelled ? QStringLiteral("cancelled")
                         : transfer.idle
                             ? QStringLiteral("no data for %1 ms").arg(receiveTimeout_.count())
                         : errorText[0] ? QString::fromUtf8(errorText)
                                        : QString::fromUtf8(curl_easy_strerror(outcome));
    }
    return response;
}

} // namespace qev
