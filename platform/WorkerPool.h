#pragma once
// A few worker threads for work made away from the window, and the hand-back
// of its value to the thread that asked.
//
// Work and values pass between threads under a std::mutex, never only through
// Qt's queues: Qt's own locks are out of sight of the thread checker the tests
// run under, so a hand-over through them alone would read as a race. Qt's
// signal is used only to say "look now"; what it announces is read under the
// lock.

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qev {

class WorkerPool {
public:
    // threads: how many workers at most; they are started as work comes.
    explicit WorkerPool(int threads);
    // Waits for the work queued and running and for the workers to end.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues work; a free worker (or a new one, below the limit) runs it. A
    // worker left without work ends after a short while.
    void start(std::function<void()> work);
    // Returns once nothing is queued or running and every worker has ended.
    void waitForDone();

private:
    void run();
    // The workers that ended, out of threads_, to be joined outside the lock.
    std::vector<std::thread> takeEnded();

    static constexpr std::chrono::milliseconds kIdleEnd{500};

    const int maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> endedIds_; // workers gone, still to be joined
    int busy_ = 0;
    int waiting_ = 0;
    bool ending_ = false;
};

// The process's pool for short work away from the window (building rows,
// texts), as many workers as the machine has cores. Lives until exit.
WorkerPool& SharedWorkerPool();

// Runs work on a worker of pool and hands its value to done on owner's
// thread, in a later turn of its event loop; done is never called when the
// owner went first. work must hold copies only: it may outlive the owner.
template <class T>
void RunAway(WorkerPool& pool, QObject* owner, std::function<T()> work,
             std::function<void(T)> done) {
    struct Handover {
        std::mutex mutex;
        std::optional<T> value;
        QPromise<void> announce;
    };
    auto handover = std::make_shared<Handover>();
    auto* watcher = new QFutureWatcher<void>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, handover, done] {
        watcher->deleteLater();
        std::optional<T> value;
        {
            std::lock_guard lock(handover->mutex);
            value = std::move(handover->value);
        }
        if (value)
            done(std::move(*value));
    });
    watcher->setFuture(handover->announce.future());
    handover->announce.start();
    pool.start([handover, work = std::move(work)] {
        T value = work();
        {
            std::lock_guard lock(handover->mutex);
            handover->value = std::move(value);
        }
        handover->announce.finish();
    });
}

} // namespace qev
