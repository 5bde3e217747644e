#pragma once

#include "app/core/settings/PreferenceStore.h"
#include "engine/monitors/KeepAwake.h"

namespace kestrane {

// The keep-awake preferences as stored in the user defaults. Loading reads each key once and
// writes nothing; values that are missing, of another kind or out of range give the defaults.
struct KeepAwakeSettings {
    static constexpr int standardDuration = KeepAwake::defaultDuration; // minutes
    static constexpr int longestDuration = KeepAwake::longestDuration;  // minutes

    // How the pointer is nudged, and when a session ends on the battery: the engine's values,
    // whose defaults are the standard settings.
    using PointerNudge = KeepAwake::PointerNudge;
    using BatteryLimit = KeepAwake::BatteryLimit;

    int defaultDuration = standardDuration;
    bool keepsDisplayAwake = true;
    bool showsRemaining = true;
    bool playsSounds = true;
    bool movesPointer = false;
    PointerNudge nudge;
    BatteryLimit batteryLimit;

    bool operator==(const KeepAwakeSettings&) const = default;

    static KeepAwakeSettings load(const PreferenceStore& store);
};

} // namespace kestrane
