/*
 * Supplies what the junk scanner tests share: rules built from a few named fields, a scanner whose
 * facts are fixed, a context with chosen running apps, and an independent measure of disk usage.
 * Tests build a rule, hand it to the scanner together with a fixture home and compare the
 * categories. Nothing here reads the machine's real processes, so results depend only on the files
 * of the fixture and the facts passed in.
 */
#pragma once

#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/JunkRule.h"
#include "engine/junk/JunkScanner.h"
#include "tests/fixtures/FixtureContext.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace kestrane::testing {

// A hand-made rule: every facet neutral unless set.
struct RuleSpec {
    // Tests fill these by name, and such initialisers have to follow the order of declaration, so
    // moving a field breaks the callers that name its neighbours.
    std::string id;
    std::vector<std::string> roots;
    JunkRule::Target target = JunkRule::Target::childrenOfRoots;
    JunkRule::Location location = JunkRule::Location::home;
    std::optional<int> minAgeDays = std::nullopt;
    std::optional<std::set<std::string>> extensions = std::nullopt;
    std::set<std::string> excludedNames = {};
    std::map<std::string, std::string> requiresClosedApps = {};
    bool skipsAppsInUse = false;
    std::optional<std::vector<std::string>> namePrefixes = std::nullopt;
    bool skipsEntriesInUse = false;
    std::vector<std::string> requiresClosedTools = {};
    std::map<std::string, std::vector<std::string>> rootMarkers = {};
    // Takes the candidate and the home and can turn the candidate down. Left empty, it filters
    // nothing.
    JunkRule::Confirmation confirms = {};
    bool selectedByDefault = true;
};

inline JunkRule makeRule(RuleSpec spec) {
    // The constructor takes its arguments by position and not in the order of the fields:
    // selectedByDefault comes third, and location stands before target. The title and the fixed
    // detail text are what tests compare with.
    return JunkRule(spec.id, "Titel " + spec.id, "Erklärung.", spec.selectedByDefault, spec.roots,
                    spec.location, spec.target, spec.minAgeDays, spec.extensions, spec.excludedNames,
                    spec.requiresClosedApps, spec.skipsAppsInUse, spec.namePrefixes, spec.skipsEntriesInUse,
                    spec.requiresClosedTools, spec.rootMarkers, spec.confirms);
}

// Facts of a quiet machine: nothing runs, nothing is open, everything is known.
inline JunkScanner quietScanner(const std::filesystem::path& home,
                                std::optional<std::filesystem::path> systemRoot = std::nullopt) {
    // Empty sets and lists state that nothing is running, updating or open. For updates, open
    // paths and commands, nullopt would mean unknown instead, and rules that depend on them would
    // hold back.
    return JunkScanner(home, std::move(systemRoot), std::chrono::system_clock::now(), {},
                       std::set<std::string>{}, {}, std::vector<std::string>{}, std::set<std::string>{});
}

// A context over a fixture home whose running apps are the given ones; no process is read.
inline ScanContext simulatedContext(const std::filesystem::path& home, std::set<std::string> runningApps) {
    ScanContext context = testing::fixtureContext({.home = home}, testing::neverTrashes());
    context.runningApps = RunningApps::only(std::move(runningApps));
    return context;
}

// Allocated blocks below a path, hard links once: the reference the scanner's sizes must meet.
inline std::int64_t referenceSize(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::int64_t total = 0;
    // Device and inode together, since inode numbers repeat across file systems.
    std::set<std::pair<dev_t, ino_t>> seen;
    const auto add = [&](const fs::path& p) {
        struct stat info {};
        // Looks at a link itself and not at its target; folders and links add nothing to the sum.
        if (::lstat(p.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) return;
        // A file with several names is counted at the first one met and skipped at the others.
        if (info.st_nlink > 1 && !seen.insert({info.st_dev, info.st_ino}).second) return;
        // Blocks are counted in units of 512 bytes. A file of 1000 bytes that occupies 8 of them
        // counts as 4096, not 1000.
        total += static_cast<std::int64_t>(info.st_blocks) * 512;
    };
    add(path);
    struct stat top {};
    // The check keeps the iterator away from a plain file, on which it would throw. It does not
    // descend into linked folders.
    if (::lstat(path.c_str(), &top) == 0 && S_ISDIR(top.st_mode))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            add(entry.path());
    return total;
}

} // namespace kestrane::testing
