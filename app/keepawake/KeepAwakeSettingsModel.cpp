/*
 * Passes the views' reads and writes of the keep-awake settings straight through to one shared
 * settings object. A read asks that object each time, so no value is cached here. A write goes to
 * its setter, and the news comes back by way of the observer registered at construction, which
 * emits changed(). The setters therefore emit nothing themselves.
 */
#include "app/keepawake/KeepAwakeSettingsModel.h"

#include "app/core/settings/KeepAwakeSettings.h"

namespace kestrane::ui {

// The observer captures this and ignores which property changed, since one signal serves them all.
// The returned token is what the destructor needs to end the observation.
KeepAwakeSettingsModel::KeepAwakeSettingsModel(KeepAwakeSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings),
      token_(settings.observe([this](KeepAwakeSettings::Property) { emit changed(); })) {}

// The observer holds a bare pointer to this object, so it must be gone before the members are.
KeepAwakeSettingsModel::~KeepAwakeSettingsModel() {
    settings_.stopObserving(token_);
}

int KeepAwakeSettingsModel::defaultDuration() const {
    return settings_.defaultDuration();
}

bool KeepAwakeSettingsModel::keepsDisplayAwake() const {
    return settings_.keepsDisplayAwake();
}

bool KeepAwakeSettingsModel::showsRemaining() const {
    return settings_.showsRemaining();
}

bool KeepAwakeSettingsModel::playsSounds() const {
    return settings_.playsSounds();
}

bool KeepAwakeSettingsModel::movesPointer() const {
    return settings_.movesPointer();
}

double KeepAwakeSettingsModel::nudgeInterval() const {
    return settings_.nudge().interval;
}

double KeepAwakeSettingsModel::nudgeIdleDelay() const {
    return settings_.nudge().idleDelay;
}

bool KeepAwakeSettingsModel::batteryLimitOn() const {
    return settings_.batteryLimit().isOn;
}

int KeepAwakeSettingsModel::batteryPercent() const {
    return settings_.batteryLimit().percent;
}

bool KeepAwakeSettingsModel::ignoresOnAdapter() const {
    return settings_.batteryLimit().ignoresOnAdapter;
}

bool KeepAwakeSettingsModel::endsOnUnplug() const {
    return settings_.batteryLimit().endsOnUnplug;
}

void KeepAwakeSettingsModel::setDefaultDuration(int value) {
    settings_.setDefaultDuration(value);
}

void KeepAwakeSettingsModel::setKeepsDisplayAwake(bool value) {
    settings_.setKeepsDisplayAwake(value);
}

void KeepAwakeSettingsModel::setShowsRemaining(bool value) {
    settings_.setShowsRemaining(value);
}

void KeepAwakeSettingsModel::setPlaysSounds(bool value) {
    settings_.setPlaysSounds(value);
}

// The settings take interval and idle delay as one value. Reading the current pair first keeps the
// idle delay as it is.
void KeepAwakeSettingsModel::setNudgeInterval(double value) {
    auto nudge = settings_.nudge();
    nudge.interval = value;
    settings_.setNudge(nudge);
}

void KeepAwakeSettingsModel::setNudgeIdleDelay(double value) {
    auto nudge = settings_.nudge();
    nudge.idleDelay = value;
    settings_.setNudge(nudge);
}

// Makes one setter per battery field: copy the whole limit, replace one field, store the whole.
// Changing the percent thus leaves isOn and both adapter flags as they were.
#define KESTRANE_BATTERY_FIELD(setter, type, field)                                                          \
    void KeepAwakeSettingsModel::setter(type value) {                                                        \
        auto limit = settings_.batteryLimit();                                                               \
        limit.field = value;                                                                                 \
        settings_.setBatteryLimit(limit);                                                                    \
    }

KESTRANE_BATTERY_FIELD(setBatteryLimitOn, bool, isOn)
KESTRANE_BATTERY_FIELD(setBatteryPercent, int, percent)
KESTRANE_BATTERY_FIELD(setIgnoresOnAdapter, bool, ignoresOnAdapter)
KESTRANE_BATTERY_FIELD(setEndsOnUnplug, bool, endsOnUnplug)
#undef KESTRANE_BATTERY_FIELD

} // namespace kestrane::ui
