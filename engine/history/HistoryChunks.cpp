/*
 * Cuts indices into nearly equal neighbouring ranges, at least one even for zero items.
 */
#include "engine/history/HistoryChunks.h"

#include <algorithm>

namespace kestrane {

std::vector<HistoryChunks::Range> HistoryChunks::of(std::size_t count, std::size_t least) {
    const auto workers = static_cast<std::size_t>(ConcurrentWork::workers());
    // 10000 items with `least` 4096 give two chunks, [0, 5000) and [5000, 10000).
    const std::size_t chunks =
        std::clamp<std::size_t>(count / std::max<std::size_t>(least, 1), 1, 4 * workers);
    std::vector<Range> ranges(chunks);
    for (std::size_t k = 0; k < chunks; ++k)
        ranges[k] = {count * k / chunks, count * (k + 1) / chunks};
    return ranges;
}

} // namespace kestrane
