/*
 * Fills the probe table either with live sources or with constants. The live entries call their
 * source on each use and store no result, while the demo entries consult nothing. The tunnel and
 * process checks sit in static functions of their own; the process ones take the folder as an
 * argument, so the same scan can run over another process tree. A source that gives no answer
 * travels on as nullopt and stays distinct from a plain "no".
 */
#include "engine/maintenance/MaintenanceProbes.h"

#include "engine/maintenance/MaintenanceNeed.h"
#include "platform/DefaultRoute.h"
#include "platform/PowerSupply.h"
#include "platform/Processes.h"
#include "platform/RunnableProgram.h"

#include <algorithm>
#include <string>

namespace kestrane {

namespace fs = std::filesystem;

MaintenanceProbes MaintenanceProbes::live() {
    return MaintenanceProbes{
        .spotlight = []() -> std::optional<Spotlight> { return std::nullopt; },
        .onBattery = [] { return PowerSupply::onBattery(); },
        .tunnelRoutes = [] { return tunnelRoutesIn(); },
        .mailRuns = [] { return mailRunsIn(Processes::live().folder()); },
        .hasTool = [](const fs::path& tool) { return RunnableProgram::at(tool); },
        .serviceRuns =
            [](const std::string& name) { return serviceRunsIn(Processes::live().folder(), name); },
    };
}

MaintenanceProbes MaintenanceProbes::demo() {
    return MaintenanceProbes{
        .spotlight = []() -> std::optional<Spotlight> { return Spotlight::enabled; },
        .onBattery = []() -> std::optional<bool> { return false; },
        .tunnelRoutes = []() -> std::optional<std::vector<std::string>> {
            // An engaged but empty list means that the routes were read and hold no tunnel;
            // nullopt would mean that they could not be read.
            return std::vector<std::string>{};
        },
        .mailRuns = []() -> std::optional<bool> { return false; },
        .hasTool = [](const fs::path&) { return true; },
        .serviceRuns = [](const std::string&) -> std::optional<bool> { return true; },
    };
}

std::optional<std::vector<std::string>> MaintenanceProbes::tunnelRoutesIn() {
    const auto routes = DefaultRoute::routes(DefaultRoute::ipv4);
    if (!routes) return std::nullopt;
    return MaintenanceNeed::tunnels(*routes, &DefaultRoute::interfaceName);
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
        // The leading slash ties the match to the whole bundle name:
        // "/Applications/Mail.app/Contents/MacOS/Mail" matches,
        // "/Applications/MyMail.app/Contents/MacOS/MyMail" does not. Other executables inside the
        // bundle count as well.
        if (executable.find("/Mail.app/Contents/") != std::string::npos) return true;
    }
    return false;
}

std::optional<bool> MaintenanceProbes::serviceRunsIn(const fs::path& processFolder,
                                                     const std::string& commandName) {
    const Processes table(processFolder);
    const auto pids = table.pids();
    if (!pids) return std::nullopt;
    // The comparison is exact and case-sensitive. A process without a readable name compares
    // unequal, so it counts as no match and does not make the whole answer absent.
    return std::any_of(pids->begin(), pids->end(),
                       [&](std::int32_t pid) { return table.commandName(pid) == commandName; });
}

} // namespace kestrane
