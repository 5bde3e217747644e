#pragma once

#include "engine/foundation/JunkRule.h"

#include <set>
#include <string>
#include <vector>

namespace kestrane {

// The user-side junk rules of the system-junk clean-up and the full rule list that screen scans.
class JunkCatalog {
public:
    JunkCatalog() = delete;

    // The 15 rules over the user's own caches, logs, browser and developer caches, in order.
    static const std::vector<JunkRule>& systemJunk();
    // Cache folders that are never offered (compared exactly).
    static const std::set<std::string>& protectedCacheNames();
    // Developer (19), extra (3), system junk (15), system (2) and installer (4) rules: 43, in order.
    static std::vector<JunkRule> cleanupRules();
};

} // namespace kestrane
