#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrane {

// The choices offered for the two alert thresholds, in decimal units (1 GB = 10^9 bytes).
struct AlertThresholds {
    // 2, 5, 10, 20, 30, 50, 100 GB.
    static const std::vector<std::int64_t>& freeSpace();
    // 0.5, 1, 2, 3, 5, 10, 15, 20, 30, 50, 100 GB.
    static const std::vector<std::int64_t>& trashSize();
    static constexpr std::int64_t trashSizeDefault = 2'000'000'000;
    // The free-space option nearest to a tenth of the disk (100 GB when the capacity is unknown);
    // on a tie the smaller option wins.
    static std::int64_t freeSpaceDefault(std::optional<std::int64_t> capacity);

    AlertThresholds() = delete;
};

} // namespace kestrane
