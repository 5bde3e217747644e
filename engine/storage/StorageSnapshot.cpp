/*
 * Builds snapshots from a DirectoryIndex and answers questions about the paths they hold.
 * DirectoryIndex::snapshot joins two lists, the largest folders and the unreadable places, both
 * made relative to the root through rootPrefix and limited to the stored depth. That limit matches
 * isWithinStoredDepth, so the paths built here pass the check made when a stored file is decoded.
 */
#include "engine/storage/StorageSnapshot.h"

#include "engine/storage/DirectoryIndex.h"

#include <algorithm>

namespace kestrane {

bool StorageSnapshot::isWithinStoredDepth(std::string_view path) {
    return std::count(path.begin(), path.end(), '/') < storedDepth;
}

std::set<std::string> StorageSnapshot::unreadableWithin(const std::string& folder) const {
    std::set<std::string> found;
    if (!unreadable) return found;
    // The added slash keeps siblings apart: "a/bc" does not count as lying within "a/b".
    for (const auto& entry : *unreadable)
        if (entry.empty() || entry == folder || entry.starts_with(folder + "/")) found.insert(entry);
    return found;
}

bool StorageSnapshot::comparisonLeavesOutFolders(const StorageSnapshot& other) const {
    if (!unreadable || !other.unreadable) return false;
    // Compared as sets, so order and duplicates make no difference.
    return std::set<std::string>(unreadable->begin(), unreadable->end()) !=
           std::set<std::string>(other.unreadable->begin(), other.unreadable->end());
}

// The closing slash makes a prefix test stop at a whole folder name, and a root of "/" does not
// get a second one.
std::string DirectoryIndex::rootPrefix() const {
    std::string prefix = root.string();
    if (!prefix.ends_with('/')) prefix += '/';
    return prefix;
}

std::pair<std::map<std::string, std::int64_t>, std::int64_t>
DirectoryIndex::snapshotFolders(int depth, std::size_t limit, std::int64_t floor) const {
    const std::string prefix = rootPrefix();
    std::vector<std::pair<std::string, std::int64_t>> candidates;
    for (const auto& [path, bytes] : directorySizes) {
        if (bytes < floor || !path.starts_with(prefix)) continue;
        std::string relative = path.substr(prefix.size());
        // The root itself never enters the list, also when it is "/" (its relative path is empty).
        if (relative.empty()) continue;
        if (std::count(relative.begin(), relative.end(), '/') < depth)
            candidates.emplace_back(std::move(relative), bytes);
    }
    if (candidates.size() <= limit) return {{candidates.begin(), candidates.end()}, floor};
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    candidates.resize(limit);
    // When the limit cuts folders off, the smallest kept size becomes the floor: sizes 90, 70 and
    // 40 with limit 2 and floor 25 keep 90 and 70 and return 70. StorageComparison relies on this
    // as the most a folder left out can have had.
    const std::int64_t cut = limit == 0 ? floor : std::max(floor, candidates.back().second);
    return {{candidates.begin(), candidates.end()}, cut};
}

std::vector<std::string> DirectoryIndex::snapshotUnreadable(int depth) const {
    const std::string prefix = rootPrefix();
    std::set<std::string> paths;
    for (const auto& path : unreadable) {
        if (!path.starts_with(prefix)) {
            // The root itself lands here too when its path has no closing slash. The empty path
            // stands for the whole tree in a comparison.
            paths.insert("");
            continue;
        }
        const std::string_view rest = std::string_view(path).substr(prefix.size());
        std::size_t end = 0;
        int pieces = 0;
        while (true) {
            const auto slash = rest.find('/', end);
            ++pieces;
            if (slash == std::string_view::npos) {
                end = rest.size();
                break;
            }
            // A deeper place is cut to its ancestor at this depth, and the set merges those that
            // become equal: at depth 2, "a/b/c" and "a/b/d" both give "a/b".
            if (pieces == depth) {
                end = slash;
                break;
            }
            end = slash + 1;
        }
        paths.insert(std::string(rest.substr(0, end)));
    }
    return {paths.begin(), paths.end()};
}

StorageSnapshot DirectoryIndex::snapshot(StorageSnapshot::Date date, std::int64_t free,
                                         bool hadFullAccess) const {
    auto [folders, floor] = snapshotFolders(StorageSnapshot::storedDepth, 2000, 25'000'000);
    return StorageSnapshot{date,
                           free,
                           hadFullAccess,
                           floor,
                           std::move(folders),
                           snapshotUnreadable(StorageSnapshot::storedDepth)};
}

} // namespace kestrane
