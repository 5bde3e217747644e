/*
 * Walks a tree with an explicit stack instead of recursion and hands the regular files that pass
 * its filters to a callback. Each stack entry carries a path, the identity its parent's listing
 * gave and the managed tree it lies in, so a folder inherits that tree from the one above. The
 * starting folder is checked against the excluded areas through all its ancestors. Below it an
 * entry is tested only by itself, because the folders above it have already passed.
 */
#include "engine/storage/UserFileWalker.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FolderReader.h"
#include "engine/foundation/PackageTable.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/storage/FolderOpening.h"
#include "engine/storage/ManagedTree.h"
#include "platform/DatalessFiles.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace kestrane {

namespace {

// A folder still to be opened. Once managedRoot is set, everything below inherits it and the
// marker test is not repeated.
struct Pending {
    std::string path;
    std::optional<FolderOpening::Identity> identity; // as listed in the parent; none for the root
    std::optional<std::string> managedRoot;
};

bool isHidden(std::string_view name) {
    return !name.empty() && name[0] == '.';
}

} // namespace

// Built on the first call and shared afterwards. The policy's set is copied, so the added
// extensions stay out of the policy itself.
const std::set<std::string>& UserFileWalker::protectedBundleExtensions() {
    static const std::set<std::string> set = [] {
        auto all = SafetyPolicy::protectedPackageExtensions();
        all.insert({"app", "bundle", "framework", "plugin", "kext", "xcarchive"});
        return all;
    }();
    return set;
}

// Climbs from the path towards "/", cutting off the last name each round. With the library
// "/Users/a/Library", the path "/Users/a/Library/Caches" matches in the second round. The
// comparison is textual, so both arguments must be in the same form; walk passes canonical paths.
bool UserFileWalker::isInsideExcludedArea(const std::filesystem::path& path, const std::string& library) {
    std::string current = CanonicalPath::lexical(path);
    bool itself = true;
    while (!current.empty() && current != "/") {
        const auto slash = current.rfind('/');
        const std::string_view name =
            std::string_view(current).substr(slash == std::string::npos ? 0 : slash + 1);
        if (current == library || protectedBundleExtensions().count(PackageTable::extensionOf(name)) ||
            isHidden(name))
            return true;
        // Every ancestor is a folder; the path itself is a package only when it is one.
        bool folder = !itself;
        if (itself) {
            // lstat does not follow links, so a link or a missing path is no folder here and the
            // package test is skipped for it.
            struct stat info {};
            folder = ::lstat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (folder && PackageTable::isPackage(name)) return true;
        itself = false;
        // Nothing is left to climb to: the current path is a top-level entry or a relative name
        // without a parent.
        if (slash == std::string::npos || slash == 0) break;
        current.resize(slash);
    }
    return false;
}

bool UserFileWalker::walk(const std::filesystem::path& root, const std::filesystem::path& home,
                          const Visit& visit, std::stop_token stop) {
    return walk(root, home, visit, std::move(stop), &DatalessFiles::isDataless);
}

bool UserFileWalker::walk(const std::filesystem::path& root, const std::filesystem::path& home,
                          const Visit& visit, std::stop_token stop,
                          const LocalFile::DatalessTest& isDataless) {
    const std::string rootPath = CanonicalPath::of(root);
    const std::string homePath = CanonicalPath::of(home);
    const std::string library = FolderOpening::join(homePath, "Library");
    // An excluded root counts as a finished walk without visits, not as a failure.
    if (isInsideExcludedArea(rootPath, library)) return !stop.stop_requested();

    FolderReader reader(FolderReader::defaultBufferSize, false, FolderReader::Details{true, true});
    // The root may lie deep inside a managed tree, and the marker test below sees only folders the
    // walk lists itself, so the trees above it are asked for here.
    std::vector<Pending> stack{{rootPath, std::nullopt, ManagedTree::enclosingRoot(rootPath, homePath)}};
    std::vector<FolderEntry> listing;
    std::unordered_set<std::string> names;
    while (!stack.empty()) {
        if (stop.stop_requested()) return false;
        Pending folder = std::move(stack.back());
        stack.pop_back();
        // A folder that does not open is left out without changing the result of the walk.
        const auto opened = FolderOpening::open(folder.path, folder.identity);
        if (!opened) continue;
        listing.clear();
        // The listing is collected whole before any visit, since a marker listed last still
        // decides isManaged for the files before it.
        reader.read(opened->descriptor(), [&](const FolderEntry& entry) { listing.push_back(entry); });

        // The folder's own listing answers the marker probes of the managed-tree test.
        if (!folder.managedRoot) {
            names.clear();
            for (const auto& entry : listing)
                names.insert(entry.name);
            if (ManagedTree::isRoot(folder.path, homePath,
                                    [&](const std::string& entry) { return names.count(entry) != 0; }))
                folder.managedRoot = folder.path;
        }

        // An index, because push_back may reallocate the stack and invalidate iterators. Children
        // a, b, c are pushed in that order and then reversed to c, b, a, so that a is popped
        // first.
        const std::size_t firstChild = stack.size();
        for (const auto& entry : listing) {
            if (stop.stop_requested()) return false;
            if (entry.isUnreadable || isHidden(entry.name) || !UnicodeText::isValidUtf8(entry.name)) continue;
            std::string path = FolderOpening::join(folder.path, entry.name);
            if (entry.kind == FolderEntry::Kind::folder) {
                if (path == library || PackageTable::isPackage(entry.name)) continue;
                // Only mount points are put to the network test; a mount that passes it is walked
                // like any other folder.
                if (entry.isMountPoint && CanonicalPath::mayWaitOnNetwork(path, {})) continue;
                stack.push_back({std::move(path), entry.identity(), folder.managedRoot});
                continue;
            }
            // Links and special files end here, and the dataless test runs for regular files only.
            if (entry.kind != FolderEntry::Kind::file || isDataless(entry.device, entry.inode)) continue;
            WalkedFile file;
            file.url = std::move(path);
            file.logicalSize = entry.logicalSize;
            file.allocatedSize = entry.allocatedSize;
            file.modified = entry.modified;
            file.created = entry.created;
            file.accessed = entry.accessed;
            file.device = entry.device;
            file.inode = entry.inode;
            file.isManaged = folder.managedRoot.has_value();
            // Runs while the folder's listing is processed, so a folder's own files come before
            // the contents of its subfolders, even those listed earlier.
            visit(file);
        }
        // Subfolders in listing order: the first listed is walked first.
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(firstChild), stack.end());
    }
    // A stop requested during the last folder still makes the result false.
    return !stop.stop_requested();
}

} // namespace kestrane
