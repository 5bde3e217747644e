#pragma once

#include "engine/maintenance/MaintenanceTask.h"

#include <string_view>
#include <vector>

namespace kestrane {

// The built-in maintenance tasks. The helper rebuilds batch scripts from this same list, so it
// doubles as the allow-list of privileged maintenance.
class MaintenanceCatalog {
public:
    // The six tasks in their fixed order; built once, thread-safe, never changed.
    static const std::vector<MaintenanceTask>& tasks();

    // The first catalog task with this id, or null.
    static const MaintenanceTask* task(std::string_view id);
};

} // namespace kestrane
