#pragma once

#include "app/core/settings/MotionSetting.h"

#include <functional>
#include <optional>

namespace kestrane {

// Turns the user's motion choice and the desktop's own setting into the one reduce-motion value
// every animating view reads.
class MotionPreference {
public:
    // The desktop's wish to reduce motion; none when it cannot be told.
    using SystemReader = std::function<std::optional<bool>()>;

    // Without a reader the desktop's wish is unknown (the app hands in DesktopMotion's).
    explicit MotionPreference(SystemReader system = nullptr);

    // Asks the desktop again (when its setting or the user's choice changed).
    bool reducesMotion(MotionSetting setting) const;
    // The rule itself: the desktop's value under `system`, else the user's choice.
    static bool reducesMotion(bool system, MotionSetting setting);

private:
    SystemReader system_;
};

} // namespace kestrane
