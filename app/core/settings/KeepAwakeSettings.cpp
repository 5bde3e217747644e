/*
 * Loads the keep-awake preferences into one Values struct and writes changes back key by key.
 * load() starts from the struct's defaults and replaces only what the store holds in usable form,
 * so a bad value affects its own setting alone. The setters compare and replace in memory, write
 * their key or keys, then notify if the value differs. The nudge and the battery limit span
 * several keys but count as one property each.
 */
#include "app/core/settings/KeepAwakeSettings.h"

#include "app/core/settings/StoredBoolean.h"

#include <cmath>
#include <cstdint>

namespace kestrane {
namespace {

constexpr const char* durationKey = "KeepAwakeDefaultDuration";
constexpr const char* displayKey = "KeepAwakeKeepsDisplayAwake";
constexpr const char* remainingKey = "KeepAwakeShowsRemaining";
constexpr const char* soundsKey = "KeepAwakePlaysSounds";
constexpr const char* pointerKey = "KeepAwakeMovesPointer";
constexpr const char* intervalKey = "KeepAwakeNudgeInterval";
constexpr const char* idleDelayKey = "KeepAwakeNudgeIdleDelay";
constexpr const char* limitOnKey = "KeepAwakeBatteryLimitOn";
constexpr const char* percentKey = "KeepAwakeBatteryPercent";
constexpr const char* adapterKey = "KeepAwakeIgnoresChargeOnAdapter";
constexpr const char* unplugKey = "KeepAwakeEndsOnUnplug";

std::optional<double> storedNumber(const PreferenceStore& store, const char* key) {
    const auto value = store.object(key);
    if (!value) return std::nullopt;
    return value->number();
}

// A whole number within [low, high]; the fraction is dropped, values that are not finite are absent.
std::optional<int> wholeWithin(std::optional<double> number, int low, int high) {
    if (!number || !std::isfinite(*number)) return std::nullopt;
    // The fraction goes before the range test, so with 1 to 99 a stored 99.9 passes as 99, while
    // 0.9 becomes 0 and is refused. The caller's int bounds also keep the cast in range.
    const double whole = std::trunc(*number);
    if (whole < low || whole > high) return std::nullopt;
    return static_cast<int>(whole);
}

// Whether the value differs must be decided before the assignment; for the nudge and the battery
// limit the whole struct is compared.
template <class T> bool replacedSetting(T& field, T value) {
    const bool changed = !(field == value);
    field = std::move(value);
    return changed;
}

} // namespace

KeepAwakeSettings::Values KeepAwakeSettings::load(const PreferenceStore& store) {
    Values settings;
    if (const auto minutes = wholeWithin(storedNumber(store, durationKey), 1, longestDuration))
        settings.defaultDuration = *minutes;
    settings.keepsDisplayAwake = storedBoolean(store, displayKey).value_or(true);
    settings.showsRemaining = storedBoolean(store, remainingKey).value_or(true);
    settings.playsSounds = storedBoolean(store, soundsKey).value_or(true);
    settings.movesPointer = storedBoolean(store, pointerKey).value_or(false);
    // No upper bound, but an endless interval would overflow the timers that use it.
    if (const auto interval = storedNumber(store, intervalKey);
        interval && std::isfinite(*interval) && *interval >= 1)
        settings.nudge.interval = *interval;
    // Fractions are kept here, unlike in the duration: a stored 1.5 stays 1.5, while 0.5 is below
    // the minimum and leaves the default.
    if (const auto delay = storedNumber(store, idleDelayKey); delay && std::isfinite(*delay) && *delay >= 1)
        settings.nudge.idleDelay = *delay;
    // Assigned only when a usable value is stored; otherwise the initial value of the engine's
    // BatteryLimit stands.
    if (const auto isOn = storedBoolean(store, limitOnKey)) settings.batteryLimit.isOn = *isOn;
    if (const auto percent = wholeWithin(storedNumber(store, percentKey), 1, 99))
        settings.batteryLimit.percent = *percent;
    if (const auto ignores = storedBoolean(store, adapterKey))
        settings.batteryLimit.ignoresOnAdapter = *ignores;
    if (const auto ends = storedBoolean(store, unplugKey)) settings.batteryLimit.endsOnUnplug = *ends;
    return settings;
}

// load() is static and takes the store as an argument, so it can run while the members are still
// being initialised.
KeepAwakeSettings::KeepAwakeSettings(PreferenceStore& store) : store_(store), values_(load(store)) {}

int KeepAwakeSettings::observe(Observer observer) {
    return observers_.add(std::move(observer));
}

void KeepAwakeSettings::stopObserving(int token) {
    observers_.remove(token);
}

void KeepAwakeSettings::notify(Property property) {
    observers_.notify(property);
}

// Each setter stores first and tells observers after, so an observer reading the store sees the new value.
void KeepAwakeSettings::setDefaultDuration(int minutes) {
    const bool changed = replacedSetting(values_.defaultDuration, minutes);
    store_.set(PreferenceValue(static_cast<std::int64_t>(minutes)), durationKey);
    if (changed) notify(Property::defaultDuration);
}

// `field` names both the member of Values and the Property enumerator, so the two must keep the
// same spelling.
#define KESTRANE_KEEPAWAKE_BOOLEAN(setter, field, key)                                                       \
    void KeepAwakeSettings::setter(bool value) {                                                             \
        const bool changed = replacedSetting(values_.field, value);                                          \
        store_.set(PreferenceValue(value), key);                                                             \
        if (changed) notify(Property::field);                                                                \
    }

KESTRANE_KEEPAWAKE_BOOLEAN(setKeepsDisplayAwake, keepsDisplayAwake, displayKey)
KESTRANE_KEEPAWAKE_BOOLEAN(setShowsRemaining, showsRemaining, remainingKey)
KESTRANE_KEEPAWAKE_BOOLEAN(setPlaysSounds, playsSounds, soundsKey)
KESTRANE_KEEPAWAKE_BOOLEAN(setMovesPointer, movesPointer, pointerKey)
#undef KESTRANE_KEEPAWAKE_BOOLEAN

void KeepAwakeSettings::setNudge(PointerNudge value) {
    const bool changed = replacedSetting(values_.nudge, value);
    store_.set(PreferenceValue(value.interval), intervalKey);
    store_.set(PreferenceValue(value.idleDelay), idleDelayKey);
    // One notice covers both keys and comes after both are stored, so an observer told here does
    // not read a new interval beside an old delay.
    if (changed) notify(Property::nudge);
}

void KeepAwakeSettings::setBatteryLimit(BatteryLimit value) {
    // Changing only the percentage, say from 20 to 30, still rewrites all four keys and sends a
    // single batteryLimit notice.
    const bool changed = replacedSetting(values_.batteryLimit, value);
    store_.set(PreferenceValue(value.isOn), limitOnKey);
    store_.set(PreferenceValue(static_cast<std::int64_t>(value.percent)), percentKey);
    store_.set(PreferenceValue(value.ignoresOnAdapter), adapterKey);
    store_.set(PreferenceValue(value.endsOnUnplug), unplugKey);
    if (changed) notify(Property::batteryLimit);
}

} // namespace kestrane
