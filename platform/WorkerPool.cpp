#include "platform/WorkerPool.h"

#include <algorithm>

namespace qev {

WorkerPool::WorkerPool(int threads) : maxThreads_(threads < 1 ? 1 : threads) {}

WorkerPool::~WorkerPool() {
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void WorkerPool::start(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        if (waiting_ < int(queue_.size()) && int(threads_.size()) < maxThreads_)
            threads_.emplace_back([this] { run(); });
    }
    wake_.notify_one();
}

void WorkerPool::waitForDone() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

WorkerPool& SharedWorkerPool() {
    static WorkerPool pool(int(std::max(2u, std::thread::hardware_concurrency())));
    return pool;
}

void WorkerPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --waiting_;
        if (queue_.empty())
            return;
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
