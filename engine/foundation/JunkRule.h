#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

// The declarative description of one junk category: where to look, what to offer there, what to
// leave out and what must be closed first. A rule holds no state and touches no file.
struct JunkRule {
    // The base folder the root patterns are relative to.
    enum class Location { home, system };
    // What the rule offers at its roots.
    enum class Target { childrenOfRoots, roots, filesBelowRoots };
    // Extra test of a candidate, called with the candidate and the scanner's home folder; must be
    // safe to call from any thread. Empty: every candidate passes.
    using Confirmation =
        std::function<bool(const std::filesystem::path& candidate, const std::filesystem::path& home)>;

    std::string id;
    std::string title;
    std::string detail;
    bool selectedByDefault = false;
    // Relative to the base folder; a component that is exactly "*" stands for every subfolder there.
    std::vector<std::string> roots;
    Location location = Location::home;
    Target target = Target::childrenOfRoots;
    // Whole days since the candidate's content last changed.
    std::optional<int> minAgeDays;
    // Lower-case extensions without the dot.
    std::optional<std::set<std::string>> extensions;
    // Entry names (exact, case-sensitive) never offered and never entered.
    std::set<std::string> excludedNames;
    // Bundle identifier -> display name.
    std::map<std::string, std::string> requiresClosedApps;
    bool skipsAppsInUse = false;
    std::optional<std::vector<std::string>> namePrefixes;
    bool skipsEntriesInUse = false;
    std::vector<std::string> requiresClosedTools;
    // Root pattern as written in `roots` -> marker names its parent folder must hold.
    std::map<std::string, std::vector<std::string>> rootMarkers;
    Confirmation confirms;
    // With `skipsEntriesInUse`: the command names of the programs that use the entries. A process
    // that hides its open files holds an entry only when it is one of them (or the entry's app).
    std::vector<std::string> programs;

    // Takes every field in order (the programs may be left out); with `minAgeDays` set the detail
    // gains the age sentence.
    JunkRule(std::string id, std::string title, std::string detail, bool selectedByDefault,
             std::vector<std::string> roots, Location location, Target target, std::optional<int> minAgeDays,
             std::optional<std::set<std::string>> extensions, std::set<std::string> excludedNames,
             std::map<std::string, std::string> requiresClosedApps, bool skipsAppsInUse,
             std::optional<std::vector<std::string>> namePrefixes, bool skipsEntriesInUse,
             std::vector<std::string> requiresClosedTools,
             std::map<std::string, std::vector<std::string>> rootMarkers, Confirmation confirms,
             std::vector<std::string> programs = {});

    // Display names of the running apps among `requiresClosedApps`, sorted ascending.
    std::vector<std::string> blockingApps(const std::set<std::string>& running) const;
    // The tools of `requiresClosedTools` that run, in rule order; an unknown process list
    // (nullopt) blocks on every tool the rule names.
    std::vector<std::string> blockingTools(const std::optional<std::set<std::string>>& running) const;
};

} // namespace kestrane
