#pragma once

#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryEntry.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace kestrane {

// The walk that holds the history to its most entries (see CleanupHistory::prune), over entries
// held as the caller holds them.
struct HistoryPrune {
    // A trashed item not put back whose file (same device and inode) still lies at its Trash path.
    static bool stillInTrash(const HistoryItem& item);

    // Which entries the prune keeps, oldest first: the designed walk from the oldest, which
    // removes every entry that is neither `keeping` nor has an item still in the Trash, until no
    // more than 500 remain (the Trash is looked at only for candidates).
    // `idAt(i)` gives the i-th entry's id and `entryAt(i)` the entry, asked for only when it may go.
    template <class IdAt, class EntryAt>
    static std::vector<bool> kept(std::size_t count, IdAt&& idAt, EntryAt&& entryAt,
                                  const std::string& keeping) {
        std::vector<bool> keeps(count, true);
        const std::size_t limit = CleanupHistory::maximumEntries;
        if (count <= limit) return keeps;
        std::size_t excess = count - limit;
        for (std::size_t i = 0; i < count && excess > 0; ++i) {
            if (idAt(i) == keeping) continue;
            const HistoryEntry& entry = entryAt(i);
            if (std::none_of(entry.items.begin(), entry.items.end(), stillInTrash)) {
                keeps[i] = false;
                --excess;
            }
        }
        return keeps;
    }
};

} // namespace kestrane
