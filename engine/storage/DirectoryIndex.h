#pragma once

#include "engine/foundation/CloneInfo.h"
#include "engine/storage/DiskEntry.h"
#include "engine/storage/StorageSnapshot.h"
#include "engine/storage/VolumeBoundary.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrane {

// How many bytes every folder below a root occupies, measured in one pass: allocated blocks, each
// hard-linked file once (in the first folder the pass meets it), other file systems and bind
// mounts of the walked tree left out, unreadable places recorded as lower bounds. A plain value;
// after a build it answers from memory, and `subtract` corrects it after a removal.
class DirectoryIndex {
public:
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t number = 0; // an inode, or a clone id for clone families
        bool operator==(const FileIdentity&) const = default;
    };
    struct FileIdentityHash {
        std::size_t operator()(const FileIdentity& identity) const noexcept;
    };

    // Ids already met, per device.
    struct SeenIDs {
        std::unordered_map<std::uint64_t, std::unordered_set<std::uint64_t>> idsByDevice;
        // True when the id was not there before.
        bool insert(std::uint64_t id, std::uint64_t device) { return idsByDevice[device].insert(id).second; }
    };

    // Receives the number of regular files met so far.
    using Progress = std::function<void(std::int64_t)>;

    std::filesystem::path root; // canonical
    std::filesystem::path home; // canonical
    std::unordered_map<std::string, std::int64_t> directorySizes;
    std::vector<std::string> unreadable; // in the order met
    std::vector<std::string> leftOut;
    std::unordered_set<std::string> lowerBounds;
    std::unordered_set<std::string> unreadableSet;

    // Measures below the root on the calling thread; a stop ends the reading early and the index
    // covers what was read until then.
    static DirectoryIndex build(const std::filesystem::path& root, const std::filesystem::path& home,
                                const Progress& progress = {}, std::stop_token stop = {});
    static DirectoryIndex build(const std::filesystem::path& root, const std::filesystem::path& home,
                                const VolumeBoundary& boundary, const Progress& progress = {},
                                std::stop_token stop = {});

    std::optional<std::int64_t> size(const std::filesystem::path& folder) const;
    std::int64_t totalSize() const;
    bool isLowerBound(const std::filesystem::path& folder) const;
    std::size_t unreadableCount() const { return unreadable.size(); }
    // Unreadable paths strictly below the folder.
    std::size_t unreadableCount(const std::filesystem::path& within) const;
    // The rows directly below a folder from a fresh listing, largest first (listing order among
    // equals); files are marked as clones from `clones`.
    std::vector<DiskEntry> children(const std::filesystem::path& folder) const;
    std::vector<DiskEntry> children(const std::filesystem::path& folder,
                                    const CloneInfo::Reader& clones) const;
    // Corrects the index after the entry at `removed` went: its records go, its ancestors lose
    // `bytes` (never below 0).
    void subtract(std::int64_t bytes, const std::filesystem::path& removed);

    // The root equals the home folder: a snapshot of it describes the home.
    bool coversHome() const { return root == home; }
    // The snapshot of this index: depth 5, at most 2000 folders, floor 25,000,000 bytes.
    StorageSnapshot snapshot(StorageSnapshot::Date date, std::int64_t free, bool hadFullAccess) const;
    // Folders relative to the root at most `depth` components deep and at least `floor` bytes,
    // the largest `limit` of them, and the floor that applies to the list.
    std::pair<std::map<std::string, std::int64_t>, std::int64_t> snapshotFolders(int depth, std::size_t limit,
                                                                                 std::int64_t floor) const;
    // The unreadable folders relative to the root, cut to `depth` components, sorted, each once.
    std::vector<std::string> snapshotUnreadable(int depth) const;

    static std::string join(std::string_view parent, std::string_view name);

private:
    static std::unordered_set<std::string> lowerBoundsOf(const std::vector<std::string>& paths,
                                                         const std::string& root);
    std::string rootPrefix() const;

    std::set<std::string> otherVolumes_;
    std::set<std::string> twins_;
};

} // namespace kestrane
