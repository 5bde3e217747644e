#pragma once

#include "engine/foundation/PathsInUse.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

struct RunningApps;

// What a clean-up asks of the running processes, each callable from any
// thread. An absent answer means the process information could not be read,
// which is not the same as "none".
struct ProcessProbes {
    // Bundle identifiers of the apps being updated right now.
    std::function<std::optional<std::set<std::string>>()> updatingApps;
    // Paths the user's other processes use: their programs, absolute arguments, working
    // folders and open files, and those of them that hide what they hold; absent when the
    // processes cannot be listed.
    std::function<std::optional<PathsInUse>()> pathsInUse;
    // Command names of the running processes.
    std::function<std::optional<std::set<std::string>>()> runningCommands;

    // The given probes, each missing one replaced by what the running apps (a context's
    // runningApps) answer: running apps over fixtures (RunningApps::only) give probes that read
    // no process at all and answer "nothing runs", so they never depend on the machine they run on.
    static ProcessProbes completed(ProcessProbes given, const RunningApps& running);
};

} // namespace kestrane
