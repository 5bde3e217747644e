/*
 * Turns a motion choice into its raw text and back, and into a German label. The way back compares
 * against the texts of the way out, so each text is spelled in one place.
 */
#include "app/core/settings/MotionSetting.h"

namespace kestrane {

const std::array<MotionSetting, 3>& MotionSettings::allCases() {
    static const std::array<MotionSetting, 3> cases{MotionSetting::system, MotionSetting::on,
                                                    MotionSetting::off};
    return cases;
}

std::string_view toString(MotionSetting setting) {
    switch (setting) {
    case MotionSetting::system:
        return "system";
    case MotionSetting::on:
        return "on";
    case MotionSetting::off:
        return "off";
    }
    return "system";
}

std::optional<MotionSetting> motionSettingFromString(std::string_view rawValue) {
    // A choice missing from allCases() would still get a text but never be parsed back. "on" gives
    // MotionSetting::on; "On" gives nothing.
    for (const auto setting : MotionSettings::allCases())
        if (toString(setting) == rawValue) return setting;
    return std::nullopt;
}

std::string title(MotionSetting setting) {
    switch (setting) {
    case MotionSetting::system:
        return "Wie das System";
    case MotionSetting::on:
        return "An";
    case MotionSetting::off:
        return "Aus";
    }
    return "Wie das System";
}

} // namespace kestrane
