#include "engine/history/TrashPlaces.h"

#include "engine/history/HistoryChunks.h"
#include "platform/MemoryPages.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace kestrane {

namespace fs = std::filesystem;

using Range = HistoryChunks::Range;

TrashPlaces::TrashPlaces(const std::map<fs::path, TrashPlacement>& places, const std::vector<ScanItem>& items)
    : places_(places) {
    // At most four fifths full: the probes of a lookup mostly stay within one cache line, and the
    // table, whose fresh pages cost more than a probe, stays small.
    std::size_t capacity = 16;
    while (capacity * 4 < places.size() * 5)
        capacity *= 2;
    slots_.reset(static_cast<Slot*>(std::calloc(capacity, sizeof(Slot))));
    if (!slots_) throw std::bad_alloc();
    mask_ = capacity - 1;
    // Walking the map is a chain of cache misses, one node after another, so each thread
    // walks a part of it: the parts start where some of the items' paths would lie, which
    // spreads them about as the places are spread.
    std::vector<const fs::path*> cuts;
    if (places.size() >= 2 * HistoryChunks::itemsPerChunk)
        for (const auto& range : HistoryChunks::of(items.size(), HistoryChunks::itemsPerChunk))
            if (range.first > 0) cuts.push_back(&items[range.first].url());
    std::sort(cuts.begin(), cuts.end(), [](const fs::path* a, const fs::path* b) { return *a < *b; });
    std::vector<Map::const_iterator> bounds{places.begin()};
    for (const fs::path* cut : cuts)
        bounds.push_back(places.lower_bound(*cut));
    bounds.push_back(places.end());
    std::vector<Range> parts;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k)
        if (bounds[k] != bounds[k + 1]) parts.push_back({k, k + 1});
    HistoryChunks::inRanges(parts, [&](std::size_t from, std::size_t to) {
        // Each part makes its share of the table resident at once rather than page by page.
        const std::size_t segments = bounds.size() - 1;
        const std::size_t first = capacity * from / segments;
        populatePages(slots_.get() + first, (capacity * to / segments - first) * sizeof(Slot));
        std::vector<const Place*> all;
        for (auto it = bounds[from]; it != bounds[to]; ++it)
            all.push_back(&*it);
        insert(all);
        return true;
    });
}

void TrashPlaces::insert(const std::vector<const Place*>& all) {
    constexpr std::size_t ahead = 8;
    const std::size_t begin = 0;
    const std::size_t end = all.size();
    std::array<std::size_t, ahead> hashes{};
    for (std::size_t j = begin; j < end + ahead / 2; ++j) {
        if (j + 2 * ahead < end) __builtin_prefetch(all[j + 2 * ahead]);
        if (j + ahead < end) __builtin_prefetch(all[j + ahead]->first.native().data());
        if (j < end) {
            hashes[j % ahead] = hashOf(all[j]->first.native());
            __builtin_prefetch(&slots_[hashes[j % ahead] & mask_]);
        }
        if (j < begin + ahead / 2) continue;
        const std::size_t k = j - ahead / 2;
        const std::size_t hash = hashes[k % ahead];
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Place* empty = nullptr;
            if (std::atomic_ref<const Place*>(slots_[i].place).compare_exchange_strong(empty, all[k])) {
                slots_[i].hash = hash;
                break;
            }
        }
    }
}

} // namespace kestrane
