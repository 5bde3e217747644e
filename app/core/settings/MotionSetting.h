#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// The user's choice about animations; `system` follows the desktop.
enum class MotionSetting { system, on, off };

struct MotionSettings {
    static const std::array<MotionSetting, 3>& allCases();
};

std::string_view toString(MotionSetting setting);
// Exact, case-sensitive match of a raw value.
std::optional<MotionSetting> motionSettingFromString(std::string_view rawValue);
std::string title(MotionSetting setting);

} // namespace kestrane
