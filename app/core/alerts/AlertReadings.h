#pragma once

#include "engine/browsercare/BrowserUsageReading.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace kestrane {

// One measurement the alert schedule decides on. A missing reading skips its alert entirely.
struct AlertReadings {
    std::optional<std::int64_t> freeSpace;     // free bytes of the startup volume
    std::optional<std::int64_t> trashSize;     // bytes in the user's Trash
    std::optional<BrowserUsageReading> chrome; // only while the browser extension is installed there
    std::optional<std::int64_t> freeSpaceLost; // free bytes lost within the last 24 hours
    std::chrono::system_clock::time_point now;

    bool operator==(const AlertReadings&) const = default;
};

} // namespace kestrane
