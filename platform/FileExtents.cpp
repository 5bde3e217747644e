/*
 * Adds up the bytes a file holds in unshared extents and notes whether an extent is shared,
 * walking the kernel's extent map in batches. of() checks, opens and closes the file around
 * readMap(), while mayShare() asks only for the file system's type.
 */
#include "platform/FileExtents.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace kestrane {

namespace {

constexpr std::uint32_t extentsPerCall = 64;

// The request head followed by room for its extents, as the ioctl expects them in one block.
constexpr std::size_t mapBytes = sizeof(struct fiemap) + extentsPerCall * sizeof(struct fiemap_extent);

// `sum` must not be negative, or `largest - sum` would overflow. With `sum` 10 below the maximum
// and 20 bytes to add, 20 exceeds the 10 left and the maximum is returned.
std::int64_t saturatingAdd(std::int64_t sum, std::uint64_t bytes) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    if (bytes > static_cast<std::uint64_t>(largest - sum)) return largest;
    return sum + static_cast<std::int64_t>(bytes);
}

// A file with 100 extents typically takes two rounds, 64 and then 36, the second starting where
// the 64th extent ended. An empty map gives zero and unshared, while a failing ioctl in a later
// round discards the sums so far.
std::optional<FileExtents::Sharing> readMap(int fd) {
    FileExtents::Sharing sharing;
    alignas(struct fiemap) std::array<std::byte, mapBytes> block;
    auto* map = reinterpret_cast<struct fiemap*>(block.data());
    std::uint64_t start = 0;
    while (true) {
        block.fill(std::byte{0});
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = extentsPerCall;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return std::nullopt;
        const std::uint32_t count = map->fm_mapped_extents;
        if (count == 0) return sharing;
        bool last = false;
        std::uint64_t next = start;
        for (std::uint32_t i = 0; i < count && i < extentsPerCall; ++i) {
            const auto& extent = map->fm_extents[i];
            if (extent.fe_flags & FIEMAP_EXTENT_SHARED)
                sharing.shared = true;
            else
                sharing.privateBytes = saturatingAdd(sharing.privateBytes, extent.fe_length);
            if (extent.fe_flags & FIEMAP_EXTENT_LAST) last = true;
            next = extent.fe_logical + extent.fe_length;
        }
        // A map that does not move forward (a file changing under the read) ends the read.
        if (last || next <= start || next >= FIEMAP_MAX_OFFSET) return sharing;
        start = next;
    }
}

} // namespace

std::optional<FileExtents::Sharing> FileExtents::of(int folderFd, const char* name) {
    struct stat before {};
    if (::fstatat(folderFd, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode))
        return std::nullopt;
    const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat opened {};
    std::optional<Sharing> sharing;
    // The name may have come to mean another file between the two calls, so the descriptor must
    // match in device and inode.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == before.st_dev &&
        opened.st_ino == before.st_ino)
        sharing = readMap(fd);
    ::close(fd);
    return sharing;
}

bool FileExtents::mayShare(int folderFd, const char* name) {
    struct statfs volume {};
    int result = 0;
    // A relative name with a slash could cross into another mount, so the folder's own file system
    // would not answer for it.
    if (name[0] == '/' || folderFd == AT_FDCWD)
        result = ::statfs(name, &volume);
    else if (std::strchr(name, '/') == nullptr)
        result = ::fstatfs(folderFd, &volume);
    else
        return true;
    if (result != 0) return true;
    // ext2, ext3 and ext4 share one magic number.
    return volume.f_type != EXT4_SUPER_MAGIC && volume.f_type != TMPFS_MAGIC;
}

} // namespace kestrane
