#include "engine/extensions/ExtensionTools.h"

#include "engine/foundation/PrivilegedRequest.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "engine/startup/AutostartEntries.h"

#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// The tool a change needs; plug-in moves use only the system's own file tools.
std::optional<fs::path> toolOf(const SystemChange& change, const fs::path& launchctl,
                               const fs::path& pluginkit) {
    if (change.as<SystemChange::StopJob>() || change.as<SystemChange::SetJob>()) return launchctl;
    if (change.as<SystemChange::SetAppExtension>()) return pluginkit;
    return std::nullopt;
}

} // namespace

std::string ExtensionTools::unavailableNotice(const fs::path& tool) {
    return "Nicht ausgeführt: " + tool.string() + " gibt es auf diesem System nicht. Nichts wurde geändert.";
}

CommandResult ExtensionTools::applyLive(const SystemChange& change, const fs::path& launchctl,
                                        const fs::path& pluginkit, std::stop_token stop) {
    if (const auto tool = toolOf(change, launchctl, pluginkit); tool && ::access(tool->c_str(), X_OK) != 0) {
        CommandResult refused(-1, "", false, unavailableNotice(*tool));
        refused.didStart = false;
        return refused;
    }
    MaintenanceTask task{
        .id = "systemChange",
        .title = "",
        .detail = "",
        .command = change.command(launchctl.string(), pluginkit.string()),
        .needsAdmin = change.needsAdmin(),
    };
    if (task.needsAdmin) task.privileged = PrivilegedRequest::change(change);
    return MaintenanceRunner::run(task, stop);
}

ExtensionTools ExtensionTools::live() {
    ExtensionTools tools;
    tools.launchctl = std::string(SystemChange::launchctl);
    tools.pluginkit = std::string(SystemChange::pluginkit);
    tools.readLimit = std::chrono::seconds(10);
    tools.applyChange = [](const SystemChange& change, std::stop_token stop) {
        return applyLive(change, std::string(SystemChange::launchctl), std::string(SystemChange::pluginkit),
                         stop);
    };
    tools.loginItems = [] { return AutostartEntries::live().items(); };
    // The acting functions change nothing where no real change may run (a test process).
    tools.removeLoginItemAtPath = [](const std::string& path) {
        return MaintenanceRunner::mayRunForReal() && AutostartEntries::live().remove(path);
    };
    tools.removeLoginItemWithID = [](std::uint32_t id) {
        return MaintenanceRunner::mayRunForReal() && AutostartEntries::live().remove(id);
    };
    tools.addLoginItem = [](const std::string& path, bool hidden) {
        return MaintenanceRunner::mayRunForReal() && AutostartEntries::live().add(path, hidden);
    };
    tools.loginItemFile = [](std::uint32_t id) { return AutostartEntries::live().entryFile(id); };
    // No Dock here: no preferences to read, and writing them cannot succeed.
    tools.dockPreferences = [] { return std::optional<Data>(); };
    tools.importDockPreferences = [](const Data&) { return DockImport::failed; };
    // No register of installed apps to drop a registration from.
    tools.unregisterApp = [](const fs::path&) { return false; };
    return tools;
}

} // namespace kestrane
