#pragma once

#include "app/core/settings/MotionSetting.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace kestrane {

// Turns the user's motion choice and the desktop's own setting into the one reduce-motion value
// every animating view reads.
class MotionPreference {
public:
    // The desktop's wish to reduce motion; none when it cannot be told.
    using SystemReader = std::function<std::optional<bool>()>;

    explicit MotionPreference(SystemReader system = desktopReducesMotion);

    // Asks the desktop again (when its setting or the user's choice changed).
    bool reducesMotion(MotionSetting setting) const;
    // The rule itself: the desktop's value under `system`, else the user's choice.
    static bool reducesMotion(bool system, MotionSetting setting);

    // GNOME's "enable-animations" through gsettings, run with a short time limit: animations off
    // means reduce motion. None when the tool is missing, slow, fails or answers something else.
    static std::optional<bool> desktopReducesMotion();
    static std::optional<bool> gnomeReducesMotion(const std::filesystem::path& gsettings,
                                                  std::chrono::duration<double> limit);

private:
    SystemReader system_;
};

} // namespace kestrane
