#pragma once

#include "engine/foundation/AppArea.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// What the app shows for each area: its German title (also the translation key), the name of its
// symbol and the grouping of the sidebar.
class AreaInfo {
public:
    // One block of the sidebar. An absent title means the block has no heading.
    struct SidebarGroup {
        std::optional<std::string> title;
        std::vector<AppArea> modules;

        friend bool operator==(const SidebarGroup&, const SidebarGroup&) = default;
    };

    static std::string_view title(AppArea area);
    static std::string_view symbol(AppArea area);

    // The fixed groups over AppAreas::available(), computed once per process.
    static const std::vector<SidebarGroup>& sidebarGroups();
    // The same groups over a given list of available areas: withheld areas are left out and a
    // group left without areas is dropped.
    static std::vector<SidebarGroup> sidebarGroups(const std::vector<AppArea>& available);

    // The symbol of the screen shown when the app model holds a failure.
    static constexpr std::string_view failureSymbol = "exclamationmark.triangle";
    // Every symbol name the app draws: the areas' symbols in case order, then the failure symbol.
    static const std::vector<std::string_view>& symbols();

    // Icons ship as <resources>/symbols/<symbol name>.svg.
    static constexpr std::string_view symbolFolder = "symbols";
    // The icon file of one of symbols(); nothing for any other name, so a name taken from outside
    // can never reach a file beyond the icon folder.
    static std::optional<std::filesystem::path> symbolFile(std::string_view symbol,
                                                           const std::filesystem::path& resources);
};

} // namespace kestrane
