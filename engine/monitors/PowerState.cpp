/*
 * Combines the adapter and battery readings into one state; a missing battery reading leaves the
 * adapter answer intact.
 */
#include "engine/monitors/PowerState.h"

namespace kestrane {

PowerState PowerState::read(const SystemReadings& readings) {
    const auto onAdapter = readings.onAdapter();
    if (!onAdapter) return {std::nullopt, true};
    PowerState state{std::nullopt, *onAdapter};
    if (const auto battery = readings.battery()) state.batteryLevel = battery->level;
    return state;
}

} // namespace kestrane
