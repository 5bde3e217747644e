/*
 * Measures a folder tree and keeps the total of each folder, so that sizes can be looked up
 * without walking again. build() first walks the tree and records each folder's own file bytes,
 * then adds the totals upwards and derives which of them are lower bounds. children() lists one
 * folder afresh and combines the live entries with the stored totals and mount sets. subtract()
 * adjusts the index after a removal, and must keep the totals, the unreadable paths and the lower
 * bounds in step. Folders are found by their exact path text, so lookups need the spelling build()
 * used.
 */
#include "engine/storage/DirectoryIndex.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FolderReader.h"
#include "engine/foundation/HashMix.h"
#include "engine/foundation/SizeSum.h"
#include "engine/storage/FolderOpening.h"
#include "platform/Trash.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unordered_map>

namespace kestrane {

namespace {

// Serves as the depth of a path: "/a/b" gives 2 and "/a/b/c" gives 3.
std::size_t slashes(std::string_view path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

} // namespace

// Both parts go in because a file number is unique only within its device.
std::size_t DirectoryIndex::FileIdentityHash::operator()(const FileIdentity& identity) const noexcept {
    HashMix mix;
    mix.add(static_cast<std::size_t>(identity.device));
    mix.add(static_cast<std::size_t>(identity.number));
    return mix.value();
}

std::string DirectoryIndex::join(std::string_view parent, std::string_view name) {
    return FolderOpening::join(parent, name);
}

DirectoryIndex DirectoryIndex::build(const std::filesystem::path& root, const std::filesystem::path& home,
                                     const Progress& progress, std::stop_token stop) {
    return build(root, home, VolumeBoundary::live(CanonicalPath::of(root)), progress, std::move(stop));
}

DirectoryIndex DirectoryIndex::build(const std::filesystem::path& root, const std::filesystem::path& home,
                                     const VolumeBoundary& boundary, const Progress& progress,
                                     std::stop_token stop) {
    DirectoryIndex index;
    const std::string rootPath = CanonicalPath::of(root);
    const std::string homePath = CanonicalPath::of(home);
    index.root = rootPath;
    index.home = homePath;
    auto& sizes = index.directorySizes;
    // Entered up front, so the root has a size of 0 even when it can't be opened.
    sizes[rootPath] = 0;
    // Made canonical because it is compared as text with the paths joined during the walk.
    const std::string trashPath = CanonicalPath::of(Trash::homeTrash(homePath));

    // Shared by the whole walk, so a file reached again in a different folder is still recognised.
    SeenIDs links, clones;
    std::int64_t filesSeen = 0;
    std::int64_t reportedStep = 0;
    FolderReader reader(FolderReader::defaultBufferSize, false);

    struct Pending {
        std::string path;
        std::optional<FolderOpening::Identity> identity;
    };
    std::vector<Pending> folders{{rootPath, std::nullopt}}, mounts, trash;
    while (!folders.empty() || !mounts.empty() || !trash.empty()) {
        // A stop ends only the walk. The totals below are still formed, so the index returned then
        // covers just the folders read so far.
        if (stop.stop_requested()) break;
        // Ordinary folders come first, then mounts, and the trash last. Since shared bytes go to
        // the place met first, a file linked both in a document folder and in the trash is counted
        // in the document folder.
        if (folders.empty()) std::swap(folders, mounts.empty() ? trash : mounts);
        const Pending folder = std::move(folders.back());
        folders.pop_back();

        std::int64_t own = 0;
        int error = 0;
        if (const auto opened = FolderOpening::open(folder.path, folder.identity, &error)) {
            const bool complete = reader.read(opened->descriptor(), [&](const FolderEntry& entry) {
                if (entry.isUnreadable) {
                    index.unreadable.push_back(join(folder.path, entry.name));
                    return;
                }
                if (entry.kind == FolderEntry::Kind::file) {
                    ++filesSeen;
                    // The first link met brings the bytes and later ones add nothing: two links to
                    // a file of 4096 bytes add 4096 in all. The clone test below does the same for
                    // files sharing a clone ID on one device.
                    if (entry.linkCount > 1 && !links.insert(entry.inode, entry.device)) return;
                    if (entry.cloneCount >= 2 && !clones.insert(entry.cloneID, entry.device)) return;
                    own = SizeSum::add(own, entry.allocatedSize);
                    return;
                }
                if (entry.kind != FolderEntry::Kind::folder) return;
                std::string path = join(folder.path, entry.name);
                if (entry.isMountPoint) {
                    // Overlapping mounts are neither walked nor shown by children(). Mounts on
                    // another device are not walked either, but children() shows them as other
                    // volumes. Mounts on the same device are walked like folders.
                    if (boundary.overlappingMounts.count(path)) {
                        index.twins_.insert(std::move(path));
                        return;
                    }
                    if (!boundary.sameDeviceMounts.count(path)) {
                        index.otherVolumes_.insert(std::move(path));
                        return;
                    }
                }
                // Has to come before `path` is moved away in the next step. The entry also makes a
                // folder that can't be opened later appear with size 0 instead of being unknown.
                sizes.try_emplace(path, 0);
                Pending child{std::move(path), entry.identity()};
                if (child.path == trashPath)
                    trash.push_back(std::move(child));
                else if (entry.isMountPoint)
                    mounts.push_back(std::move(child));
                else
                    folders.push_back(std::move(child));
            });
            // The bytes read before the break still count, and listing the folder as unreadable
            // turns its total and those above it into lower bounds.
            if (!complete) index.unreadable.push_back(folder.path);
        } else if (error != ENOENT && error != ENOTDIR && error != ELOOP) {
            index.unreadable.push_back(folder.path);
        }
        auto& total = sizes[folder.path];
        total = SizeSum::add(total, own);
        // Checked once per folder, and reports when another 5000 files have been passed. A folder
        // that takes the count from 4000 to 12000 moves the step from 0 to 2 and reports once,
        // with 12000.
        if (progress && filesSeen / 5000 != reportedStep) {
            reportedStep = filesSeen / 5000;
            progress(filesSeen);
        }
    }

    // Every recorded folder gets its ancestors down to the root, then totals are summed upwards
    // deepest first, so each folder holds its subtree.
    std::vector<std::string> recorded;
    recorded.reserve(sizes.size());
    for (const auto& [path, bytes] : sizes)
        recorded.push_back(path);
    for (const auto& path : recorded) {
        for (std::string parent = FolderOpening::parentOf(path);
             parent.size() >= rootPath.size() && !parent.empty(); parent = FolderOpening::parentOf(parent))
            if (!sizes.try_emplace(parent, 0).second) break;
    }
    // Sorted by falling depth, so a folder is complete before it is added to its parent. With own
    // bytes of 10 in /a, 20 in /a/b and 30 in /a/b/c, /a/b becomes 50 first and /a then 60. The
    // root is left out because its parent lies outside the index.
    std::map<std::size_t, std::vector<std::string>, std::greater<>> buckets;
    for (const auto& [path, bytes] : sizes)
        if (path != rootPath) buckets[slashes(path)].push_back(path);
    for (const auto& [depth, paths] : buckets)
        for (const auto& path : paths) {
            auto& parent = sizes[FolderOpening::parentOf(path)];
            parent = SizeSum::add(parent, sizes[path]);
        }
    // Sent regardless of the step, so the last report carries the exact count.
    if (progress) progress(filesSeen);

    index.leftOut = {};
    index.lowerBounds = lowerBoundsOf(index.unreadable, rootPath);
    index.unreadableSet = {index.unreadable.begin(), index.unreadable.end()};
    return index;
}

// Collects each given path and its ancestors down to `root`. With root "/r", the path "/r/a/x"
// gives "/r/a/x", "/r/a" and "/r". A path already in the set ends the climb, as everything above
// it was added with it.
std::unordered_set<std::string> DirectoryIndex::lowerBoundsOf(const std::vector<std::string>& paths,
                                                              const std::string& root) {
    std::unordered_set<std::string> set;
    for (const auto& start : paths) {
        for (std::string path = start; !path.empty() && path.size() >= root.size();
             path = FolderOpening::parentOf(path)) {
            if (!set.insert(path).second) break;
            // The top has no parent left to climb to.
            if (path == "/") break;
        }
    }
    return set;
}

// Nothing means that the folder was not recorded, as with another volume; 0 means it was recorded
// without any bytes.
std::optional<std::int64_t> DirectoryIndex::size(const std::filesystem::path& folder) const {
    const auto found = directorySizes.find(folder.string());
    if (found == directorySizes.end()) return std::nullopt;
    return found->second;
}

std::int64_t DirectoryIndex::totalSize() const {
    return size(root).value_or(0);
}

bool DirectoryIndex::isLowerBound(const std::filesystem::path& folder) const {
    return lowerBounds.count(folder.string()) != 0;
}

std::size_t DirectoryIndex::unreadableCount(const std::filesystem::path& within) const {
    const std::string folder = within.string();
    // The closing slash keeps "/r/ab" from counting as part of "/r/a". The folder itself is
    // excluded separately, which matters for "/", a path that starts with its own prefix.
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    return static_cast<std::size_t>(
        std::count_if(unreadable.begin(), unreadable.end(),
                      [&](const std::string& path) { return path != folder && path.starts_with(prefix); }));
}

std::vector<DiskEntry> DirectoryIndex::children(const std::filesystem::path& folder) const {
    return children(folder, &CloneInfo::readAt);
}

std::vector<DiskEntry> DirectoryIndex::children(const std::filesystem::path& folder,
                                                const CloneInfo::Reader& clones) const {
    std::vector<DiskEntry> rows;
    const std::string base = folder.string();
    const auto opened = FolderOpening::open(base, std::nullopt);
    if (!opened) return rows;
    FolderReader reader(FolderReader::defaultBufferSize, false, FolderReader::Details{true, false});
    std::vector<FolderEntry> listing;
    // A listing that breaks off gives no rows at all rather than some of them.
    if (!reader.read(opened->descriptor(), [&](const FolderEntry& entry) { listing.push_back(entry); }))
        return rows;
    for (const auto& entry : listing) {
        if (entry.isUnreadable) continue;
        const std::string path = join(base, entry.name);
        DiskEntry row;
        row.url = path;
        if (entry.kind == FolderEntry::Kind::folder) {
            if (twins_.count(path)) continue;
            row.isDirectory = true;
            // Another volume has no stored size and therefore shows 0.
            row.size = size(path).value_or(0);
            row.isLowerBound = lowerBounds.count(path) != 0;
            row.isOtherVolume = otherVolumes_.count(path) != 0;
            // Only a folder without any counted bytes is shown as unreadable; one that was read in
            // part and has a size appears just as a lower bound.
            row.isUnreadable = row.size == 0 && unreadableSet.count(path) != 0;
        } else if (entry.kind == FolderEntry::Kind::file) {
            // Each link shows its full size here while build() counts the file once, so the rows
            // can add up to more than the folder's total.
            row.size = entry.allocatedSize;
            const auto facts = clones ? clones(opened->descriptor(), entry.name.c_str()) : std::nullopt;
            row.isClone = facts && facts->isClone();
            row.isHardLink = entry.linkCount > 1;
        } else {
            continue; // links, devices, sockets
        }
        rows.push_back(std::move(row));
    }
    // Rows of equal size keep the order of the listing.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DiskEntry& a, const DiskEntry& b) { return a.size > b.size; });
    return rows;
}

// Takes `bytes` from the caller instead of looking it up, and lowers each recorded ancestor by it
// after dropping everything at or below `removed`.
void DirectoryIndex::subtract(std::int64_t bytes, const std::filesystem::path& removed) {
    const std::string path = removed.string();
    // With the slash, removing "/r/a" leaves "/r/ab" alone.
    const std::string below = path + "/";
    const auto gone = [&](const std::string& key) { return key == path || key.starts_with(below); };
    std::erase_if(directorySizes, [&](const auto& item) { return gone(item.first); });
    std::erase_if(unreadable, gone);
    std::erase_if(leftOut, gone);
    std::vector<std::string> bounded = unreadable;
    bounded.insert(bounded.end(), leftOut.begin(), leftOut.end());
    // Rebuilt from the remaining paths, since the set doesn't tell which path marked an ancestor.
    // If "/r/a/x" and "/r/b/y" were unreadable and "/r/a" goes, "/r" must stay a lower bound
    // because of "/r/b/y".
    lowerBounds = lowerBoundsOf(bounded, root.string());
    unreadableSet = {unreadable.begin(), unreadable.end()};

    const std::string rootPath = root.string();
    for (std::string parent = FolderOpening::parentOf(path);
         !parent.empty() && parent.size() >= rootPath.size(); parent = FolderOpening::parentOf(parent)) {
        const auto found = directorySizes.find(parent);
        // Held at 0, so a removal larger than the recorded total can't make a size negative.
        if (found != directorySizes.end()) found->second = std::max<std::int64_t>(0, found->second - bytes);
        if (parent == rootPath || parent == "/") break;
    }
}

} // namespace kestrane
