#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The areas of the app, in sidebar order. The raw value (stored in settings and the history,
// sent in notifications and deep links) is the case's own name.
enum class AppArea {
    vezodEdav,
    systemJunk,
    uninstaller,
    zidivIred,
    storage,
    largeFiles,
    cloudOffload,
    duplicates,
    updates,
    performance,
    extensions,
    health,
    keepAwake,
    privacy,
    protection,
    tools,
    history,
};

struct AppAreas {
    static const std::array<AppArea, 17>& allCases();
    // The areas this edition offers, in the order above: every area.
    static const std::vector<AppArea>& available();
};

std::string_view toString(AppArea area);
// Exact, case-sensitive match of a raw value.
std::optional<AppArea> appAreaFromString(std::string_view rawValue);
bool isAvailable(AppArea area);
// The area a deep link <scheme>://open/<area> names, when it exists and is available.
std::optional<AppArea> appAreaFromWidgetLink(std::string_view url, std::string_view scheme);

// Encoded as its raw value; decoding a text that names no area throws.
void to_json(nlohmann::json& json, AppArea area);
void from_json(const nlohmann::json& json, AppArea& area);

} // namespace kestrane
