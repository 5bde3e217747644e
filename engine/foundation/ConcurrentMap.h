#pragma once

#include "engine/foundation/ConcurrentResults.h"

#include <algorithm>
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

// Hands out the input indices of one batch; a fresh one per batch.
struct ConcurrentCounter {
    std::mutex lock;
    std::size_t next = 0;
};

} // namespace detail

// Transforms every item on at most max(workers, 1) threads at once and returns the results in
// input order. Items run in batches of max(workers * perWorker, 1); each batch is a barrier, and
// the stop token is looked at only before each batch and once at the end, so a started batch
// always runs to its end. Returns nullopt when a stop was requested (never a partial array).
// The transform must be safe to run on several threads at once. Blocks the calling thread.
// An exception thrown by the transform ends the map after the running batch and is rethrown.
template <class T, class F>
auto concurrentMap(const std::vector<T>& items, int workers, int perWorker, F&& transform,
                   std::stop_token stop = {})
    -> std::optional<std::vector<std::invoke_result_t<F&, const T&>>> {
    using U = std::invoke_result_t<F&, const T&>;
    const std::size_t n = items.size();
    ConcurrentResults<U> results(n);
    const std::size_t w = static_cast<std::size_t>(std::max(workers, 1));
    const std::size_t batch = std::max<std::size_t>(static_cast<std::size_t>(std::max(perWorker, 0)) * w, 1);

    std::mutex failureLock;
    std::exception_ptr failure;

    if (n > 0) {
        std::size_t start = 0;
        while (true) {
            if (stop.stop_requested()) return std::nullopt;
            const std::size_t end = start + batch;
            const std::size_t upper = std::min(n, end);
            detail::ConcurrentCounter counter;
            counter.next = start;

            auto worker = [&] {
                std::unique_lock held(counter.lock);
                while (counter.next < upper) {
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

            // The calling thread is one of the workers; the others get threads for this batch.
            const std::size_t count = std::min(upper - start, w);
            std::vector<std::jthread> helpers;
            helpers.reserve(count - 1);
            for (std::size_t k = 1; k < count; ++k)
                helpers.emplace_back(worker);
            worker();
            helpers.clear(); // joins

            if (failure) std::rethrow_exception(failure);
            if (end >= n) break;
            start = upper;
        }
    }
    if (stop.stop_requested()) return std::nullopt;
    return results.values();
}

} // namespace kestrane
