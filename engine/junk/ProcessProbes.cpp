#include "engine/junk/ProcessProbes.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/developer/AIToolsFinder.h"
#include "engine/junk/JunkScanner.h"
#include "engine/uninstaller/BundleProcesses.h"

namespace kestrane {

ProcessProbes ProcessProbes::completed(ProcessProbes given, const ScanContext& context) {
    const bool simulated = context.simulatedRunningApps.has_value();
    if (!given.updatingApps) {
        if (simulated)
            given.updatingApps = [] { return std::optional<std::set<std::string>>(std::set<std::string>{}); };
        else
            given.updatingApps = []() -> std::optional<std::set<std::string>> {
                const auto paths = BundleProcesses::listedPaths();
                if (!paths) return std::nullopt;
                return JunkScanner::updatingAppIDs(*paths);
            };
    }
    if (!given.pathsInUse) {
        if (simulated)
            given.pathsInUse = [] {
                return std::optional<std::vector<std::string>>(std::vector<std::string>{});
            };
        else
            given.pathsInUse = [] { return AIToolsFinder::Activity::pathsInUse(); };
    }
    if (!given.runningCommands) {
        if (simulated)
            given.runningCommands = [] {
                return std::optional<std::set<std::string>>(std::set<std::string>{});
            };
        else
            given.runningCommands = [] { return BundleProcesses::commandNames(); };
    }
    return given;
}

} // namespace kestrane
