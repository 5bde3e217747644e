#pragma once

#include "platform/FileStatus.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace kestrane {

// Removes one item the way `rm -rf -- PATH` does, with the difference that no link is ever
// followed: the item's parent is held by descriptor from the system root down (RootedFolder, every
// folder on the way checked), the item is removed relative to that held parent, and a folder is
// emptied through descriptors of its own (openat with O_NOFOLLOW | O_DIRECTORY, getdents64,
// unlinkat with and without AT_REMOVEDIR). The walk never leaves the item and never enters another
// mount: a folder whose mount id (statx) differs from the item's parent stays, with everything in
// it, and the item is reported as not removed, as `rm --one-file-system` would leave it.
// A tree of any depth goes: the walk holds only the deepest few folders open (a small share of the
// process's descriptor limit) and opens a folder it let go of again through ".." of its child,
// going on only when that is still the very folder it entered (mount, device, inode, birth time);
// a folder moved away meanwhile stops the walk, and the item is reported as not removed.
class DescriptorRemoval {
public:
    enum class Outcome { deleted, alreadyGone, failed };
    struct Result {
        Outcome outcome = Outcome::failed;
        // Why an item failed, in German and without any path in it; empty otherwise.
        std::string reason;
    };

    // Judges the entry found at the name in its held parent (its device, inode and birth time, no
    // link followed) before anything is removed: false leaves it, and the item fails.
    using MayTake = std::function<bool(const FileIdentity& entry)>;

    // Deleted only when the removal of that very entry in its held parent succeeded and nothing is
    // left at its name there; already gone only when the name was missing in its held parent before
    // (or a folder on the way is missing where only a trusted owner could create it); failed, with
    // the reason, otherwise: a folder on the way is a link, foreign-owned or open to others, the
    // entry is a mount point or holds one, `mayTake` (when set) refused it, or the system refused a
    // step.
    static Result remove(std::string_view path, const std::set<std::uint32_t>& trustedOwners,
                         const MayTake& mayTake = {});

    // Removes the entry `name` in the folder `parentFd` (any descriptor of a folder, O_PATH too);
    // the part of remove() after the way is held.
    static Result removeEntry(int parentFd, const std::string& name, const MayTake& mayTake = {});

    // The reason of an item that `mayTake` refused.
    static const std::string& notTheConfirmedEntry();

    // Whether `mayTake` takes the entry `name` of the folder `folderFd` whose status is `entry`;
    // false also when the identity read for it is of another entry.
    static bool judged(int folderFd, const std::string& name, const struct stat& entry,
                       const MayTake& mayTake);
};

} // namespace kestrane
