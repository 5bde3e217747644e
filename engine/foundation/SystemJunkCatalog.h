#pragma once

#include "engine/foundation/JunkRule.h"

#include <vector>

namespace kestrane {

// The junk rules for the system's own folders (caches and logs of all users). Removing their
// items needs administrator rights; the system-side safety policy takes its roots and protected
// names from these rules.
class SystemJunkCatalog {
public:
    // "systemCaches" and "systemLogs", built once.
    static const std::vector<JunkRule>& rules();
};

} // namespace kestrane
