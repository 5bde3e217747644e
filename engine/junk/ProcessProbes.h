#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

class ScanContext;

// What a clean-up asks of the running processes, each callable from any
// thread. An absent answer means the process information could not be read,
// which is not the same as "none".
struct ProcessProbes {
    // Bundle identifiers of the apps being updated right now.
    std::function<std::optional<std::set<std::string>>()> updatingApps;
    // Paths the user's other processes use: their programs, absolute arguments, working
    // folders and open files; absent when one of them hides what it holds.
    std::function<std::optional<std::vector<std::string>>()> pathsInUse;
    // Command names of the running processes.
    std::function<std::optional<std::set<std::string>>()> runningCommands;

    // The given probes, each missing one replaced by what the context's running
    // apps answer: a context over fixtures (RunningApps::only) gets probes that read
    // no process at all and answer "nothing runs", so it never depends on the
    // machine it runs on.
    static ProcessProbes completed(ProcessProbes given, const ScanContext& context);
};

} // namespace kestrane
