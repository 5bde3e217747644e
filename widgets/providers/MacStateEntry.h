#pragma once

#include "platform/PowerSupply.h"
#include "platform/SystemReadings.h"

#include <chrono>
#include <optional>

namespace kestrane::widgets {

// One reading of the Mac's state; a reading that failed is absent.
struct MacStateEntry {
    using Clock = std::chrono::system_clock;

    Clock::time_point date;
    std::optional<MemoryPressure> pressure;
    std::optional<SwapUsage> swap;
    std::optional<BatteryState> battery;
    std::optional<Clock::time_point> boot;

    // The gallery's example: normal pressure, 612 MB swapped, 78 % battery, up three days.
    static MacStateEntry sample(Clock::time_point now);
};

} // namespace kestrane::widgets
