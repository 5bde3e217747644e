#include "engine/maintenance/MaintenanceProbes.h"

#include "platform/Processes.h"

#include <string>

namespace kestrane {

namespace fs = std::filesystem;

MaintenanceProbes MaintenanceProbes::live() {
    return MaintenanceProbes{.mailRuns = [] { return mailRunsIn(Processes::live().folder()); }};
}

std::optional<bool> MaintenanceProbes::mailRunsIn(const fs::path& processFolder) {
    const Processes table(processFolder);
    const auto pids = table.pids();
    if (!pids) return std::nullopt;
    for (const std::int32_t pid : *pids) {
        // Processes of other users whose executable cannot be read are not Mail as far as we
        // can tell; a process that ended meanwhile is simply gone.
        const auto [executable, error] = table.executable(pid);
        if (error != 0) continue;
        if (executable.find("/Mail.app/Contents/") != std::string::npos) return true;
    }
    return false;
}

} // namespace kestrane
