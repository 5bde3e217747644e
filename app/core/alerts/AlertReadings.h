#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace kestrane {

// Chrome's usage as the browser-care sampler measures it; the schedule reads only the largest
// process and the machine's physical memory.
struct BrowserUsageReading {
    double cpuPercent = 0;
    std::uint64_t memoryBytes = 0;
    std::uint64_t largestProcessBytes = 0;
    int cores = 0;
    std::uint64_t physicalMemoryBytes = 0;

    bool operator==(const BrowserUsageReading&) const = default;
};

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
