#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrane {

// Space the system could free on request on a volume.
struct PurgeableSpace {
    // The bytes the volume could free beyond what is available now; absent when the system cannot
    // tell. Linux reports no capacity for important usage beside the available one, so the
    // answer here is always absent.
    static std::optional<std::int64_t> estimate(const std::filesystem::path& volume);
};

} // namespace kestrane
