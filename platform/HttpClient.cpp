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
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->response->body.append(data, static_cast<qsizetype>(size * count));
    return size * count;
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
    Transfer transfer{&response, cancel_};
    if (cancel_ && cancel_->load()) {
        response.cancelled = true;
        response.error = QStringLiteral("cancelled");
        return response;
    }

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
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
    response.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
    response.cancelled = rc == CURLE_ABORTED_BY_CALLBACK;
    response.error = response.cancelled ? QStringLiteral("cancelled")
                     : errorText[0]     ? QString::fromUtf8(errorText)
                                        : QString::fromUtf8(curl_easy_strerror(rc));
    return response;
}

} // namespace qev
