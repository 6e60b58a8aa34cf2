#pragma once
// Locks shared by name between the threads of this process and every process
// of the user's session, and the session folder where such shared things live.

#include <QString>
#include <memory>

namespace qev {

// The folder of this user session where the program's processes meet: the
// subfolder "qevtrak" of the runtime folder (XDG_RUNTIME_DIR), created
// owner-only when missing. Resolved at every call, so a process that changes
// its environment meets the processes of the new one. Empty when the folder
// cannot be made.
QString SessionFolder();

// A named lock. Two NamedLock objects of the same name exclude each other,
// whether they live in one thread, in two threads or in two processes of the
// session. The thread that holds the lock may take it again (each lock() needs
// its unlock()). A process that ends releases what it held.
//
// The cross-process part is an flock on "lock-<name>" in the session folder;
// the in-process part is a mutex shared by every object of that name.
class NamedLock {
public:
    explicit NamedLock(const QString& name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Waits for the lock, at most timeoutMs milliseconds (forever when
    // negative). False on time-out or when the lock file cannot be opened.
    bool lock(int timeoutMs = -1);
    bool tryLock() { return lock(0); }
    // Releases one lock() of the calling thread.
    void unlock();

    const QString& name() const { return name_; }
    // False when the lock file could not be opened: lock() then always fails.
    bool isValid() const;

    struct Shared; // per lock file, shared by the objects of this process

private:
    QString name_;
    std::shared_ptr<Shared> shared_;
};

// Holds a NamedLock for as long as it lives.
class NamedLockGuard {
public:
    explicit NamedLockGuard(NamedLock& lock, int timeoutMs = -1)
        : lock_(lock), locked_(lock.lock(timeoutMs)) {}
    ~NamedLockGuard() {
        if (locked_)
            lock_.unlock();
    }
    NamedLockGuard(const NamedLockGuard&) = delete;
    NamedLockGuard& operator=(const NamedLockGuard&) = delete;
    bool locked() const { return locked_; }

private:
    NamedLock& lock_;
    bool locked_;
};

} // namespace qev
