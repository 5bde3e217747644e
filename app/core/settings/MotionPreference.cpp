#include "app/core/settings/MotionPreference.h"

namespace kestrane {

MotionPreference::MotionPreference(SystemReader system) : system_(std::move(system)) {}

bool MotionPreference::reducesMotion(bool system, MotionSetting setting) {
    switch (setting) {
    case MotionSetting::system:
        return system;
    case MotionSetting::on:
        return true;
    case MotionSetting::off:
        return false;
    }
    return system;
}

bool MotionPreference::reducesMotion(MotionSetting setting) const {
    // Only the `system` choice needs the desktop; an unknown desktop keeps the views' default.
    if (setting != MotionSetting::system) return reducesMotion(false, setting);
    return reducesMotion(system_ ? system_().value_or(false) : false, setting);
}

} // namespace kestrane
