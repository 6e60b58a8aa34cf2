/*
 * Keeps one session's address, ticket, privileges and transport factory behind a single mutex, and
 * tracks the current session in a process-wide atomic pointer. Each accessor holds the lock only
 * for the copy it reads or writes, so a caller on any thread gets a consistent snapshot of that
 * one member but not of several together. ScopedServiceSession swaps its session in on
 * construction and, on destruction, puts the previous pointer back only if its own session is
 * still current. When scopes end out of order, the later destructor therefore leaves the newer
 * session in place.
 */
#include "webservice/ServiceSession.h"

#include "webservice/SoapHttpTransport.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace WS = WebServiceGPS;

namespace qev {

QString ServiceSession::address() const {
    std::lock_guard lock(mutex_);
    return address_;
}

void ServiceSession::setAddress(const QString& address) {
    std::lock_guard lock(mutex_);
    address_ = address;
}

QString ServiceSession::ticket() const {
    std::lock_guard lock(mutex_);
    return ticket_;
}

void ServiceSession::setTicket(const QString& ticket) {
    std::lock_guard lock(mutex_);
    ticket_ = ticket;
}

WS::ArrayOfUserPrivilege ServiceSession::privileges() const {
    std::lock_guard lock(mutex_);
    return privileges_;
}

void ServiceSession::setPrivileges(WS::ArrayOfUserPrivilege privileges) {
    std::lock_guard lock(mutex_);
    privileges_ = std::move(privileges);
}

bool ServiceSession::hasPrivilege(WS::UserPrivilege privilege) const {
    std::lock_guard lock(mutex_);
    // Linear scan of the copy held under the lock; an empty list always gives false.
    return std::find(privileges_.begin(), privileges_.end(), privilege) != privileges_.end();
}

// transportFactory_ is left as it is, so a test's fake transport survives a logout.
void ServiceSession::clear() {
    std::lock_guard lock(mutex_);
    address_.clear();
    ticket_.clear();
    privileges_.clear();
}

WS::SoapTransportFactory ServiceSession::setTransportFactory(WS::SoapTransportFactory factory) {
    std::lock_guard lock(mutex_);
    // std::exchange hands back the old factory, so a test can restore it when it is done.
    return std::exchange(transportFactory_, std::move(factory));
}

std::unique_ptr<WS::ISoapTransport>
ServiceSession::makeTransport(const std::atomic<bool>* cancel) const {
    // The factory is copied under the lock and called after it is released, so a slow factory does
    // not block the other accessors. A factory that calls back into this session does not deadlock
    // on the non-recursive mutex either.
    WS::SoapTransportFactory factory;
    {
        std::lock_guard lock(mutex_);
        factory = transportFactory_;
    }
    if (factory)
        return factory();
    SoapHttpOptions options;
    // A null cancel stays null here; the transport then falls back to ServiceCancelFlag() when it
    // posts.
    options.cancelFlag = cancel;
    return std::make_unique<SoapHttpTransport>(options);
}

namespace {

// Starts null; nothing in this file makes a session on first use.
std::atomic<ServiceSession*> current{nullptr};

} // namespace

ServiceSession* FindCurrentServiceSession() {
    return current.load();
}

ServiceSession& CurrentServiceSession() {
    if (ServiceSession* session = current.load())
        return *session;
    // Reached only while no ScopedServiceSession is alive, or while one made with nullptr is the
    // latest.
    throw NoServiceSession();
}

ScopedServiceSession::ScopedServiceSession(ServiceSession* session)
    : session_(session), previous_(current.exchange(session)) {}

ScopedServiceSession::~ScopedServiceSession() {
    ServiceSession* expected = session_;
    // Restores previous_ only if this scope's session is still current. If a newer scope has taken
    // over, the exchange fails and the newer one is left in place.
    current.compare_exchange_strong(expected, previous_);
}

} // namespace qev
