#pragma once

#include <cstdint>

namespace kestrane {

// One reading of a browser's load: its processes' processor share of the whole machine since the
// previous reading (0 to 100), their summed and their largest memory footprint, and the machine's
// active processors (at least 1) and physical memory the share and the footprints refer to.
struct BrowserUsageReading {
    double cpuPercent = 0;
    std::uint64_t memoryBytes = 0;
    std::uint64_t largestProcessBytes = 0;
    int cores = 0;
    std::uint64_t physicalMemoryBytes = 0;

    bool operator==(const BrowserUsageReading&) const = default;
};

} // namespace kestrane
