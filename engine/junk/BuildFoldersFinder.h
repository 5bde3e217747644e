#pragma once

#include "engine/foundation/ScanCategory.h"
#include "engine/junk/GitTracking.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Offers the generated output of software projects below the home folder that nobody has touched
// for a long time: compiled output, dependency environments and tool caches. Never offered: an
// output folder in which git tracks anything, one that holds a repository of its own, and key
// files (an output folder with key files inside is offered in pieces around them). A plain value
// that reads the disk afresh on every call.
class BuildFoldersFinder {
public:
    using Date = std::chrono::system_clock::time_point;
    using Path = std::filesystem::path;
    using Confirms = std::function<bool(const Path& output, const Path& project)>;

    // One kind of output folder: its name, the files that make its parent a project of the kind
    // (tried in order), and a test the folder must pass.
    struct Kind {
        std::string folder;
        std::vector<std::string> markers;
        Confirms confirms;
    };

    struct Found {
        Path folder;
        std::optional<Date> lastChange;
    };

    static constexpr std::string_view categoryID = "buildFolders";
    static const std::string& title();
    static const std::vector<Kind>& kinds();
    static const std::set<std::string>& markerNames();
    static const std::set<std::string>& outputNames();

    // The home folder is kept in canonical form.
    BuildFoldersFinder(const Path& home, Date now, int minAgeDays);

    const Path& home() const { return home_; }
    Date cutoff() const;
    std::string detail() const;

    // A requested stop gives the category without items.
    ScanCategory scan(std::stop_token stop = {}) const;
    // Re-qualifies one item in full right before its removal; safe on any thread.
    std::function<bool(const Path&)> offeredNow() const;

    std::vector<Found> idleOutputFolders(std::stop_token stop = {}) const;
    // The newest change of a file in the project outside hidden entries, node_modules and output
    // folders; with stopAfter the walk ends at the first change at or after that moment.
    std::optional<Date> newestChange(const Path& folder, std::optional<Date> stopAfter) const;

    static Confirms holds(std::string name);
    static bool packageNamesDist(const Path& output, const Path& project);
    static bool isOutputFolder(const Path& url);
    static std::vector<Path> outputFolders(const Path& project);
    static bool holdsRepository(const Path& output);
    static bool isKeyFile(std::string_view name);
    static std::vector<Path> keyFiles(const Path& url);
    static std::vector<Path> entries(const Path& around, const std::vector<std::string>& keyPaths);

private:
    Path home_;
    Date now_;
    int minAgeDays_;
};

} // namespace kestrane
