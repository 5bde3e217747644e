#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrane {

// What makes an entry that very entry: its device and inode, and its birth time where the file
// system keeps one, so that an inode number the file system gave anew to a file made later does
// not pass for the one that was met; beside them the mount it lies on, for walks that must not
// leave one. Read with one statx, a link described, not followed, and no automount triggered.
struct EntryIdentity {
    std::uint64_t device = 0; // as st_dev holds it
    std::uint64_t inode = 0;
    // statx's mount id, where the kernel reports one.
    std::optional<std::uint64_t> mount;
    // Nanoseconds since 1970, where the file system keeps a birth time (and it fits).
    std::optional<std::int64_t> birth;

    // Same device and inode, and the same birth time where both know one.
    bool sameAs(const EntryIdentity& other) const;

    // The entry `name` in the folder open on `folderFd` (any descriptor of a folder, O_PATH too; or
    // AT_FDCWD with a path, whose last name is then not followed); absent when it cannot be read.
    static std::optional<EntryIdentity> at(int folderFd, const std::string& name);
    // The file or folder open on `fd` (O_PATH too).
    static std::optional<EntryIdentity> ofOpen(int fd);
    // Nanoseconds since 1970 of a statx time; absent when they do not fit.
    static std::optional<std::int64_t> nanoseconds(std::int64_t seconds, std::uint32_t nanoseconds);
};

} // namespace kestrane
