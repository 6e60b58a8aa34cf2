#include "standin/StandinServer.h"

#include "standin/StandinGeo.h"
#include "standin/StandinPolicy.h"
#include "standin/StandinService.h"
#include "standin/StandinText.h"

#include "webservice/WebServiceGPS.h"

#include <httplib.h>
#include <pugixml.hpp>
#include <zlib.h>

#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace standin {

namespace {

constexpr const char* kSoapNs = WebServiceGPS::kSoapEnvelopeNamespace;

// Whether the client takes gzip (as the HTTP library judges it: the word
// anywhere in Accept-Encoding).
bool acceptsGzip(const httplib::Request& req) {
    std::string accepted = req.get_header_value("Accept-Encoding");
    for (char& c : accepted)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return accepted.find("gzip") != std::string::npos;
}

// An answer body gzip-compressed at the given level; the server leaves
// compressing to the fastest level of its own, as the library's default costs
// more time on the loopback than it saves.
void setSoapContent(const httplib::Request& req, httplib::Response& res, std::string body,
                    const std::string& contentType) {
    if (body.empty() || !acceptsGzip(req)) {
        res.set_content(std::move(body), contentType);
        return;
    }
    // A body given with its length is sent as it stands (the library
    // compresses only bodies it holds itself).
    auto shared = std::make_shared<std::string>(gzipText(body, kAnswerGzipLevel));
    res.set_header("Content-Encoding", "gzip");
    res.set_content_provider(shared->size(), contentType,
                             [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                 sink.write(shared->data() + offset,
                                            std::min(length, shared->size() - offset));
                                 return true;
                             });
}

pugi::xml_node firstElement(const pugi::xml_node& parent) {
    return parent.find_child(
        [](const pugi::xml_node& c) { return c.type() == pugi::node_element; });
}

// Closes the connection a request came on, from inside its handler: the
// socket is found by its two ports and shut down, so the client reads no
// answer at all. The server's own write then fails and it closes the socket.
void dropConnection(const httplib::Request& req) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    while (const dirent* e = readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (fd <= 2)
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0)
            continue;
        const auto port = [](const sockaddr_storage& a) {
            if (a.ss_family == AF_INET)
                return static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port));
            if (a.ss_family == AF_INET6)
                return static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port));
            return -1;
        };
        if (port(local) == req.local_port && port(peer) == req.remote_port) {
            linger l{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    closedir(dir);
}

// What an entry holds in the log: the memory its texts take, not their
// lengths (a text cut or masked in place keeps its first allocation).
std::size_t entryBytes(const LoggedRequest& e) {
    std::size_t n = sizeof e + e.method.capacity() + e.path.capacity() + e.operation.capacity() +
                    e.body.capacity() + e.fault.capacity() +
                    e.headers.capacity() * sizeof(e.headers[0]);
    for (const auto& [k, v] : e.headers)
        n += k.capacity() + v.capacity();
    return n;
}

// Replaces the text of every element named Password (with or without a
// prefix) in an XML body.
void maskPasswords(std::string& body) {
    static constexpr std::string_view kName = "Password";
    for (std::size_t at = body.find(kName); at != std::string::npos;
         at = body.find(kName, at + kName.size())) {
        const std::size_t lt = body.rfind('<', at);
        if (lt == std::string::npos)
            continue;
        const std::string_view prefix(body.data() + lt + 1, at - lt - 1);
        if (!prefix.empty() &&
            (prefix.back() != ':' || prefix.find_first_of(" \t\r\n/<>\"'=") != prefix.npos))
            continue;
        const std::size_t after = at + kName.size();
        if (after >= body.size() ||
            (body[after] != '>' && !std::isspace((unsigned char)body[after])))
            continue;
        const std::size_t gt = body.find('>', after);
        if (gt == std::string::npos)
            return;
        if (body[gt - 1] == '/')
            continue; // <Password/>
        const std::size_t end = body.find('<', gt + 1);
        if (end == std::string::npos)
            return;
        body.replace(gt + 1, end - gt - 1, kMaskedPassword);
        at = gt;
    }
}

// A request that announces no body has none (HTTP/1.1); the server library
// would read one until the peer closes the connection.
bool announcesNoBody(const httplib::Request& req) {
    return !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding");
}

// The operation a SOAP request names in its SOAPAction header (the text after
// the last '/'), or null.
const OperationRule* actionOperation(const httplib::Request& req) {
    std::string action = req.get_header_value("SOAPAction");
    if (action.size() >= 2 && action.front() == '"' && action.back() == '"')
        action = action.substr(1, action.size() - 2);
    return findOperation(action.substr(action.rfind('/') + 1));
}

// The length a request's body announces; nullopt for a chunked body, whose
// length is not told (it counts as larger than any limit).
std::optional<std::size_t> announcedLength(const httplib::Request& req) {
    if (!req.has_header("Content-Length"))
        return std::nullopt;
    return std::size_t(std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10));
}

// The largest body a request to the service may have: a login is small, and
// anyone may send it; other operations take what their longest text needs
// (StandinPolicy).
std::size_t operationBodyLimit(const httplib::Request& req) {
    const OperationRule* op = actionOperation(req);
    return requestBodyLimit(op ? op->name : std::string_view(), op && op->hasTicket);
}

// A problem report of the support service: a description and a log file.
constexpr std::size_t kSupportBodyBytes = std::size_t(16) << 20;

bool isControlPath(const std::string& path) {
    return path.rfind("/_standin/", 0) == 0;
}

const char* const kHtmlPage =
    "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1>"
    "<p>The proxy server received an invalid response from an upstream server.</p></body></html>";

} // namespace

const char* faultModeName(FaultMode mode) {
    switch (mode) {
    case FaultMode::None:
        return "none";
    case FaultMode::HttpFault:
        return "http500";
    case FaultMode::ErrorRecord:
        return "error";
    case FaultMode::DropConnection:
        return "drop";
    case FaultMode::TruncatedBody:
        return "truncate";
    case FaultMode::MalformedBody:
        return "malformed";
    case FaultMode::HtmlPage:
        return "html";
    case FaultMode::Stall:
        return "stall";
    case FaultMode::NoResult:
        return "noresult";
    }
    return "none";
}

std::optional<Fault> parseFault(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    // The message of an error record may hold colons: only the first two split.
    for (int i = 0; i < 2; ++i) {
        const auto colon = text.find(':', start);
        if (colon == std::string::npos)
            break;
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    parts.push_back(text.substr(start));
    Fault f;
    for (int m = static_cast<int>(FaultMode::HttpFault); m <= static_cast<int>(FaultMode::NoResult);
         ++m)
        if (parts[0] == faultModeName(static_cast<FaultMode>(m)))
            f.mode = static_cast<FaultMode>(m);
    if (f.mode == FaultMode::None)
        return std::nullopt;
    try {
        if (f.mode == FaultMode::ErrorRecord) {
            f.code = parts.size() > 1 ? std::stoi(parts[1]) : 4;
            f.message = parts.size() > 2 ? parts[2] : "Error simulado del servidor";
        } else if (f.mode == FaultMode::Stall) {
            f.seconds = parts.size() > 1 ? std::stoi(parts[1]) : 10;
        } else if (parts.size() > 1) {
            f.message = text.substr(parts[0].size() + 1);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return f;
}

bool isLoopbackAddress(const std::string& address) {
    std::string a = address;
    if (a.rfind("::ffff:", 0) == 0)
        a = a.substr(7);
    in_addr v4{};
    if (inet_pton(AF_INET, a.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, a.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

Server::Server(ServerOptions options)
    : options_(std::move(options)), store_(std::make_unique<Store>(options_.databasePath)),
      service_(std::make_unique<Service>(*store_, options_.reports)) {
    store_->setSessionIdleLimit(options_.sessionIdle);
}

Server::~Server() {
    stop();
}

bool Server::start(std::string* error) {
    // A client that gives up while an answer is written must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    http_ = std::make_unique<httplib::Server>();
    const std::size_t threads = options_.threads;
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // A connection holds one of the pool's threads while it is open: it is
    // closed after a few requests or a second idle, and the client's next
    // connection waits its turn behind the others', so that more clients than
    // threads are all served.
    http_->set_keep_alive_max_count(kKeepAliveRequests);
    http_->set_keep_alive_timeout(kKeepAliveIdleSeconds);
    http_->set_read_timeout(30);
    http_->set_payload_max_length(64u << 20);
    route();
    port_ = options_.port == 0
                ? http_->bind_to_any_port(options_.host)
                : (http_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
    if (port_ <= 0) {
        if (error)
            *error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
        http_.reset();
        port_ = 0;
        return false;
    }
    stopping_ = false;
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!http_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!http_->is_running()) {
        if (error)
            *error = "the server did not start";
        stop();
        return false;
    }
    return true;
}

void Server::stop() {
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (http_)
        http_->stop();
    if (thread_.joinable())
        thread_.join();
    http_.reset();
}

bool Server::running() const {
    return http_ && http_->is_running();
}

std::string Server::address() const {
    return options_.host + ":" + std::to_string(port_);
}

std::string Server::serviceUrl() const {
    return "http://" + address() + kServicePath;
}

void Server::setFault(const std::string& operation, Fault fault) {
    std::lock_guard lock(mutex_);
    if (fault.mode == FaultMode::None)
        faults_.erase(operation);
    else
        faults_[operation] = std::move(fault);
}

void Server::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> Server::takeFault(const std::string& operation) {
    std::lock_guard lock(mutex_);
    auto it = faults_.find(operation);
    if (it == faults_.end())
        it = faults_.find("*");
    if (it == faults_.end())
        return std::nullopt;
    Fault f = it->second;
    if (it->second.count > 0 && --it->second.count == 0)
        faults_.erase(it);
    return f;
}

std::vector<LoggedRequest> Server::requests() const {
    std::lock_guard lock(mutex_);
    return {log_.begin(), log_.end()};
}

std::vector<LoggedRequest> Server::requests(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    std::vector<LoggedRequest> out;
    for (const auto& e : log_)
        if (e.operation == operation)
            out.push_back(e);
    return out;
}

void Server::clearRequests() {
    std::deque<LoggedRequest> old;
    {
        std::lock_guard lock(mutex_);
        old.swap(log_);
        logBytes_ = 0;
    }
    old.clear();
    // Large bodies freed in the middle of the heap stay with the process
    // unless it is trimmed.
    malloc_trim(0);
}

void Server::log(LoggedRequest entry, const std::string& body) {
    // Masked in a passing copy, then kept as a copy of its own length: a
    // large body whose password is masked keeps no more than its text.
    std::string masked = body;
    maskPasswords(masked);
    entry.body.assign(masked, 0, std::min(masked.size(), options_.logBytes));
    masked = {};
    entry.headers.shrink_to_fit();
    const std::size_t bytes = entryBytes(entry);
    std::lock_guard lock(mutex_);
    entry.sequence = ++sequence_;
    log_.push_back(std::move(entry));
    logBytes_ += bytes;
    while (log_.size() > 1 && (log_.size() > options_.logLimit || logBytes_ > options_.logBytes)) {
        logBytes_ -= entryBytes(log_.front());
        log_.pop_front();
    }
}

void Server::setLookupReply(const std::string& id, const std::string& reply) {
    std::lock_guard lock(mutex_);
    lookupReplies_[id] = reply;
}

void Server::setSearchReply(const std::string& query, const std::string& reply) {
    std::lock_guard lock(mutex_);
    searchReplies_[query] = reply;
}

Server::BodyInFlight::BodyInFlight(Server& server, std::size_t bytes)
    : server_(server), bytes_(bytes) {
    std::size_t now = server.bodyBytes_.load();
    do {
        if (now + bytes > server.options_.bodiesInFlightBytes && now > 0) {
            bytes_ = 0;
            held_ = false;
            return;
        }
    } while (!server.bodyBytes_.compare_exchange_weak(now, now + bytes));
}

Server::BodyInFlight::~BodyInFlight() {
    if (held_)
        server_.bodyBytes_.fetch_sub(bytes_);
}

bool Server::stall(int seconds) {
    ++stalled_;
    std::unique_lock lock(stopMutex_);
    const bool answered = !stopped_.wait_for(lock, std::chrono::seconds(seconds),
                                             [this] { return stopping_.load(); });
    --stalled_;
    return answered;
}

void Server::route() {
    const auto logged = [this](auto handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            LoggedRequest entry;
            entry.method = req.method;
            entry.path = req.target;
            for (const auto& [k, v] : req.headers)
                entry.headers.emplace_back(k, v);
            handler(req, res, entry);
            const bool drop = entry.fault == faultModeName(FaultMode::DropConnection);
            entry.status = drop ? 0 : res.status;
            log(std::move(entry), req.body);
            // The connection is dropped only once the request is in the log,
            // so a client that retries at once finds both requests there.
            if (drop)
                dropConnection(req);
        };
    };
    http_->Get(kServicePath,
               logged([](const httplib::Request&, httplib::Response& res, LoggedRequest&) {
                   res.set_content("<html><body><h1>WebServiceGPS</h1></body></html>",
                                   "text/html; charset=utf-8");
               }));
    // Bodies are read here rather than by the server: a body is read only within its limit and the
    // server's bound of bodies read at once; past either it is read to its end and dropped, so that
    // the client gets its refusal and the connection stays in step, and
    // nothing of it is kept (left unread, it would be taken whole for the
    // next request).
    const auto bounded = [this](auto limitOf, auto handler) {
        return [this, limitOf, handler](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& read) {
            const auto refuse = [&](int status, const char* text) {
                read([](const char*, std::size_t) { return true; });
                res.status = status;
                res.set_content(text, "text/plain; charset=utf-8");
            };
            const std::optional<std::size_t> length = announcedLength(req);
            if (!length || *length > limitOf(req))
                return refuse(413, "La petición es mayor de lo que admite su operación.\n");
            const BodyInFlight body(*this, *length);
            if (!body.held())
                return refuse(503, "El servidor está recibiendo demasiadas peticiones grandes a "
                                   "la vez. Inténtelo de nuevo en unos segundos.\n");
            httplib::Request whole = req;
            whole.body.reserve(*length);
            read([&whole](const char* data, std::size_t n) {
                whole.body.append(data, n);
                return true;
            });
            handler(whole, res);
        };
    };
    http_->Post(kServicePath,
                bounded(operationBodyLimit,
                        logged([this](const httplib::Request& req, httplib::Response& res,
                                      LoggedRequest& e) { handleSoap(req, res, e); })));
    http_->Get("/qevtrak.php", logged([this](const httplib::Request& req, httplib::Response& res,
                                             LoggedRequest&) { handleLookup(req, res); }));
    http_->Get("/search", logged([this](const httplib::Request& req, httplib::Response& res,
                                        LoggedRequest&) { handleSearch(req, res); }));
    http_->Post(kSupportPath,
                bounded([](const httplib::Request&) { return kSupportBodyBytes; },
                        logged([this](const httplib::Request& req, httplib::Response& res,
                                      LoggedRequest& e) { handleSupport(req, res, e); })));
    // Before any body is read: control requests from beyond the loopback are
    // refused, and a POST that announces no body is answered at once.
    http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const bool control = options_.controlEndpoint && isControlPath(req.path);
        if (control && !isLoopbackAddress(req.remote_addr)) {
            res.status = 403;
            res.set_content("control requests are served to the loopback only\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        if ((req.method == "POST" || req.method == "PUT") && announcesNoBody(req)) {
            if (control) {
                handleControl(req, res);
            } else {
                res.status = 411;
                res.set_content("La petición debe indicar la longitud de su contenido "
                                "(Content-Length).\n",
                                "text/plain; charset=utf-8");
            }
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    if (options_.controlEndpoint) {
        const auto control = [this](const httplib::Request& req, httplib::Response& res) {
            handleControl(req, res);
        };
        http_->Get(R"(/_standin/.*)", control);
        http_->Post(R"(/_standin/.*)", control);
    }
}

Server::Answer Server::answerSoap(const std::string& body, const std::string& soapAction) {
    Answer a;
    const auto fault = [&a](std::string_view code, const std::string& text) {
        a.status = 500;
        a.body = soapFault(code, text);
        return a;
    };
    pugi::xml_document doc;
    const auto parsed =
        doc.load_buffer(body.data(), body.size(), pugi::parse_default & ~pugi::parse_eol);
    if (!parsed)
        return fault("soap:Client", "Petición mal formada: el XML no es válido a partir del byte " +
                                        std::to_string(parsed.offset));
    const auto envelope = doc.document_element();
    if (localName(envelope) != "Envelope" || namespaceOf(envelope) != kSoapNs)
        return fault("soap:VersionMismatch", "La petición no es un sobre SOAP 1.1");
    pugi::xml_node soapBody;
    for (auto c = envelope.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        const std::string name = localName(c);
        if (namespaceOf(c) != kSoapNs || (name != "Header" && name != "Body") ||
            (name == "Header" && soapBody))
            return fault("soap:Client",
                         "Elemento inesperado en el sobre: " + std::string(c.name()));
        if (name == "Body") {
            if (soapBody)
                return fault("soap:Client", "El sobre tiene dos cuerpos");
            soapBody = c;
        }
    }
    if (!soapBody)
        return fault("soap:Client", "El sobre no tiene cuerpo");
    int elements = 0;
    for (auto c = soapBody.first_child(); c; c = c.next_sibling())
        elements += c.type() == pugi::node_element;
    if (elements != 1)
        return fault("soap:Client", "El cuerpo debe tener exactamente un elemento");
    const auto element = firstElement(soapBody);
    a.operation = localName(element);
    const OperationRule* op = findOperation(a.operation);
    const std::string ns = service_->targetNamespace();
    if (!op)
        return fault("soap:Client", "Operación desconocida: " + a.operation);
    if (namespaceOf(element) != ns)
        return fault("soap:Client",
                     "La operación " + a.operation + " no está en el espacio de nombres " + ns);
    std::string action = soapAction;
    if (action.size() >= 2 && action.front() == '"' && action.back() == '"')
        action = action.substr(1, action.size() - 2);
    if (action != ns + a.operation)
        return fault("soap:Client", "La SOAPAction \"" + soapAction +
                                        "\" no corresponde a la operación " + a.operation);
    if (const std::string problem = checkRequest(element, a.operation, ns); !problem.empty())
        return fault("soap:Client", "Petición no válida: " + problem);

    std::optional<SessionInfo> session;
    if (op->hasTicket) {
        session = store_->session(childNamed(element, op->ticketElement).child_value());
        if (!session) {
            a.body = errorAnswer(*op, ns, kTicketInvalid,
                                 "Sesión no válida. Vuelva a iniciar la sesión.",
                                 "Ticket desconocido o caducado");
            return a;
        }
    }
    try {
        a.body = service_->handle(*op, element, session ? &*session : nullptr);
    } catch (const ServiceFault& e) {
        return fault("soap:Client", e.what());
    } catch (const std::bad_alloc&) {
        return fault("soap:Server",
                     "Error del servidor: no tiene memoria suficiente para atender la petición.");
    } catch (const std::exception& e) {
        return fault("soap:Server", std::string("Error del servidor: ") + e.what());
    }
    return a;
}

void Server::handleSoap(const httplib::Request& req, httplib::Response& res, LoggedRequest& entry) {
    Answer a = answerSoap(req.body, req.get_header_value("SOAPAction"));
    entry.operation = a.operation;
    std::optional<Fault> f;
    if (a.status == 200 && !a.operation.empty())
        f = takeFault(a.operation);
    if (f) {
        entry.fault = faultModeName(f->mode);
        const OperationRule* op = findOperation(a.operation);
        switch (f->mode) {
        case FaultMode::None:
            break;
        case FaultMode::HttpFault:
            a.status = 500;
            a.body = soapFault("soap:Server",
                               f->message.empty() ? "Fallo simulado del servidor" : f->message);
            break;
        case FaultMode::ErrorRecord:
            a.body = errorAnswer(*op, service_->targetNamespace(), f->code, f->message,
                                 "Error simulado");
            break;
        case FaultMode::DropConnection:
            return; // dropped by the caller once logged
        case FaultMode::TruncatedBody: {
            auto shared = std::make_shared<std::string>(std::move(a.body));
            res.status = 200;
            res.set_content_provider(shared->size(), a.contentType,
                                     [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0)
                                             return false;
                                         sink.write(shared->data(), shared->size() / 2);
                                         return true;
                                     });
            return;
        }
        case FaultMode::MalformedBody:
            a.body = a.body.substr(0, a.body.size() / 2);
            break;
        case FaultMode::HtmlPage:
            a.status = 200;
            a.contentType = "text/html; charset=utf-8";
            a.body = kHtmlPage;
            break;
        case FaultMode::Stall:
            if (!stall(f->seconds))
                return dropConnection(req);
            break;
        case FaultMode::NoResult:
            a.body = withoutResult(a.body);
            break;
        }
    }
    res.status = a.status;
    setSoapContent(req, res, std::move(a.body), a.contentType);
}

bool Server::cannedReply(const std::map<std::string, std::string>& replies, const std::string& key,
                         httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const auto it = replies.find(key);
    if (it == replies.end())
        return false;
    res.set_content(it->second, "application/json; charset=utf-8");
    return true;
}

void Server::handleLookup(const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.get_param_value("id");
    if (cannedReply(lookupReplies_, id, res))
        return;
    std::string reply;
    if (req.get_param_value("op") != "get")
        reply = "{\"error\":" + jsonString("Operación desconocida") + "}";
    else if (id == options_.installationId)
        reply = "{\"private_url\":" + jsonString(address()) +
                ",\"public_url\":" + jsonString(address()) +
                ",\"database\":" + jsonString(options_.database) + "}";
    else
        reply = "{\"error\":" + jsonString("Identificador de instalación desconocido") + "}";
    res.set_content(reply, "application/json; charset=utf-8");
}

void Server::handleSearch(const httplib::Request& req, httplib::Response& res) {
    const std::string q = req.get_param_value("q");
    if (cannedReply(searchReplies_, q, res))
        return;
    int limit = 10;
    if (req.has_param("limit"))
        limit = std::max(1, std::atoi(req.get_param_value("limit").c_str()));
    res.set_content(searchJson(*store_, q, limit), "application/json; charset=utf-8");
}

void Server::handleControl(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    res.set_content("ok\n", "text/plain");
    if (path == "/_standin/fault" && req.method == "POST") {
        auto f = parseFault(req.get_param_value("mode"));
        if (!f || !req.has_param("op")) {
            res.status = 400;
            res.set_content("unknown fault\n", "text/plain");
            return;
        }
        try {
            if (req.has_param("code"))
                f->code = std::stoi(req.get_param_value("code"));
            if (req.has_param("seconds"))
                f->seconds = std::stoi(req.get_param_value("seconds"));
            if (req.has_param("count"))
                f->count = std::stoi(req.get_param_value("count"));
        } catch (const std::exception&) {
            res.status = 400;
            res.set_content("bad number\n", "text/plain");
            return;
        }
        if (req.has_param("message"))
            f->message = req.get_param_value("message");
        setFault(req.get_param_value("op"), *f);
    } else if (path == "/_standin/faults/clear" && req.method == "POST") {
        clearFaults();
    } else if (path == "/_standin/requests" && req.method == "GET") {
        std::string out = "[";
        for (const auto& e : requests()) {
            if (out.size() > 1)
                out += ",";
            out += "{\"sequence\":" + std::to_string(e.sequence) +
                   ",\"method\":" + jsonString(e.method) + ",\"path\":" + jsonString(e.path) +
                   ",\"operation\":" + jsonString(e.operation) +
                   ",\"status\":" + std::to_string(e.status) + ",\"fault\":" + jsonString(e.fault) +
                   ",\"headers\":{";
            bool first = true;
            for (const auto& [k, v] : e.headers) {
                out += (first ? "" : ",") + jsonString(k) + ":" + jsonString(v);
                first = false;
            }
            out += "},\"body\":" + jsonString(e.body) + "}";
        }
        res.set_content(out + "]", "application/json; charset=utf-8");
    } else if (path == "/_standin/requests/clear" && req.method == "POST") {
        clearRequests();
    } else if (path == "/_standin/lookup" && req.method == "POST") {
        setLookupReply(req.get_param_value("id"), req.body);
    } else if (path == "/_standin/search" && req.method == "POST") {
        setSearchReply(req.get_param_value("q"), req.body);
    } else {
        res.status = 404;
        res.set_content("unknown control request\n", "text/plain");
    }
}

namespace {

// Raw deflate of piece at the level, after the dictionary; the last piece
// finishes the stream, the others end on a byte boundary (a sync flush), so
// that the pieces joined are one stream.
std::string deflatePiece(std::string_view piece, std::string_view dictionary, int level,
                         bool last) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: cannot start");
    if (!dictionary.empty())
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                             uInt(dictionary.size()));
    // A sync flush adds an empty block of 5 bytes at most.
    std::string out(deflateBound(&stream, uLong(piece.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = uInt(piece.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = last ? result == Z_STREAM_END : result == Z_OK && stream.avail_out > 0;
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (!done || stream.avail_in != 0)
        throw std::runtime_error("gzip: incomplete");
    return out;
}

void appendLittleEndian(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

} // namespace

std::string gzipText(std::string_view text, int level) {
    // A large text is compressed in pieces at once, each on a thread of its
    // own and primed with the 32 KB before it (as pigz does): a large fleet's
    // answer is compressed in a fraction of the time, and as small.
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    constexpr std::size_t kWindow = std::size_t(32) << 10;
    const std::size_t count = std::clamp<std::size_t>(text.size() / kPiece, 1, 8);
    const std::size_t size = (text.size() + count - 1) / count;
    // Each piece's deflate and CRC; a single piece (or all, should no thread
    // be had) on this thread.
    const auto launch =
        count > 1 ? std::launch::async | std::launch::deferred : std::launch::deferred;
    std::vector<std::future<std::pair<std::string, uLong>>> pieces;
    for (std::size_t i = 0; i < count; ++i)
        pieces.push_back(std::async(launch, [&, i] {
            const std::size_t begin = i * size;
            const std::string_view piece = text.substr(begin, size);
            const std::size_t primed = std::min(begin, kWindow);
            return std::pair(
                deflatePiece(piece, text.substr(begin - primed, primed), level, i + 1 == count),
                crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(piece.data()),
                        piece.size()));
        }));
    std::vector<std::string> deflated(count);
    std::vector<uLong> crcs(count);
    for (std::size_t i = 0; i < count; ++i)
        std::tie(deflated[i], crcs[i]) = pieces[i].get();
    uLong crc = crcs[0];
    for (std::size_t i = 1; i < count; ++i)
        crc = crc32_combine(crc, crcs[i], z_off_t(std::min(size, text.size() - i * size)));
    // The gzip header of zlib's own (no name, no time, Unix), then the trailer.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8);
    out += char(level == 9 ? 2 : level < 2 ? 4 : 0);
    out += char(3);
    std::size_t total = out.size() + 8;
    for (const auto& d : deflated)
        total += d.size();
    out.reserve(total);
    for (const auto& d : deflated)
        out += d;
    appendLittleEndian(out, std::uint32_t(crc));
    appendLittleEndian(out, std::uint32_t(text.size()));
    return out;
}

} // namespace standin
