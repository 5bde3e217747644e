#pragma once

#include "platform/SystemProbe.h"
#include "platform/SystemReadings.h"

#include <chrono>
#include <optional>

namespace kestrane {

// One reading of the machine's load. Rates and the processor share are 0 when they could not be
// computed; every other value that could not be read is absent.
struct SystemSnapshot {
    // Below this share of free space the start-up volume counts as nearly full.
    static constexpr double lowDiskShare = 0.1;

    double cpuUsage = 0;
    // The processor share takes two readings of the ticks: the first reading has none yet.
    bool cpuMeasured = false;
    MemoryUsage memory;
    std::optional<DiskUsage> disk;
    double bytesInPerSecond = 0;
    double bytesOutPerSecond = 0;
    std::optional<BatteryState> battery;
    std::optional<MemoryPressure> pressure;
    std::optional<SwapUsage> swap;
    std::optional<std::chrono::system_clock::time_point> bootTime;

    bool operator==(const SystemSnapshot&) const = default;

    bool isDiskLow() const {
        return disk && disk->total > 0 &&
               static_cast<double>(disk->available) / static_cast<double>(disk->total) < lowDiskShare;
    }
};

} // namespace kestrane
