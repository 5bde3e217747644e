#pragma once

#include "engine/foundation/ScanCategory.h"
#include "engine/junk/GitTracking.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Offers the node_modules folders of JavaScript projects below the home folder that nobody has
// touched for a long time and that a package manager restores exactly: the project has a
// package.json, git tracks nothing inside its node_modules, no package there is a git checkout
// of its own, and a lockfile lies in the project or above it up to the repository root.
// A plain value: it caches nothing and reads the disk afresh on every call.
class NodeModulesFinder {
public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::string_view categoryID = "nodeModules";
    static const std::string& title();
    // Tested in this order.
    static const std::vector<std::string>& lockfiles();
    // With "Library", the folders of the home folder the project search never enters.
    static const std::vector<std::string>& mediaFolders();

    // The home folder is kept in canonical form.
    NodeModulesFinder(const std::filesystem::path& home, Date now, int minAgeDays);

    const std::filesystem::path& home() const { return home_; }
    Date now() const { return now_; }
    int minAgeDays() const { return minAgeDays_; }
    // now minus whole days of 86,400 seconds.
    Date cutoff() const;
    std::string detail() const;

    // Every qualifying folder found now, largest first. A requested stop gives no items.
    ScanCategory scan(std::stop_token stop = {}) const;
    // Re-qualifies an item in full right before its removal; safe on any thread.
    std::function<bool(const std::filesystem::path&)> offeredNow() const;

    // Project folders whose node_modules qualifies, in search order; empty when stopped.
    std::vector<std::filesystem::path> idleProjects(std::stop_token stop = {}) const;
    bool qualifies(const std::filesystem::path& project, GitTracking& git) const;
    bool isIdle(const std::filesystem::path& project) const;
    // The newest content change of a file in the project outside node_modules and hidden
    // entries; with stopAfter, the walk ends at the first change at or after that moment.
    std::optional<Date> newestChange(const std::filesystem::path& folder,
                                     std::optional<Date> stopAfter) const;

    static bool holdsOnlyRestorable(const std::filesystem::path& project, GitTracking& git);
    // Whether the node_modules folder, a package in it or a scoped package holds a ".git".
    static bool holdsRepository(const std::filesystem::path& nodeModules);

private:
    std::filesystem::path home_;
    Date now_;
    int minAgeDays_;
};

} // namespace kestrane
