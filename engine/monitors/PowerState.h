#pragma once

#include "platform/SystemReadings.h"

#include <optional>

namespace kestrane {

// One reading of the power source: the internal battery's charge (0 … 1, absent without a battery
// or when it cannot be read) and whether the machine runs on its adapter.
struct PowerState {
    std::optional<double> batteryLevel;
    bool isOnAdapter = true;
    bool operator==(const PowerState&) const = default;

    // Reads the power supplies. Without any supply the machine is taken to run on its adapter
    // with no battery: no battery rule then ends a session.
    static PowerState read(const SystemReadings& readings = SystemReadings());
};

} // namespace kestrane
