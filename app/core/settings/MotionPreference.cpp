#include "app/core/settings/MotionPreference.h"

#include "engine/foundation/ToolProcess.h"
#include "engine/foundation/UnicodeText.h"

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

std::optional<bool> MotionPreference::desktopReducesMotion() {
    return gnomeReducesMotion("/usr/bin/gsettings", std::chrono::seconds(2));
}

std::optional<bool> MotionPreference::gnomeReducesMotion(const std::filesystem::path& gsettings,
                                                         std::chrono::duration<double> limit) {
    ToolProcess tool(ToolCommand{
        .executable = gsettings,
        .arguments = {"get", "org.gnome.desktop.interface", "enable-animations"},
    });
    const auto result = tool.run(limit);
    if (!result.succeeded()) return std::nullopt;
    const auto answer = UnicodeText::trimmed(result.text());
    if (answer == "true") return false;
    if (answer == "false") return true;
    return std::nullopt;
}

} // namespace kestrane
