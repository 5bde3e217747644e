/*
 * Filters one category against the others through a single ClaimedPaths: the first loop claims
 * canonical paths from the others' items, the second tests the category's own items against them
 * in order.
 */
#include "engine/junk/CategoryExclusion.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/junk/ClaimedPaths.h"

namespace kestrane {

ScanCategory CategoryExclusion::excluding(const ScanCategory& category,
                                          const std::vector<ScanCategory>& others) {
    ClaimedPaths claimed;
    for (const auto& other : others)
        for (const auto& item : other.items) {
            auto path = CanonicalPath::of(item.url());
            if (!claimed.overlaps(path)) claimed.add(std::move(path));
        }
    std::vector<ScanItem> kept;
    for (const auto& item : category.items) {
        auto path = CanonicalPath::of(item.url());
        if (claimed.overlaps(path)) continue;
        // Claiming each kept item makes order decide: with /a/b listed before /a, the first stays
        // and the second is dropped.
        claimed.add(std::move(path));
        kept.push_back(item);
    }
    return ScanCategory(category.id(), category.title(), category.detail(), category.selectedByDefault(),
                        std::move(kept), category.requiresAdmin(), category.blockedReason(),
                        category.warning());
}

} // namespace kestrane
