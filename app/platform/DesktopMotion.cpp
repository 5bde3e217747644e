#include "app/platform/DesktopMotion.h"

#include "app/platform/GnomeSettings.h"

namespace kestrane {

std::optional<bool> DesktopMotion::reducesMotion() {
    return gnomeReducesMotion("/usr/bin/gsettings", std::chrono::seconds(2));
}

std::optional<bool> DesktopMotion::gnomeReducesMotion(const std::filesystem::path& gsettings,
                                                      std::chrono::duration<double> limit) {
    const auto answer = GnomeSettings::interfaceValue(gsettings, "enable-animations", limit);
    if (answer == "true") return false;
    if (answer == "false") return true;
    return std::nullopt;
}

} // namespace kestrane
