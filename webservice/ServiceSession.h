#pragma once
// The fleet service session: the server's address, the ticket, the logged-in
// user's privileges and where calls get their transport. The program owns one
// (so does the companion library) and hands it to the service wrapper; the
// wrapper's calls read it on whatever thread they run, so every member locks.
//
// Written at login, at start-up, when the main window is created and by the
// library's exports; read by every call. Nothing here clears the ticket on a
// failed call.

#include "webservice/WebServiceGPS.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace qev {

class ServiceSession {
public:
    ServiceSession() = default;
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;

    // The service address ("http://" + server + service path); empty until
    // the login.
    QString address() const;
    void setAddress(const QString& address);
    // The ticket sent with every call but the login's; set by a successful
    // UserAuth.
    QString ticket() const;
    void setTicket(const QString& ticket);
    WebServiceGPS::ArrayOfUserPrivilege privileges() const;
    void setPrivileges(WebServiceGPS::ArrayOfUserPrivilege privileges);
    // True when the privileges hold the value; false for an empty list.
    bool hasPrivilege(WebServiceGPS::UserPrivilege privilege) const;
    // Address, ticket and privileges emptied (the transport is kept).
    void clear();

    // One transport per call, used for all of its attempts. Unset (the
    // default), calls go over HTTP (SoapHttpTransport). Tests put a fake in;
    // returns the factory it replaces.
    WebServiceGPS::SoapTransportFactory
    setTransportFactory(WebServiceGPS::SoapTransportFactory factory);
    // cancel: a flag that ends the HTTP transport's post when raised, in place
    // of the process-wide one; nullptr for that one. A factory set by a test
    // makes its transport as it likes.
    std::unique_ptr<WebServiceGPS::ISoapTransport>
    makeTransport(const std::atomic<bool>* cancel = nullptr) const;

private:
    mutable std::mutex mutex_;
    QString address_;
    QString ticket_;
    WebServiceGPS::ArrayOfUserPrivilege privileges_;
    WebServiceGPS::SoapTransportFactory transportFactory_;
};

// The Spanish text of a call made where no session is current.
inline const char* const kNoServiceSessionText = "No hay ninguna sesión abierta con el servidor.";

// Thrown where a session is needed and none is current; what() is
// kNoServiceSessionText (UTF-8).
class NoServiceSession : public std::runtime_error {
public:
    NoServiceSession() : std::runtime_error(kNoServiceSessionText) {}
};

// The session that calls made without one of their own use: the one that its
// owner (the program, the library, a test's main) made current with
// ScopedServiceSession; nullptr while none is. Nothing makes one on first use.
ServiceSession* FindCurrentServiceSession();
// The same for callers that cannot go on without one: throws NoServiceSession
// while none is current.
ServiceSession& CurrentServiceSession();

// Makes a session current for its life; the one current before comes back
// after (unless another was made current since and is still). Made by the
// session's owner on the GUI thread before any call runs. nullptr: none is
// current for its life.
class ScopedServiceSession {
public:
    explicit ScopedServiceSession(ServiceSession* session);
    explicit ScopedServiceSession(ServiceSession& session) : ScopedServiceSession(&session) {}
    ~ScopedServiceSession();
    ScopedServiceSession(const ScopedServiceSession&) = delete;
    ScopedServiceSession& operator=(const ScopedServiceSession&) = delete;

private:
    ServiceSession* session_;
    ServiceSession* previous_;
};

// A session of the owner's own, current for the owner's life: what the
// program, the library, a test run or a tool keeps while its calls run.
class OwnedServiceSession {
public:
    OwnedServiceSession() : current_(session_) {}
    ServiceSession& session() { return session_; }

private:
    ServiceSession session_;
    ScopedServiceSession current_;
};

} // namespace qev
