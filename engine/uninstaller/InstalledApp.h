#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// One installed app bundle as the app catalog lists it.
struct InstalledApp {
    std::filesystem::path url;
    std::string name;
    // Bundles without an identifier are never listed.
    std::string bundleID;
    // The bundle's short version string, when it has one as text.
    std::optional<std::string> version = std::nullopt;
    // Allocated bytes; 0 when the catalog did not measure.
    std::int64_t size = 0;
    std::vector<std::string> appGroups = {};

    bool operator==(const InstalledApp&) const = default;
};

} // namespace kestrane
