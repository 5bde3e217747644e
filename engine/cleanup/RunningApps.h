#pragma once

#include "engine/foundation/PathsInUse.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

// What runs on the machine, as the scans that spare running apps, apps being updated and files in
// use ask it. Each answer is absent when the process table cannot be read; each may be asked from
// any thread. The live answers read this machine's processes afresh on every call; a context over
// a fixture tree answers from a fixed set of apps, so that no process of the machine counts.
struct RunningApps {
    struct Listing {
        std::set<std::string> bundleIDs;
        std::set<std::string> names;
    };

    // The user's running apps: their bundle identifiers and names.
    std::function<std::optional<Listing>()> apps = &RunningApps::liveApps;
    // Executable paths of all processes (an updater's among them).
    std::function<std::optional<std::vector<std::string>>()> executablePaths =
        &RunningApps::liveExecutablePaths;
    // Paths the user's other processes use, and those of them that hide their files.
    std::function<std::optional<PathsInUse>()> pathsInUse = &RunningApps::livePathsInUse;
    // Command names of the running processes.
    std::function<std::optional<std::set<std::string>>()> commands = &RunningApps::liveCommands;
    // The process table (a folder laid out like /proc) that the AI-tool finder reads process by
    // process, in its scan and again when its items are removed; live: this machine's.
    std::filesystem::path processFolder = liveProcessFolder();
    // Whether the answers are this machine's processes; where not, the app's own view of the
    // running apps (their windows, quitting them) reads no process either.
    bool readsMachine = true;

    static RunningApps live() { return {}; }
    // Exactly these apps run, under no name; no process runs from an updater, works in a path
    // or runs a command. The process folder stays the live one.
    static RunningApps only(std::set<std::string> bundleIDs);

    static std::optional<Listing> liveApps();
    static std::optional<std::vector<std::string>> liveExecutablePaths();
    static std::optional<PathsInUse> livePathsInUse();
    static std::optional<std::set<std::string>> liveCommands();
    static std::filesystem::path liveProcessFolder();
};

} // namespace kestrane
