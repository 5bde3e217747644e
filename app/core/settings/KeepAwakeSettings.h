#pragma once

#include "app/core/settings/PreferenceStore.h"

namespace kestrane {

// The keep-awake preferences as stored in the user defaults. Loading reads each key once and
// writes nothing; values that are missing, of another kind or out of range give the defaults.
struct KeepAwakeSettings {
    static constexpr int standardDuration = 120; // minutes
    static constexpr int longestDuration = 1439; // minutes

    // How the pointer is nudged while the machine is kept awake.
    struct PointerNudge {
        double interval = 10;  // seconds between nudges
        double idleDelay = 60; // seconds without input before the first nudge
        bool operator==(const PointerNudge&) const = default;
    };

    // When a keep-awake session ends on a low battery.
    struct BatteryLimit {
        bool isOn = false;
        int percent = 10;
        bool ignoresOnAdapter = true;
        bool endsOnUnplug = false;
        bool operator==(const BatteryLimit&) const = default;
    };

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
