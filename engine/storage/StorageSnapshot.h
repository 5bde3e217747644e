#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Free space and the sizes of the larger folders of the home folder at one moment.
struct StorageSnapshot {
    using Date = std::chrono::system_clock::time_point;

    // The most pieces a stored folder or unreadable path has ("a/b/c/d/e"); a deeper one was not
    // written here.
    static constexpr int storedDepth = 5;
    static bool isWithinStoredDepth(std::string_view path);

    Date date;
    std::int64_t free = 0; // free bytes of the startup volume
    bool hadFullAccess = false;
    std::int64_t floor = 0; // folders smaller than this were left out of `folders`
    // Folder path relative to the scanned root ("a/b", no leading "/") to its size in bytes.
    std::map<std::string, std::int64_t> folders;
    // Relative paths of the folders that were unreadable; absent in snapshots written before the
    // list existed.
    std::optional<std::vector<std::string>> unreadable;

    bool operator==(const StorageSnapshot&) const = default;

    // The unreadable entries at or below a relative folder path; the empty path (the root, or a
    // place outside it) lies within every folder.
    std::set<std::string> unreadableWithin(const std::string& folder) const;
    // Both snapshots carry the list and the two differ as sets.
    bool comparisonLeavesOutFolders(const StorageSnapshot& other) const;
};

// One free-space sample of the startup volume.
struct FreeSpaceSample {
    std::chrono::system_clock::time_point date;
    std::int64_t free = 0;
    bool operator==(const FreeSpaceSample&) const = default;
};

} // namespace kestrane
