#pragma once

#include "engine/foundation/ConcurrentResults.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <vector>

namespace kestrane {

// Transforms every item on at most max(workers, 1) threads of the pool at once (the calling thread
// among them) and returns the results in input order. Each thread takes the next item as soon as
// its last one is done, so one slow item holds up no other. The stop token is looked at before
// each item and once at the end; a begun item runs to its end. Returns nullopt when a stop was
// requested (never a partial array). The transform must be safe to run on several threads at
// once. Blocks the calling thread. An exception thrown by the transform passes over the items not
// yet begun and is rethrown once the begun ones are done. `afterItem`, when given, is called after
// each item with the number of items done so far, under a lock: never twice at once, and the
// counts it sees only grow.
template <class T, class F>
auto concurrentMap(const std::vector<T>& items, int workers, F&& transform, std::stop_token stop = {},
                   const std::function<void(std::size_t)>& afterItem = {},
                   WorkerPool& pool = WorkerPool::process())
    -> std::optional<std::vector<std::invoke_result_t<F&, const T&>>> {
    using U = std::invoke_result_t<F&, const T&>;
    if (stop.stop_requested()) return std::nullopt;
    ConcurrentResults<U> results(items.size());
    std::mutex countLock;
    std::size_t done = 0;
    pool.forEach(
        items.size(),
        [&](std::size_t i) {
            results.set(i, std::invoke(transform, items[i]));
            if (!afterItem) return;
            std::lock_guard guard(countLock);
            afterItem(++done);
        },
        stop, static_cast<std::size_t>(std::max(workers, 1)));
    if (stop.stop_requested()) return std::nullopt;
    return results.values();
}

} // namespace kestrane
