/*
 * Fills the gaps in a set of process probes from the running apps and leaves the probes already
 * given untouched.
 */
#include "engine/junk/ProcessProbes.h"

#include "engine/cleanup/RunningApps.h"
#include "engine/junk/JunkScanner.h"

namespace kestrane {

ProcessProbes ProcessProbes::completed(ProcessProbes given, const RunningApps& running) {
    if (!given.updatingApps)
        given.updatingApps = [paths = running.executablePaths]() -> std::optional<std::set<std::string>> {
            const auto listed = paths();
            // An unreadable process list stays absent; an empty set would claim that no app is
            // updating.
            if (!listed) return std::nullopt;
            return JunkScanner::updatingAppIDs(*listed);
        };
    if (!given.pathsInUse) given.pathsInUse = running.pathsInUse;
    if (!given.runningCommands) given.runningCommands = running.commands;
    return given;
}

} // namespace kestrane
