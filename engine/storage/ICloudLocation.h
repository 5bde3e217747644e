#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane {

// Short display places for paths below the home folder: "iCloud Drive", an app's iCloud
// container by the app's name, "Schreibtisch" and "Dokumente", each followed by the rest.
class ICloudLocation {
public:
    // Lower-cased bundle identifier -> the app's display name.
    using AppNames = std::map<std::string, std::string>;

    // Nothing for the home folder itself, a path outside it, or a place without a label.
    static std::optional<std::string> label(const std::filesystem::path& url,
                                            const std::filesystem::path& home, const AppNames& appNames);
    // The display name for one container folder name (e.g. "iCloud~com~example~Editor").
    static std::string appName(const std::string& container, const AppNames& appNames);
    // The names of the installed apps, given as (bundle identifier, name) in the catalog's order; of
    // identifiers that differ only in letter case, the later app wins.
    static AppNames appNames(const std::vector<std::pair<std::string, std::string>>& apps);
};

} // namespace kestrane
