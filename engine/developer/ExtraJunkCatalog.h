#pragma once

#include "engine/foundation/JunkRule.h"

#include <vector>

namespace kestrane {

// Large user files of the system's own apps: Mail attachments, device backups and updates.
class ExtraJunkCatalog {
public:
    ExtraJunkCatalog() = delete;

    // "mailDownloads", "iosBackups", "deviceSoftwareUpdates".
    static const std::vector<JunkRule>& rules();
};

} // namespace kestrane
