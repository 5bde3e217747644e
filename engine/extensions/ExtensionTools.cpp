/*
 * Supplies the working functions behind startup-item reads and changes: live() fills a table of
 * callables that lead to the static steps here or to the autostart entries. A change goes through
 * applyLive, which refuses it when its tool cannot be executed and otherwise runs it as a
 * maintenance task. The Dock and app registration steps start tools below a given root and accept
 * a result only when the tool answered with exit code 0. Login-item edits, the Dock import and
 * unregistering ask mayRunForReal at each call.
 */
#include "engine/extensions/ExtensionTools.h"

#include "engine/extensions/LiveExtensionSystem.h"
#include "engine/foundation/DockTiles.h"
#include "engine/foundation/PrivilegedRequest.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "engine/startup/AutostartEntries.h"
#include "platform/Uuid.h"
#include "shared/suitefiles/SuiteFile.h"

#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// The tool a change needs; plug-in moves use only the system's own file tools.
std::optional<fs::path> toolOf(const SystemChange& change, const fs::path& launchctl,
                               const fs::path& pluginkit) {
    // A change that matches neither test yields nothing, and applyLive then skips its check for an
    // executable tool.
    if (change.as<SystemChange::StopJob>() || change.as<SystemChange::SetJob>()) return launchctl;
    if (change.as<SystemChange::SetAppExtension>()) return pluginkit;
    return std::nullopt;
}

constexpr std::string_view defaultsTool = "/usr/bin/defaults";

// A tool's absolute path taken below the given root.
fs::path below(const fs::path& systemRoot, std::string_view tool) {
    // Dropping the leading slash matters, because joining an absolute right-hand path would
    // discard systemRoot. With the root "/mnt", "/usr/bin/defaults" becomes
    // "/mnt/usr/bin/defaults".
    return systemRoot / fs::path(tool).relative_path();
}

bool exitedWell(const std::optional<ToolRead>& answer) {
    // The exit code counts only once the read is known to exist and to be an answer; anything else
    // is a failure.
    return answer && answer->kind == ToolRead::Kind::answered && answer->exitCode == 0;
}

} // namespace

std::string ExtensionTools::unavailableNotice(const fs::path& tool) {
    return "Nicht ausgeführt: " + tool.string() + " gibt es auf diesem System nicht. Nichts wurde geändert.";
}

CommandResult ExtensionTools::applyLive(const SystemChange& change, const fs::path& launchctl,
                                        const fs::path& pluginkit, std::stop_token stop) {
    if (const auto tool = toolOf(change, launchctl, pluginkit); tool && ::access(tool->c_str(), X_OK) != 0) {
        CommandResult refused(-1, "", false, unavailableNotice(*tool));
        // Cleared so a caller can tell this refusal from a tool that ran and failed; the exit code
        // -1 alone does not say which it was.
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
    // The request is built from the change itself, not from the command text above, and is
    // attached only when administrator rights are needed.
    if (task.needsAdmin) task.privileged = PrivilegedRequest::confirmedChange(change);
    return MaintenanceRunner::run(task, stop);
}

bool ExtensionTools::liveMayRunForReal() {
    return MaintenanceRunner::mayRunForReal();
}

std::optional<ExtensionTools::Data> ExtensionTools::exportDock(const fs::path& systemRoot) {
    const auto answer = LiveExtensionSystem::read(
        below(systemRoot, defaultsTool), {"export", "com.apple.dock", "-"}, std::chrono::seconds(10));
    if (!exitedWell(answer)) return std::nullopt;
    // An exit with 0 and no output gives an empty vector, which is not the same as the missing
    // value of a failed export.
    return Data(answer->output.begin(), answer->output.end());
}

DockImport ExtensionTools::importDock(const Data& preferences, const fs::path& systemRoot,
                                      const std::function<bool()>& mayRunForReal) {
    // Asked before the temporary file is made, so a refusal writes nothing.
    if (!mayRunForReal()) return DockImport::failed;
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    if (error) return DockImport::failed;
    // The fresh UUID keeps imports running at the same time from sharing one file.
    const fs::path file = folder / ("com.apple.dock.tmp." + Uuid::make() + ".plist");
    try {
        SuiteFile::writeAtomically(
            file, std::string_view(reinterpret_cast<const char*>(preferences.data()), preferences.size()),
            0600);
    } catch (...) {
        return DockImport::failed;
    }
    // The import decides whether anything changed; a restart that does not follow leaves the new
    // preferences written for the Dock's next start.
    DockImport result = DockImport::failed;
    const auto commands = DockTiles::importCommands(file.string());
    // The first failure ends the loop with the result reached so far. With two commands, a failure
    // of the first leaves failed, a failure of the second leaves written, and success of both
    // gives restarted.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto& command = commands[i];
        // The test for an empty command must come first, since front() and begin() + 1 are
        // undefined on an empty vector.
        const bool ran =
            !command.empty() &&
            exitedWell(LiveExtensionSystem::read(below(systemRoot, command.front()),
                                                 std::vector<std::string>(command.begin() + 1, command.end()),
                                                 std::chrono::seconds(10)));
        if (!ran) break;
        result = i + 1 == commands.size() ? DockImport::restarted : DockImport::written;
    }
    // The error-code form does not throw when the removal fails, so the import's result still
    // reaches the caller.
    fs::remove(file, error);
    return result;
}

bool ExtensionTools::unregister(const fs::path& app, const fs::path& systemRoot,
                                const std::function<bool()>& mayRunForReal) {
    if (!mayRunForReal()) return false;
    return exitedWell(LiveExtensionSystem::read(below(systemRoot, SystemChange::lsregister),
                                                {"-u", app.string()}, std::chrono::seconds(30)));
}

// The lambdas copy systemRoot and mayRunForReal because they outlive this call and its reference
// parameter.
ExtensionTools ExtensionTools::live(const fs::path& systemRoot, std::function<bool()> mayRunForReal) {
    ExtensionTools tools;
    tools.launchctl = std::string(SystemChange::launchctl);
    tools.pluginkit = std::string(SystemChange::pluginkit);
    tools.readLimit = std::chrono::seconds(10);
    // Uses the constants rather than the two path fields set above, so changing those fields later
    // does not redirect applyChange.
    tools.applyChange = [](const SystemChange& change, std::stop_token stop) {
        return applyLive(change, std::string(SystemChange::launchctl), std::string(SystemChange::pluginkit),
                         stop);
    };
    tools.loginItems = [] { return AutostartEntries::live().items(); };
    // The acting functions change nothing where no real change may run (a test process).
    tools.removeLoginItemAtPath = [mayRunForReal](const std::string& path) {
        return mayRunForReal() && AutostartEntries::live().remove(path);
    };
    tools.removeLoginItemWithID = [mayRunForReal](std::uint32_t id) {
        return mayRunForReal() && AutostartEntries::live().remove(id);
    };
    tools.addLoginItem = [mayRunForReal](const std::string& path, bool hidden) {
        return mayRunForReal() && AutostartEntries::live().add(path, hidden);
    };
    tools.loginItemFile = [](std::uint32_t id) { return AutostartEntries::live().entryFile(id); };
    // Reading the Dock's preferences does not depend on mayRunForReal; importing them does.
    tools.dockPreferences = [systemRoot] { return exportDock(systemRoot); };
    tools.importDockPreferences = [systemRoot, mayRunForReal](const Data& preferences) {
        return importDock(preferences, systemRoot, mayRunForReal);
    };
    tools.unregisterApp = [systemRoot, mayRunForReal](const fs::path& app) {
        return unregister(app, systemRoot, mayRunForReal);
    };
    return tools;
}

} // namespace kestrane
