#include "app/platform/GnomeSettings.h"

#include "engine/foundation/ToolProcess.h"
#include "engine/foundation/UnicodeText.h"

namespace kestrane {

std::optional<std::string> GnomeSettings::interfaceValue(const std::filesystem::path& gsettings,
                                                         const std::string& key,
                                                         std::chrono::duration<double> limit) {
    ToolProcess tool(ToolCommand{
        .executable = gsettings,
        .arguments = {"get", "org.gnome.desktop.interface", key},
    });
    const auto result = tool.run(limit);
    if (!result.succeeded()) return std::nullopt;
    return UnicodeText::trimmed(result.text());
}

} // namespace kestrane
