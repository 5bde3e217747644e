#pragma once

#include "engine/foundation/JunkRule.h"

#include <vector>

namespace kestrane {

// Browser traces, recent-item lists and the download log, each offered whole.
class PrivacyCatalog {
public:
    PrivacyCatalog() = delete;

    // The 12 rules: Safari (3), Chrome (4), Firefox (3), recent items, download log.
    static const std::vector<JunkRule>& rules();
};

} // namespace kestrane
