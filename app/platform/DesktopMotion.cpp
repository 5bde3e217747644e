#include "app/platform/DesktopMotion.h"

#include "engine/foundation/ToolProcess.h"
#include "engine/foundation/UnicodeText.h"

namespace kestrane {

std::optional<bool> DesktopMotion::reducesMotion() {
    return gnomeReducesMotion("/usr/bin/gsettings", std::chrono::seconds(2));
}

std::optional<bool> DesktopMotion::gnomeReducesMotion(const std::filesystem::path& gsettings,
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
