#pragma once

#include "engine/foundation/SaturatingSum.h"
#include "engine/history/HistoryEntry.h"

#include <cstdint>

namespace kestrane {

// The bytes the widget shows as freed by the history's entries. Inline: a large removal counts
// each of its items as it is written.
struct WidgetFreed {
    // Whether an item's size counts as freed: deleted and released items, and trashed items not
    // put back.
    static bool counts(HistoryItem::Outcome outcome, bool restored) {
        return outcome == HistoryItem::Outcome::deleted || outcome == HistoryItem::Outcome::released ||
               (outcome == HistoryItem::Outcome::trashed && !restored);
    }

    // Bytes an entry still frees. Sizes of 0 or below add nothing; the sum stops at the largest
    // value instead of wrapping.
    static std::int64_t of(const HistoryEntry& entry) {
        std::int64_t sum = 0;
        const HistoryItems& items = entry.items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto outcome = items.outcome(i);
            if (outcome && items.byteSize(i) > 0 && counts(*outcome, items.restoredAt(i).has_value()))
                sum = saturatingAdd(sum, items.byteSize(i));
        }
        return sum;
    }
};

} // namespace kestrane
