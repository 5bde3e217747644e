#pragma once

#include "engine/foundation/JunkRule.h"

#include <vector>

namespace kestrane {

// Leftovers of downloading and installing: disk images, ZIPs of installed apps, broken and old
// downloads.
class InstallerCatalog {
public:
    InstallerCatalog() = delete;

    // "diskImages", "installerZips", "incompleteDownloads", "oldDownloads".
    static const std::vector<JunkRule>& rules();
};

} // namespace kestrane
