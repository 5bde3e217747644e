/*
 * Builds a category from its parts and sums the item sizes afresh on each call, so the total
 * follows the public item list when a caller filters it.
 */
#include "engine/foundation/ScanCategory.h"

#include "engine/foundation/SizeSum.h"

#include <utility>

namespace kestrane {

// Preselection reads the parameter requiresAdmin because the member requiresAdmin_, declared
// later, is not initialised yet at that point.
ScanCategory::ScanCategory(std::string id, std::string title, std::string detail, bool selectedByDefault,
                           std::vector<ScanItem> found, bool requiresAdmin,
                           std::optional<std::string> blockedReason, std::optional<std::string> warning)
    : items(std::move(found)), id_(std::move(id)), title_(std::move(title)), detail_(std::move(detail)),
      selectedByDefault_(selectedByDefault && !requiresAdmin), blockedReason_(std::move(blockedReason)),
      requiresAdmin_(requiresAdmin), warning_(std::move(warning)) {}

std::int64_t ScanCategory::totalSize() const {
    return SizeSum::of(items, [](const ScanItem& item) { return item.size(); });
}

} // namespace kestrane
