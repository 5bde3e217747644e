#pragma once

#include "engine/maintenance/MaintenanceTask.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

struct MaintenanceProbes;

// The built-in maintenance tasks. The helper rebuilds batch scripts from this same list, so it
// doubles as the allow-list of privileged maintenance.
class MaintenanceCatalog {
public:
    // The six tasks in their fixed order; built once, thread-safe, never changed.
    static const std::vector<MaintenanceTask>& tasks();

    // The first catalog task with this id, or null.
    static const MaintenanceTask* task(std::string_view id);

    // Why a catalog task cannot run on this system, in German: a program it runs is not
    // installed, or the service it works on does not run. Nothing when it can run, and for
    // any other id. Asks the probes, so it may block.
    static std::optional<std::string> unavailability(std::string_view id, const MaintenanceProbes& probes);
};

} // namespace kestrane
