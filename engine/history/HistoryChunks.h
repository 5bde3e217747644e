#pragma once

#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace kestrane {

// How a large record cuts its work into ranges of indices for the engine's workers.
struct HistoryChunks {
    using Range = std::pair<std::size_t, std::size_t>;

    // Chunks of fewer items than this are not worth a thread of their own.
    static constexpr std::size_t itemsPerChunk = 4096;

    // Runs `work(begin, end)` for each range, in parallel on the engine's workers when there are
    // several, and returns the results in the ranges' order.
    template <class Work> static auto inRanges(const std::vector<Range>& ranges, Work&& work) {
        const int workers = ranges.size() > 1 ? ConcurrentWork::workers() : 1;
        return *concurrentMap(ranges, workers,
                              [&work](const Range& range) { return work(range.first, range.second); });
    }

    // [0, count) cut into ranges of at least `least` indices: a few per worker, to even out
    // workers that the rest of the machine slows down.
    static std::vector<Range> of(std::size_t count, std::size_t least);
};

} // namespace kestrane
