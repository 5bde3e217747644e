#pragma once

#include <map>
#include <string>
#include <vector>

namespace kestrane {

// Finds what an app leaves behind.
class LeftoverFinder {
public:
    // Bundle identifier -> home-relative folders that hold the user's own data for that app.
    // Entries without "/" are top-level home entries the safety policy always lets go.
    static const std::map<std::string, std::vector<std::string>>& knownUserData();
};

} // namespace kestrane
