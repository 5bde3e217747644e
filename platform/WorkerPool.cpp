#include "platform/WorkerPool.h"

#include "platform/Machine.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <pthread.h>

namespace kestrane {

// One forEach's items. Every index below `count` is claimed by exactly one thread and settled by
// it, run or passed over; the caller returns once all are settled, so no thread touches `part`
// after that (a runner queued late claims an index past the end and leaves).
struct WorkerPool::Batch {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* part = nullptr;
    std::stop_token stop;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> passedOver{false};
    std::mutex lock;
    std::condition_variable settledAll;
    std::size_t settled = 0;
    std::exception_ptr failure;
};

WorkerPool::WorkerPool(std::size_t threads) {
    const std::size_t n = std::max<std::size_t>(threads, 1);
    threads_.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard guard(lock_);
        finishing_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

namespace {

std::atomic<WorkerPool*> processPool{nullptr};
std::mutex processPoolMaking;

} // namespace

std::size_t WorkerPool::processThreadsFor(unsigned hardwareThreads) {
    return std::max(hardwareThreads, 2U);
}

int WorkerPool::walkWorkersFor(long processors) {
    return static_cast<int>(std::min(std::max(processors - 2, 1L), 8L));
}

int WorkerPool::walkWorkers() {
    static const int count = walkWorkersFor(Machine::onlineProcessors());
    return count;
}

int WorkerPool::contentReaders() {
    return std::min(Machine::usableProcessors(), 8);
}

WorkerPool& WorkerPool::process() {
    // A child forked from this process has none of the pool's threads, and its lock and wake-up
    // may be caught mid-use: it makes a pool of its own at its first use, leaving the copy alone.
    static const bool forkHandled = [] {
        ::pthread_atfork(nullptr, nullptr, [] {
            processPool.store(nullptr, std::memory_order_relaxed);
            new (&processPoolMaking) std::mutex;
        });
        return true;
    }();
    (void)forkHandled;
    if (WorkerPool* pool = processPool.load(std::memory_order_acquire)) return *pool;
    const std::lock_guard guard(processPoolMaking);
    WorkerPool* pool = processPool.load(std::memory_order_relaxed);
    if (!pool) {
        pool = new WorkerPool(processThreadsFor(std::thread::hardware_concurrency()));
        processPool.store(pool, std::memory_order_release);
    }
    return *pool;
}

void WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::loop() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock held(lock_);
            wake_.wait(held, [this] { return finishing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

bool WorkerPool::runOneQueued() {
    std::function<void()> task;
    {
        std::lock_guard guard(lock_);
        if (queue_.empty()) return false;
        task = std::move(queue_.front());
        queue_.pop_front();
    }
    task();
    return true;
}

void WorkerPool::runItems(Batch& batch) {
    std::size_t settled = 0;
    for (std::size_t i = batch.next++; i < batch.count; i = batch.next++) {
        if (batch.failed || batch.stop.stop_requested()) {
            batch.passedOver = true;
        } else {
            try {
                (*batch.part)(i);
            } catch (...) {
                std::lock_guard guard(batch.lock);
                if (!batch.failure) batch.failure = std::current_exception();
                batch.failed = true;
            }
        }
        ++settled;
    }
    if (settled == 0) return;
    std::lock_guard guard(batch.lock);
    batch.settled += settled;
    if (batch.settled == batch.count) batch.settledAll.notify_all();
}

bool WorkerPool::forEach(std::size_t count, const std::function<void(std::size_t)>& part,
                         std::stop_token stop, std::size_t width) {
    if (count == 0) return !stop.stop_requested();
    auto batch = std::make_shared<Batch>();
    batch->count = count;
    batch->part = &part;
    batch->stop = std::move(stop);
    const std::size_t widest = width == 0 ? threads_.size() + 1 : width;
    const std::size_t helpers = std::min(widest, count) - 1;
    for (std::size_t k = 0; k < helpers; ++k)
        post([batch] { runItems(*batch); });
    runItems(*batch);

    auto allSettled = [&] {
        std::lock_guard guard(batch->lock);
        return batch->settled == batch->count;
    };
    // The items still running are on threads that run them now; queued work is helped with
    // meanwhile, and once none is left the caller sleeps until its last item is done.
    while (!allSettled() && runOneQueued()) {
    }
    {
        std::unique_lock held(batch->lock);
        batch->settledAll.wait(held, [&] { return batch->settled == batch->count; });
        if (batch->failure) std::rethrow_exception(batch->failure);
    }
    return !batch->passedOver;
}

struct TaskGroup::Task {
    std::function<void()> work;
    std::atomic<bool> taken = false;
};

void TaskGroup::start(std::function<void()> task) {
    auto entry = std::make_shared<Task>();
    entry->work = std::move(task);
    {
        std::lock_guard guard(lock_);
        waiting_.push_back(entry);
    }
    pool_.post([this, entry] { run(entry); });
}

void TaskGroup::run(const std::shared_ptr<Task>& task) {
    // Taken first, without the group: a pool thread that comes to a task wait() already ran finds
    // it taken and never touches the group, which may be gone by then. Until the taker has moved
    // it to the running ones below, the task still counts as waiting.
    if (task->taken.exchange(true)) return;
    {
        std::lock_guard guard(lock_);
        std::erase(waiting_, task);
        ++running_;
    }
    try {
        task->work();
    } catch (...) {
        // A task's failure is its own: the group runs on.
    }
    std::lock_guard guard(lock_);
    --running_;
    ended_.notify_all();
}

void TaskGroup::wait() {
    while (true) {
        std::shared_ptr<Task> next;
        {
            std::lock_guard guard(lock_);
            if (waiting_.empty()) break;
            next = waiting_.front();
        }
        run(next);
    }
    std::unique_lock held(lock_);
    ended_.wait(held, [this] { return running_ == 0 && waiting_.empty(); });
}

} // namespace kestrane
