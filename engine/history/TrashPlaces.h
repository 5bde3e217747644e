#pragma once

#include "engine/foundation/ScanItem.h"
#include "engine/foundation/TrashPlacement.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace kestrane {

// The Trash places of a removal by the exact bytes of their original path, in an open-addressing
// table of the map's own entries (no copy, no sort by path text): the map of the result compares
// paths component by component, which would dominate recording a large removal. An exact match
// finds the same place; the result's map is asked only for another spelling of a path. The table
// is filled and read by several threads: each key lies in a heap block of its own, so fetching
// the keys is what costs, and that spreads over the cores.
class TrashPlaces {
public:
    // `items` tell where to cut the map for the threads that fill the table.
    TrashPlaces(const std::map<std::filesystem::path, TrashPlacement>& places,
                const std::vector<ScanItem>& items);

    // Calls `use(item, place or nullptr)` for the items [begin, end) in order. The lookups run
    // ahead of `use` in stages, each fetching from memory what the next one reads: the item's
    // path, its slot, the place, then the place's paths. Each lies in a block of its own, so the
    // misses overlap rather than come one after another. May run on several threads at once.
    template <class Use>
    void forEach(const std::vector<ScanItem>& items, std::size_t begin, std::size_t end, Use&& use) const {
        // At each step, the item `step` has its path fetched and the items some steps behind it
        // take the later stages; the item used is the last.
        constexpr std::size_t hashBehind = 4, placeBehind = 8, textBehind = 10, useBehind = 12;
        constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
        const std::size_t count = end - begin;
        const auto behind = [&](std::size_t step, std::size_t by) {
            return step >= by && step - by < count ? begin + step - by : none;
        };
        std::array<std::size_t, 16> hashes{};
        const auto hashAt = [&](std::size_t j) -> std::size_t& { return hashes[j % hashes.size()]; };
        const auto slotOf = [&](std::size_t j) { return slots_[hashAt(j) & mask_].place; };
        for (std::size_t step = 0; step < count + useBehind; ++step) {
            if (step < count) __builtin_prefetch(items[begin + step].url().native().data());
            if (const std::size_t j = behind(step, hashBehind); j != none) {
                hashAt(j) = hashOf(items[j].url().native());
                __builtin_prefetch(&slots_[hashAt(j) & mask_]);
            }
            if (const std::size_t j = behind(step, placeBehind); j != none)
                if (const Place* place = slotOf(j)) __builtin_prefetch(place);
            if (const std::size_t j = behind(step, textBehind); j != none)
                if (const Place* place = slotOf(j)) {
                    __builtin_prefetch(place->first.native().data());
                    __builtin_prefetch(place->second.url.native().data());
                }
            if (const std::size_t j = behind(step, useBehind); j != none)
                use(items[j], find(items[j].url(), hashAt(j)));
        }
    }

private:
    using Map = std::map<std::filesystem::path, TrashPlacement>;
    using Place = Map::value_type;
    struct Slot {
        std::size_t hash = 0;
        const Place* place = nullptr;
    };

    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

    // Inserts the places [begin, end) while other threads insert theirs: a slot is taken by
    // swapping its empty place for ours, and its hash is read only once every insert is done. The
    // map's keys are distinct, so no insert needs to look at another's key. The keys are hashed a
    // few ahead of their insert.
    void insert(const std::vector<const Place*>& all);

    const TrashPlacement* find(const std::filesystem::path& url, std::size_t hash) const {
        const std::string_view key = url.native();
        for (std::size_t i = hash & mask_; slots_[i].place; i = (i + 1) & mask_)
            if (slots_[i].hash == hash && slots_[i].place->first.native() == key)
                return &slots_[i].place->second;
        const auto slow = places_.find(url);
        return slow == places_.end() ? nullptr : &slow->second;
    }

    struct Free {
        void operator()(Slot* slots) const { std::free(slots); }
    };

    const Map& places_;
    // Zeroed by calloc, whose large blocks come from fresh zero pages: no pass of zeroes over the
    // table before the threads that fill it make its pages resident, each its own share.
    std::unique_ptr<Slot[], Free> slots_;
    std::size_t mask_ = 0;
};

} // namespace kestrane
