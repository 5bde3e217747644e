#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace kestrane {

// What the file system tells of the blocks one file shares with others. Reflinked copies on btrfs
// and XFS share extents but form no named family: the clone id is always 0 and the reference
// count 1, and a shared extent sets the may-share bit of the flags.
struct CloneInfo {
    static constexpr std::uint64_t mayShareBlocks = 0x1; // flags: the file may share blocks

    std::int64_t privateSize = 0; // bytes of the file that no other file shares
    std::uint64_t cloneID = 0;
    std::uint64_t flags = 0;
    std::uint32_t referenceCount = 0;

    bool operator==(const CloneInfo&) const = default;

    // Shown as a clone: a member of a family, or a file that may share blocks.
    bool isClone() const { return referenceCount >= 2 || (flags & mayShareBlocks) != 0; }

    // The facts of `name` in the folder open on `folderFd` (AT_FDCWD: a path), or nothing. Walks
    // take a reader so that tests can stand in for a file system that shares blocks.
    using Reader = std::function<std::optional<CloneInfo>(int folderFd, const char* name)>;

    // The facts of a file read from its extent map; nothing for a link (never followed), for
    // anything but a regular file, and on file systems that keep no extent map.
    static std::optional<CloneInfo> read(const std::filesystem::path& file);
    static std::optional<CloneInfo> readAt(int folderFd, const char* name);
};

} // namespace kestrane
