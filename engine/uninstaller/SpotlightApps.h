#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

struct InstalledApp;

// The application bundles the system's search index reports; all empty stands for no answer.
struct SpotlightApps {
    std::set<std::string> bundleIDs;
    std::vector<std::filesystem::path> urls;
    std::map<std::filesystem::path, std::string> bundleIDsByURL;

    // Location -> identifier: the reported ones, the scanned apps' identifiers winning.
    std::map<std::filesystem::path, std::string> locations(const std::vector<InstalledApp>& apps) const;

    bool operator==(const SpotlightApps&) const = default;
};

} // namespace kestrane
