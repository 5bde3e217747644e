#include "app/core/settings/KeepAwakeSettings.h"

#include "app/core/settings/StoredBoolean.h"

#include <cmath>

namespace kestrane {
namespace {

std::optional<double> storedNumber(const PreferenceStore& store, const char* key) {
    const auto value = store.object(key);
    if (!value) return std::nullopt;
    return value->number();
}

// A whole number within [low, high]; the fraction is dropped, values that are not finite are absent.
std::optional<int> wholeWithin(std::optional<double> number, int low, int high) {
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const double whole = std::trunc(*number);
    if (whole < low || whole > high) return std::nullopt;
    return static_cast<int>(whole);
}

} // namespace

KeepAwakeSettings KeepAwakeSettings::load(const PreferenceStore& store) {
    KeepAwakeSettings settings;
    if (const auto minutes = wholeWithin(storedNumber(store, "KeepAwakeDefaultDuration"), 1, longestDuration))
        settings.defaultDuration = *minutes;
    settings.keepsDisplayAwake = storedBoolean(store, "KeepAwakeKeepsDisplayAwake").value_or(true);
    settings.showsRemaining = storedBoolean(store, "KeepAwakeShowsRemaining").value_or(true);
    settings.playsSounds = storedBoolean(store, "KeepAwakePlaysSounds").value_or(true);
    settings.movesPointer = storedBoolean(store, "KeepAwakeMovesPointer").value_or(false);
    // No upper bound, but an endless interval would overflow the timers that use it.
    if (const auto interval = storedNumber(store, "KeepAwakeNudgeInterval");
        interval && std::isfinite(*interval) && *interval >= 1)
        settings.nudge.interval = *interval;
    if (const auto delay = storedNumber(store, "KeepAwakeNudgeIdleDelay");
        delay && std::isfinite(*delay) && *delay >= 1)
        settings.nudge.idleDelay = *delay;
    if (const auto isOn = storedBoolean(store, "KeepAwakeBatteryLimitOn")) settings.batteryLimit.isOn = *isOn;
    if (const auto percent = wholeWithin(storedNumber(store, "KeepAwakeBatteryPercent"), 1, 99))
        settings.batteryLimit.percent = *percent;
    if (const auto ignores = storedBoolean(store, "KeepAwakeIgnoresChargeOnAdapter"))
        settings.batteryLimit.ignoresOnAdapter = *ignores;
    if (const auto ends = storedBoolean(store, "KeepAwakeEndsOnUnplug"))
        settings.batteryLimit.endsOnUnplug = *ends;
    return settings;
}

} // namespace kestrane
