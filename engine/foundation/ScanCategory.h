#pragma once

#include "engine/foundation/ScanItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// A titled group of found items: the unit a screen lists, preselects and hands to removal.
// Identified by its id; deliberately not comparable.
class ScanCategory {
public:
    // Note the argument order: requiresAdmin comes before blockedReason. A category that needs
    // administrator rights is never preselected.
    ScanCategory(std::string id, std::string title, std::string detail, bool selectedByDefault,
                 std::vector<ScanItem> items, bool requiresAdmin = false,
                 std::optional<std::string> blockedReason = std::nullopt,
                 std::optional<std::string> warning = std::nullopt);

    const std::string& id() const { return id_; }
    const std::string& title() const { return title_; }
    const std::string& detail() const { return detail_; }
    bool selectedByDefault() const { return selectedByDefault_; }
    const std::optional<std::string>& blockedReason() const { return blockedReason_; }
    bool requiresAdmin() const { return requiresAdmin_; }
    const std::optional<std::string>& warning() const { return warning_; }

    // Sum of the items' sizes. Negative sizes (a finder's "unknown") count as nothing, and the
    // sum stops at the largest 64-bit value instead of wrapping around.
    std::int64_t totalSize() const;

    // Finders and screens filter or replace the items freely.
    std::vector<ScanItem> items;

private:
    std::string id_;
    std::string title_;
    std::string detail_;
    bool selectedByDefault_;
    std::optional<std::string> blockedReason_;
    bool requiresAdmin_;
    std::optional<std::string> warning_;
};

} // namespace kestrane
