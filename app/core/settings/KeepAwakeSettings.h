#pragma once

#include "app/core/settings/PreferenceStore.h"
#include "engine/monitors/KeepAwake.h"
#include "platform/ObserverList.h"

#include <functional>

namespace kestrane {

// The keep-awake preferences. Read once from the store at construction, with values that are
// missing, of another kind or out of range giving the defaults; every assignment is written
// through to the store at once (also when the value did not change) and is not clamped, so a
// value out of range is stored and falls back to its default at the next launch. Main thread only.
class KeepAwakeSettings {
public:
    static constexpr int standardDuration = KeepAwake::defaultDuration; // minutes
    static constexpr int longestDuration = KeepAwake::longestDuration;  // minutes

    // How the pointer is nudged, and when a session ends on the battery: the engine's values,
    // whose defaults are the standard settings.
    using PointerNudge = KeepAwake::PointerNudge;
    using BatteryLimit = KeepAwake::BatteryLimit;

    // The seven values as read from a store.
    struct Values {
        int defaultDuration = standardDuration;
        bool keepsDisplayAwake = true;
        bool showsRemaining = true;
        bool playsSounds = true;
        bool movesPointer = false;
        PointerNudge nudge;
        BatteryLimit batteryLimit;

        bool operator==(const Values&) const = default;
    };

    enum class Property {
        defaultDuration,
        keepsDisplayAwake,
        showsRemaining,
        playsSounds,
        movesPointer,
        nudge,
        batteryLimit
    };
    using Observer = std::function<void(Property)>;

    explicit KeepAwakeSettings(PreferenceStore& store);
    KeepAwakeSettings(const KeepAwakeSettings&) = delete;
    KeepAwakeSettings& operator=(const KeepAwakeSettings&) = delete;

    // Reads each key once and writes nothing.
    static Values load(const PreferenceStore& store);

    const Values& values() const { return values_; }
    int defaultDuration() const { return values_.defaultDuration; }
    bool keepsDisplayAwake() const { return values_.keepsDisplayAwake; }
    bool showsRemaining() const { return values_.showsRemaining; }
    bool playsSounds() const { return values_.playsSounds; }
    bool movesPointer() const { return values_.movesPointer; }
    const PointerNudge& nudge() const { return values_.nudge; }
    const BatteryLimit& batteryLimit() const { return values_.batteryLimit; }

    void setDefaultDuration(int minutes);
    void setKeepsDisplayAwake(bool value);
    void setShowsRemaining(bool value);
    void setPlaysSounds(bool value);
    void setMovesPointer(bool value);
    // Writes the interval, then the idle delay.
    void setNudge(PointerNudge value);
    // Writes all four keys, in the order on, percent, adapter, unplug.
    void setBatteryLimit(BatteryLimit value);

    // Told after a setting took a different value; an unchanged assignment tells no one.
    int observe(Observer observer);
    void stopObserving(int token);

private:
    void notify(Property property);

    PreferenceStore& store_;
    Values values_;
    ObserverList<Property> observers_;
};

} // namespace kestrane
