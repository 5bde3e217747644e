/*
 * Supplies the answers behind the callables of a process listing: the live ones forward to the
 * process readers on each call, while only() builds a fixed set that asks none of them.
 */
#include "engine/cleanup/RunningApps.h"

#include "engine/developer/AIToolsFinder.h"
#include "engine/uninstaller/BundleProcesses.h"
#include "platform/Processes.h"

namespace kestrane {

RunningApps RunningApps::only(std::set<std::string> bundleIDs) {
    // Each answer here is present but empty, since an absent one would mean the process table
    // could not be read. processFolder is not named, so it takes its live default.
    return {
        .apps =
            [bundleIDs = std::move(bundleIDs)] {
                return std::optional<Listing>(Listing{bundleIDs, {}});
            },
        .executablePaths = [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); },
        .pathsInUse = [] { return std::optional<PathsInUse>(PathsInUse{}); },
        .commands = [] { return std::optional<std::set<std::string>>(std::set<std::string>{}); },
        .readsMachine = false,
    };
}

std::optional<RunningApps::Listing> RunningApps::liveApps() {
    const auto apps = BundleProcesses::runningApps();
    if (!apps) return std::nullopt;
    Listing listing;
    for (const auto& app : *apps) {
        // An app without a bundle identifier is still listed by its name, so the two sets need not
        // match in size.
        if (app.bundleID) listing.bundleIDs.insert(*app.bundleID);
        listing.names.insert(app.name);
    }
    return listing;
}

std::optional<std::vector<std::string>> RunningApps::liveExecutablePaths() {
    return BundleProcesses::listedPaths();
}

std::optional<PathsInUse> RunningApps::livePathsInUse() {
    return AIToolsFinder::Activity::pathsInUse();
}

std::optional<std::set<std::string>> RunningApps::liveCommands() {
    return BundleProcesses::commandNames();
}

std::filesystem::path RunningApps::liveProcessFolder() {
    return Processes::live().folder();
}

} // namespace kestrane
