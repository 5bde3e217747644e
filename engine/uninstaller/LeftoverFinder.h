#pragma once

#include "engine/foundation/HomeFolderCatalog.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrane {

// Finds what an app leaves behind. A value record: the scan context fills it from its own fields.
class LeftoverFinder {
public:
    // Whether the system knows an installed app with the bundle identifier; callable from any thread.
    using KnowsApp = std::function<bool(const std::string&)>;

    std::filesystem::path home = {};
    std::filesystem::path systemRoot = {};
    std::vector<std::filesystem::path> appFolders = {};
    std::vector<std::filesystem::path> userFolders = {};
    // Without an answer the finder takes no app as installed.
    KnowsApp knowsApp = [](const std::string&) { return false; };
    bool searchesHomeFolders = false;
    // Bundle identifier -> home-relative folders of that app; the catalog as it stands when the
    // finder is made.
    std::map<std::string, std::vector<std::string>> homeFolders = HomeFolderCatalog::paths();

    // The catalog's apps whose home folders hold the user's own data
    // (HomeFolderCatalog::knownUserData).
    static const std::map<std::string, std::vector<std::string>>& knownUserData();
};

} // namespace kestrane
