#include "platform/WorkerPool.h"

#include <algorithm>

namespace qev {

WorkerPool::WorkerPool(int threads) : maxThreads_(threads < 1 ? 1 : threads) {}

WorkerPool::~WorkerPool() {
    waitForDone();
}

void WorkerPool::start(std::function<void()> work) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        ended = takeEnded();
        queue_.push_back(std::move(work));
        if (waiting_ == 0 && int(threads_.size()) < maxThreads_) {
            std::thread thread([this] { run(); });
            threads_.push_back(std::move(thread));
        } else {
            wake_.notify_one();
        }
    }
    for (std::thread& thread : ended)
        thread.join();
}

void WorkerPool::waitForDone() {
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
        // The workers waiting for more work end now rather than at their time.
        ending_ = true;
        wake_.notify_all();
        idle_.wait(lock, [this] { return threads_.size() == endedIds_.size(); });
        ending_ = false;
        ended = takeEnded();
    }
    for (std::thread& thread : ended)
        thread.join();
}

std::vector<std::thread> WorkerPool::takeEnded() {
    std::vector<std::thread> ended;
    for (const std::thread::id id : endedIds_) {
        const auto it = std::find_if(threads_.begin(), threads_.end(),
                                     [id](const std::thread& t) { return t.get_id() == id; });
        ended.push_back(std::move(*it));
        threads_.erase(it);
    }
    endedIds_.clear();
    return ended;
}

WorkerPool& SharedWorkerPool() {
    static WorkerPool pool(int(std::max(2u, std::thread::hardware_concurrency())));
    return pool;
}

void WorkerPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A worker waits a little for more work, then ends: none outlives its
        // work by long, so none is left when the process ends and the
        // libraries it used (the HTTP client's TLS state) clean up after it.
        ++waiting_;
        wake_.wait_for(lock, kIdleEnd, [this] { return ending_ || !queue_.empty(); });
        --waiting_;
        if (queue_.empty()) {
            endedIds_.push_back(std::this_thread::get_id());
            idle_.notify_all();
            return;
        }
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
        --busy_;
        if (queue_.empty() && busy_ == 0)
            idle_.notify_all();
    }
}

} // namespace qev
