#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrane {

// One regular file the user-file walker met.
struct WalkedFile {
    using Date = std::chrono::system_clock::time_point;

    std::filesystem::path url; // below the canonical form of the walk's root
    std::int64_t logicalSize = 0;
    std::int64_t allocatedSize = 0; // blocks * 512
    std::optional<Date> modified;
    std::optional<Date> created;
    std::optional<Date> accessed;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool isManaged = false; // inside a tree a tool fills and maintains (ManagedTree)

    bool operator==(const WalkedFile&) const = default;

    // The earlier of the creation and modification dates present.
    std::optional<Date> oldestDate() const {
        if (created && modified) return std::min(*created, *modified);
        return created ? created : modified;
    }
};

} // namespace kestrane
