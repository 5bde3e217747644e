#pragma once

#include <cstdint>
#include <optional>

namespace kestrane {

// Which of a file's bytes are its own, from the file system's extent map (FIEMAP): btrfs and XFS
// report extents that reflinked copies share. File systems without an extent map (tmpfs, most
// FUSE file systems) report nothing.
struct FileExtents {
    struct Sharing {
        std::int64_t privateBytes = 0; // length of the extents no other file shares
        bool shared = false;           // at least one extent is shared with another file
    };

    // The regular file `name` in the folder open on `folderFd` (AT_FDCWD: a path). It is opened
    // without following a link and without blocking (a FIFO planted in its place never holds the
    // caller), and only when it is still the regular file examined before the opening; absent
    // otherwise, and when the file system keeps no extent map.
    static std::optional<Sharing> of(int folderFd, const char* name);

    // Whether the file system holding `name` (as for of()) can let files share extents at all:
    // false where it never marks an extent shared (ext2/3/4, tmpfs), true where it can or when
    // that cannot be told. Costs one call, no opening.
    static bool mayShare(int folderFd, const char* name);
};

} // namespace kestrane
