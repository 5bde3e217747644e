#pragma once

#include "engine/foundation/ScanItem.h"
#include "engine/storage/CloudReleaseRefusal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The outcome of one release of iCloud local copies. The release fills the two lists; the
// scan context fills the history fields when it records the release.
struct CloudReleaseResult {
    struct Skipped {
        ScanItem item;
        CloudReleaseRefusal reason;

        bool operator==(const Skipped&) const = default;
    };

    std::vector<ScanItem> released;
    std::vector<Skipped> skipped;
    std::optional<std::string> historyError;
    std::optional<std::string> historyNote;

    // The bytes the released local copies occupied.
    std::int64_t releasedBytes() const {
        std::int64_t sum = 0;
        for (const ScanItem& item : released)
            sum += item.size();
        return sum;
    }
};

} // namespace kestrane
