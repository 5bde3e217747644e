#pragma once

#include "engine/foundation/JunkRule.h"

#include <map>
#include <string>
#include <vector>

namespace kestrane {

// Caches and downloads of developer tools, as junk rules.
class DeveloperCatalog {
public:
    DeveloperCatalog() = delete;

    // The 19 developer rules, from "simulatorDeviceLogs" to "jetBrainsCaches".
    static const std::vector<JunkRule>& rules();
    // JetBrains-family IDEs: bundle identifier -> display name (13).
    static const std::map<std::string, std::string>& jetBrainsIDEs();
};

} // namespace kestrane
