#pragma once
// The stand-in fleet service: an HTTP server on the loopback that answers the
// fleet service's SOAP at the service path, the address-lookup page and an
// address search, over a Store. Tests run it in-process (this class) or as the
// program qevtrak-standin, which they drive through the control endpoint.
//
// Control endpoint (same port; peers on the loopback only, whatever address
// the server listens on):
//   POST /_standin/fault?op=Op&mode=M[&code=N][&message=T][&seconds=S][&count=C]
//   POST /_standin/faults/clear
//   GET  /_standin/requests            the request log as JSON
//   POST /_standin/requests/clear
//   POST /_standin/lookup?id=X         body: the lookup page's reply for X
//   POST /_standin/search?q=X          body: the search's reply for the text X
//
// The support service's SOAP (SendLogFile) is answered at kSupportPath; its
// requests are logged under the operation "SendLogFile", whose faults apply.

#include "standin/StandinService.h"
#include "standin/StandinStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace standin {

inline constexpr char kServicePath[] = "/ZuvIrudodavoriDIV/WebServiceGPS.asmx";
inline constexpr char kSupportPath[] = "/WSTixLicenses/WSUserReportLog.asmx";

enum class FaultMode {
    None,
    HttpFault,      // HTTP 500 with a SOAP fault
    ErrorRecord,    // HTTP 200, the result record reports `code` with `message`
    DropConnection, // the connection closes before any answer
    TruncatedBody,  // the answer announces its full length and stops half-way
    MalformedBody,  // a complete HTTP answer whose XML is cut off
    HtmlPage,       // HTTP 200 with an HTML page, as a proxy would answer
    Stall,          // the normal answer after `seconds`
    NoResult,       // the normal answer without its result record
};

struct Fault {
    FaultMode mode = FaultMode::None;
    int code = 0;        // ErrorRecord: ordinal of `ErrorCode`, or the `Code` of a `TErrorCodeInfo`
    std::string message; // ErrorRecord and HttpFault: the text the client shows
    int seconds = 0;     // Stall
    int count = -1;      // requests it applies to; -1 = every request
};

// "http500", "error[:code[:message]]", "drop", "truncate", "malformed", "html",
// "stall[:seconds]", "noresult"; nullopt for any other text.
std::optional<Fault> parseFault(const std::string& text);
const char* faultModeName(FaultMode mode);

struct LoggedRequest {
    std::uint64_t sequence = 0;
    std::string method;
    std::string path;      // with its query
    std::string operation; // the body's element for a SOAP request
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status = 0;    // HTTP status answered; 0 when the connection was dropped
    std::string fault; // the fault mode applied, if any
};

// Whether a peer address as the server reports it ("127.0.0.1", "::1",
// "::ffff:127.0.0.1") is on the loopback.
bool isLoopbackAddress(const std::string& address);

// The request log keeps bodies with the text of every Password element
// replaced by this.
inline constexpr char kMaskedPassword[] = "********";

struct ServerOptions {
    std::string databasePath; // empty: a temporary file, removed with the server
    std::string host = "127.0.0.1";
    int port = 0;             // 0: any free port
    std::size_t threads = 24; // concurrent requests served
    // The request log keeps the newest entries, no more than logLimit of them
    // and no more than logBytes in all (a body alone is cut to logBytes).
    std::size_t logLimit = 20000;
    std::size_t logBytes = std::size_t(64) << 20;
    bool controlEndpoint = true;
    // Bytes of request bodies read at once, all requests together; a body
    // that would pass it is refused with HTTP 503 (one alone is always read,
    // up to its operation's limit).
    std::size_t bodiesInFlightBytes = std::size_t(128) << 20;
    // What a report query (ExecuteSQL) may take: time, memory, answer, and
    // how many run at once.
    ReportLimits reports;
    // A session unused this long needs a new login.
    std::chrono::milliseconds sessionIdle = Store::kDefaultSessionIdle;
    std::string installationId =
        "QEVDEMO";                 // answered by the lookup page with this server's address
    std::string database = "demo"; // the database that lookup names
};

// Requests a connection is served before it is closed, and seconds it may
// stay idle meanwhile.
inline constexpr std::size_t kKeepAliveRequests = 5;
inline constexpr time_t kKeepAliveIdleSeconds = 1;

// SOAP answers go gzip-compressed at this level to a client that accepts
// gzip: on the loopback the fastest level answers a large fleet sooner than
// the usual level 6 does, for a somewhat larger body.
inline constexpr int kAnswerGzipLevel = 1;

// The text compressed as one gzip member at the level (0-9).
std::string gzipText(std::string_view text, int level);

class Server {
public:
    explicit Server(ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts serving on a thread of its own; false with error on failure.
    bool start(std::string* error = nullptr);
    void stop();
    bool running() const;

    int port() const { return port_; }
    std::string address() const;    // "127.0.0.1:port", as the registry's ServerIP holds it
    std::string serviceUrl() const; // "http://" + address() + service path

    Store& store() { return *store_; }
    // Report queries running now.
    int reportsRunning() const { return service_->reportsRunning(); }
    // Bytes of request bodies being read now.
    std::size_t bodyBytesInFlight() const { return bodyBytes_; }
    const ServerOptions& options() const { return options_; }

    // Faults by operation name; "*" stands for every operation without one of its own.
    void setFault(const std::string& operation, Fault fault);
    void clearFaults();

    std::vector<LoggedRequest> requests() const;
    std::vector<LoggedRequest> requests(const std::string& operation) const;
    void clearRequests();
    // The requests a Stall fault holds now: received, not yet answered (the
    // log has a request only once it was answered).
    int stalledRequests() const { return stalled_; }

    // The reply of the lookup page for an installation identifier, as raw text.
    void setLookupReply(const std::string& id, const std::string& reply);
    // The reply of the address search for a query text, as raw text.
    void setSearchReply(const std::string& query, const std::string& reply);

    // Answers one SOAP request as the HTTP handler does, without the fault
    // plan: for benchmarks and tests that need no socket.
    struct Answer {
        int status = 200;
        std::string contentType = "text/xml; charset=utf-8";
        std::string body;
        std::string operation;
    };
    Answer answerSoap(const std::string& body, const std::string& soapAction);

private:
    void route();
    void handleSoap(const httplib::Request& req, httplib::Response& res, LoggedRequest& entry);
    void handleLookup(const httplib::Request& req, httplib::Response& res);
    void handleSearch(const httplib::Request& req, httplib::Response& res);
    // The support service (StandinSupport.cpp).
    void handleSupport(const httplib::Request& req, httplib::Response& res, LoggedRequest& entry);
    void handleControl(const httplib::Request& req, httplib::Response& res);
    // Answers with the reply set for key, if any.
    bool cannedReply(const std::map<std::string, std::string>& replies, const std::string& key,
                     httplib::Response& res);
    std::optional<Fault> takeFault(const std::string& operation);
    // Logs entry with the request's body (its passwords masked).
    void log(LoggedRequest entry, const std::string& body);
    bool stall(int seconds);

    // The bytes of one request's body, counted among those in flight while
    // it lives; not held when they would pass the server's limit.
    class BodyInFlight {
    public:
        BodyInFlight(Server& server, std::size_t bytes);
        ~BodyInFlight();
        BodyInFlight(const BodyInFlight&) = delete;
        BodyInFlight& operator=(const BodyInFlight&) = delete;
        bool held() const { return held_; }

    private:
        Server& server_;
        std::size_t bytes_;
        bool held_ = true;
    };
    std::atomic<std::size_t> bodyBytes_{0};

    ServerOptions options_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Service> service_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::map<std::string, Fault> faults_;
    std::deque<LoggedRequest> log_;
    std::size_t logBytes_ = 0; // held by log_
    std::uint64_t sequence_ = 0;
    std::map<std::string, std::string> lookupReplies_;
    std::map<std::string, std::string> searchReplies_;

    std::mutex stopMutex_;
    std::condition_variable stopped_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> stalled_{0};
};

} // namespace standin
