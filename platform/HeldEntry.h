#pragma once

#include "platform/FdGuard.h"
#include "platform/FileStatus.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <variant>
#include <vector>

namespace kestrane {

// One entry reached from a held root one name at a time, no symbolic link followed on the way
// (each folder opened below the last with RootedFolder::openBelow). The folder the entry lies in
// stays open, so whatever is later done to the entry by its name in that folder happens in the very
// folder that was walked, however the names on the way are swapped meanwhile. The path of the walked
// names holds no link, so it names the entry canonically as long as the root's own path does.
//
// Beside HeldFolder and RootedFolder: a HeldEntry is made for one act on one entry (a move to the
// Trash) and keeps what `fstatat` told of the entry and of its folder when it was reached, so the
// act can make sure it still meets that entry.
class HeldEntry {
public:
    // Why an entry could not be reached; `depth` is the index of the name that failed (the root
    // itself is depth -1, the entry the last index).
    struct Failure {
        enum class Kind { missing, link, notFolder, unreadable };
        Kind kind = Kind::unreadable;
        int error = 0;
        std::ptrdiff_t depth = -1;
    };

    // Opens `root` (absolute; the way to it is the caller's to trust and is followed), then each of
    // `names` but the last as a real folder below the one before, and looks at the last name without
    // following it. Every name must be a single component ("", ".", ".." and names with a slash fail
    // as unreadable); `names` must not be empty.
    // With `lastMayBeMissing`, a missing last name is no failure: the entry then holds the folder
    // for a name still to be made (present() is false and status() is zeroed).
    static std::variant<HeldEntry, Failure> reach(const std::filesystem::path& root,
                                                  const std::vector<std::string>& names,
                                                  bool lastMayBeMissing = false);

    HeldEntry(HeldEntry&& other) noexcept = default;
    HeldEntry& operator=(HeldEntry&& other) noexcept = default;

    // The open folder the entry lies in (an O_PATH descriptor).
    int folder() const { return folder_.get(); }
    const std::string& name() const { return name_; }
    // The root joined with the walked names.
    const std::filesystem::path& path() const { return path_; }
    // What fstatat told when the entry was reached: of the entry (not followed) and of its folder.
    const struct stat& status() const { return status_; }
    const struct stat& folderStatus() const { return folderStatus_; }
    // The identities (device, inode, birth time) of the entry and of its folder when it was reached;
    // the entry's is zeroed where it was missing.
    const FileIdentity& identity() const { return identity_; }
    const FileIdentity& folderIdentity() const { return folderIdentity_; }
    // Whether something was at the last name when it was reached.
    bool present() const { return present_; }
    // Whether the folder still holds the same entry (device, inode and birth time) under the name.
    bool unchanged() const;
    // Whether nothing is at the name in the folder any more (a dangling link still counts as there).
    bool gone() const;

private:
    HeldEntry() = default;

    FdGuard folder_;
    std::string name_;
    std::filesystem::path path_;
    struct stat status_ {};
    struct stat folderStatus_ {};
    FileIdentity identity_;
    FileIdentity folderIdentity_;
    bool present_ = false;
};

// Whether two status records name one entry.
inline bool sameEntry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace kestrane
