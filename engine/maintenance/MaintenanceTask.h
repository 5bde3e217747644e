#pragma once

#include "engine/foundation/PrivilegedRequest.h"
#include "engine/maintenance/MaintenanceReading.h"

#include <optional>
#include <string>

namespace kestrane {

// One shell command the user can run from the maintenance page. The catalog's `id`, `command`
// and `needsAdmin` are also the privileged helper's allow-list, so they must not differ between
// the app and the helper.
struct MaintenanceTask {
    // Stable key of results, readings and the privileged maintenance request.
    std::string id;
    std::string title;
    std::string detail;
    // Shell text for /bin/sh (or inside the privileged batch); empty means nothing to run.
    std::string command;
    // Runs through the privileged helper or the administrator prompt.
    bool needsAdmin = false;
    // What the command removes cannot be restored.
    bool isPermanent = false;
    std::optional<std::string> warning = std::nullopt;
    // Present when the task cannot run now; says why.
    std::optional<std::string> unavailableReason = std::nullopt;
    bool needsFullDiskAccess = false;
    // What the helper verifies for this single task; absent for every catalog task.
    std::optional<PrivilegedRequest> privileged = std::nullopt;
    std::optional<MaintenanceReading> reading = std::nullopt;

    bool operator==(const MaintenanceTask&) const = default;
};

} // namespace kestrane
