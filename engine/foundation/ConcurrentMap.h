#pragma once

#include "engine/foundation/ConcurrentResults.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

namespace kestrane {

namespace detail {

// Hands out the input indices of one batch; reset for every batch.
struct ConcurrentCounter {
    std::mutex lock;
    std::size_t next = 0;
    std::size_t upper = 0;
};

// The helper threads of one map: made once and reused for every batch, since starting threads per
// batch costs more than small transforms (a folder walk maps tens of thousands of leaves).
class ConcurrentCrew {
public:
    ConcurrentCrew(std::size_t helpers, std::function<void()> work) : work_(std::move(work)) {
        threads_.reserve(helpers);
        for (std::size_t k = 0; k < helpers; ++k)
            threads_.emplace_back([this, k] { loop(k); });
    }
    ~ConcurrentCrew() {
        {
            std::lock_guard guard(lock_);
            finished_ = true;
        }
        wake_.notify_all();
    }
    ConcurrentCrew(const ConcurrentCrew&) = delete;
    ConcurrentCrew& operator=(const ConcurrentCrew&) = delete;

    // Lets the first `helpers` threads join one batch and waits until every one of them is done.
    void runBatch(std::size_t helpers, const std::function<void()>& own) {
        {
            std::lock_guard guard(lock_);
            ++generation_;
            joining_ = helpers;
            remaining_ = helpers;
        }
        wake_.notify_all();
        own();
        std::unique_lock held(lock_);
        done_.wait(held, [this] { return remaining_ == 0; });
    }

private:
    void loop(std::size_t index) {
        std::size_t seen = 0;
        while (true) {
            {
                std::unique_lock held(lock_);
                wake_.wait(held, [&] { return finished_ || generation_ != seen; });
                if (finished_) return;
                seen = generation_;
                if (index >= joining_) continue;
            }
            work_();
            {
                std::lock_guard guard(lock_);
                --remaining_;
            }
            done_.notify_one();
        }
    }

    std::function<void()> work_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::size_t generation_ = 0;
    std::size_t joining_ = 0;
    std::size_t remaining_ = 0;
    bool finished_ = false;
    std::vector<std::jthread> threads_; // last member: joined before the state above goes away
};

} // namespace detail

// Transforms every item on at most max(workers, 1) threads at once and returns the results in
// input order. Items run in batches of max(workers * perWorker, 1); each batch is a barrier, and
// the stop token is looked at only before each batch and once at the end, so a started batch
// always runs to its end. Returns nullopt when a stop was requested (never a partial array).
// The transform must be safe to run on several threads at once. Blocks the calling thread.
// An exception thrown by the transform ends the map after the running batch and is rethrown.
// `beforeBatch`, when given, is called on the calling thread before each batch with the number of
// items done so far.
template <class T, class F>
auto concurrentMap(const std::vector<T>& items, int workers, int perWorker, F&& transform,
                   std::stop_token stop = {}, const std::function<void(std::size_t)>& beforeBatch = {})
    -> std::optional<std::vector<std::invoke_result_t<F&, const T&>>> {
    using U = std::invoke_result_t<F&, const T&>;
    const std::size_t n = items.size();
    if (n == 0) {
        if (stop.stop_requested()) return std::nullopt;
        return std::vector<U>{};
    }
    if (stop.stop_requested()) return std::nullopt;

    ConcurrentResults<U> results(n);
    const std::size_t w = static_cast<std::size_t>(std::max(workers, 1));
    const std::size_t batch = std::max<std::size_t>(static_cast<std::size_t>(std::max(perWorker, 0)) * w, 1);

    std::mutex failureLock;
    std::exception_ptr failure;
    detail::ConcurrentCounter counter;

    auto worker = [&] {
        std::unique_lock held(counter.lock);
        while (counter.next < counter.upper) {
            const std::size_t i = counter.next++;
            held.unlock();
            try {
                results.set(i, std::invoke(transform, items[i]));
            } catch (...) {
                std::lock_guard guard(failureLock);
                if (!failure) failure = std::current_exception();
            }
            held.lock();
        }
    };

    // The calling thread is one of the workers; the others are made once for the whole map.
    detail::ConcurrentCrew crew(std::min(n, w) - 1, worker);
    std::size_t start = 0;
    while (true) {
        if (stop.stop_requested()) return std::nullopt;
        if (beforeBatch) beforeBatch(start);
        const std::size_t end = start + batch;
        const std::size_t upper = std::min(n, end);
        {
            std::lock_guard guard(counter.lock);
            counter.next = start;
            counter.upper = upper;
        }
        crew.runBatch(std::min(upper - start, w) - 1, worker);

        if (failure) std::rethrow_exception(failure);
        if (end >= n) break;
        start = upper;
    }
    if (stop.stop_requested()) return std::nullopt;
    return results.values();
}

} // namespace kestrane
