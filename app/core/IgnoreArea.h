#pragma once

#include "engine/foundation/AppArea.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrane {

// The areas in which the user can tell the app to leave something alone.
enum class IgnoreArea {
    systemJunk,
    uninstaller,
    largeFiles,
    duplicates,
    similarPhotos,
    updates,
    protection,
};

struct IgnoreAreas {
    static const std::array<IgnoreArea, 7>& allCases();
    // The areas whose app area this build offers, in case order.
    static const std::vector<IgnoreArea>& available();
    // The same over a given list of available app areas.
    static std::vector<IgnoreArea> available(const std::vector<AppArea>& availableAreas);
};

// The raw value is the case's own name; it is what the stored list holds.
std::string_view toString(IgnoreArea area);
// Exact, case-sensitive match of a raw value; nothing for any other text.
std::optional<IgnoreArea> ignoreAreaFromString(std::string_view rawValue);
// German display title; it is also the translation key.
std::string_view title(IgnoreArea area);
// The app area whose availability decides whether this area is offered.
AppArea appArea(IgnoreArea area);

} // namespace kestrane
