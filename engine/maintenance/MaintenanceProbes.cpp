#include "engine/maintenance/MaintenanceProbes.h"

#include <cctype>
#include <string>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;

MaintenanceProbes MaintenanceProbes::live() {
    return MaintenanceProbes{.mailRuns = [] { return mailRunsIn("/proc"); }};
}

std::optional<bool> MaintenanceProbes::mailRunsIn(const fs::path& processFolder) {
    std::error_code error;
    fs::directory_iterator entries(processFolder, error);
    if (error) return std::nullopt;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Processes of other users whose executable cannot be read are not Mail as far as we
        // can tell; a process that ended meanwhile is simply gone.
        std::error_code linkError;
        const fs::path executable = fs::read_symlink(entry.path() / "exe", linkError);
        if (linkError) continue;
        if (executable.native().find("/Mail.app/Contents/") != std::string::npos) return true;
    }
    return false;
}

} // namespace kestrane
