#pragma once

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kestrane {

// What the kernel reports of one file (statx), decoded. Links are described, not followed, and
// automount points are not triggered. Defined in the header: the sizer asks for every file it
// counts, so nothing but the system call stands between it and the kernel.
struct FileStatus {
    enum class Type : std::uint8_t { unknown, folder, file, link, other };

    Type type = Type::unknown; // unknown when the kernel did not report it
    std::uint64_t device = 0;  // dev_t of the file system
    bool hasInode = false;
    std::uint64_t inode = 0;
    bool hasLinkCount = false;
    std::uint32_t linkCount = 0;
    bool hasBlocks = false;
    std::uint64_t blocks = 0; // 512-byte blocks allocated
    // Whether the kernel reports the mount-root attribute at all (older kernels do not).
    bool knowsMountRoot = false;
    bool isMountRoot = false;
    bool isAutomount = false;
    // The attribute flags the kernel reports for the file (only those it supports).
    std::uint64_t attributes = 0;

    // Asked for only by detailed(): the length and the three times, each where reported.
    struct Time {
        std::int64_t seconds = 0; // since 1970
        std::uint32_t nanoseconds = 0;
    };
    bool hasSize = false;
    std::uint64_t size = 0;
    std::optional<Time> modified, accessed, created;

    // The allocated blocks in bytes; the largest int64 when that does not fit.
    std::int64_t allocatedSize() const {
        constexpr auto maxBlocks = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 512);
        return blocks > maxBlocks ? std::numeric_limits<std::int64_t>::max()
                                  : static_cast<std::int64_t>(blocks * 512);
    }

    // Type, device, inode, link count and blocks of `name` in the folder open on `folderFd`
    // (AT_FDCWD: a path); absent when it cannot be read.
    static std::optional<FileStatus> of(int folderFd, const char* name) {
        return read(folderFd, name, followFlags, STATX_TYPE | STATX_NLINK | STATX_INO | STATX_BLOCKS);
    }
    // As of(), and also the length and the modification, access and birth times.
    static std::optional<FileStatus> detailed(int folderFd, const char* name) {
        return read(folderFd, name, followFlags,
                    STATX_TYPE | STATX_NLINK | STATX_INO | STATX_BLOCKS | STATX_SIZE | STATX_MTIME |
                        STATX_ATIME | STATX_BTIME);
    }
    // Only type and device of a path.
    static std::optional<FileStatus> typeOf(const char* path) {
        return read(AT_FDCWD, path, followFlags, STATX_TYPE);
    }
    // The later of a file's birth and content-modification times, in nanoseconds since 1970;
    // absent when neither is reported. A link is described, not followed.
    static std::optional<std::int64_t> writeTime(const char* path) {
        struct statx sx;
        if (::statx(AT_FDCWD, path, followFlags, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
        std::optional<std::int64_t> latest;
        const auto consider = [&](const struct statx_timestamp& time) {
            const std::int64_t ns = static_cast<std::int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
            if (!latest || ns > *latest) latest = ns;
        };
        if (sx.stx_mask & STATX_BTIME) consider(sx.stx_btime);
        if (sx.stx_mask & STATX_MTIME) consider(sx.stx_mtime);
        return latest;
    }
    // Only type and device of the file open on `fd`.
    static std::optional<FileStatus> ofOpen(int fd) { return read(fd, "", AT_EMPTY_PATH, STATX_TYPE); }
    // Type, device and inode of the file open on `fd`: what a walk compares with the entry it listed.
    static std::optional<FileStatus> identityOfOpen(int fd) {
        return read(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO);
    }

    // What tells whether an open file still holds what was walked: type, link count, inode, length
    // and modification time (no blocks, access or birth time).
    static std::optional<FileStatus> contentOfOpen(int fd) {
        return read(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_MTIME);
    }

    // Everything detailed() reads, of the file open on `fd`.
    static std::optional<FileStatus> detailedOfOpen(int fd) {
        return read(fd, "", AT_EMPTY_PATH,
                    STATX_TYPE | STATX_NLINK | STATX_INO | STATX_BLOCKS | STATX_SIZE | STATX_MTIME |
                        STATX_ATIME | STATX_BTIME);
    }

private:
    static constexpr int followFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

    static std::optional<FileStatus> read(int folderFd, const char* name, int flags, unsigned mask) {
        struct statx sx;
        if (::statx(folderFd, name, flags, mask, &sx) != 0) return std::nullopt;
        FileStatus status;
        status.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        if (sx.stx_mask & STATX_TYPE) {
            status.type = S_ISDIR(sx.stx_mode)   ? Type::folder
                          : S_ISREG(sx.stx_mode) ? Type::file
                          : S_ISLNK(sx.stx_mode) ? Type::link
                                                 : Type::other;
        }
        status.hasInode = (sx.stx_mask & STATX_INO) != 0;
        if (status.hasInode) status.inode = sx.stx_ino;
        status.hasLinkCount = (sx.stx_mask & STATX_NLINK) != 0;
        if (status.hasLinkCount) status.linkCount = sx.stx_nlink;
        status.hasBlocks = (sx.stx_mask & STATX_BLOCKS) != 0;
        if (status.hasBlocks) status.blocks = sx.stx_blocks;
        status.knowsMountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
        status.isMountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        status.isAutomount = (sx.stx_attributes & STATX_ATTR_AUTOMOUNT) != 0;
        status.attributes = sx.stx_attributes & sx.stx_attributes_mask;
        if (mask & STATX_SIZE) {
            status.hasSize = (sx.stx_mask & STATX_SIZE) != 0;
            if (status.hasSize) status.size = sx.stx_size;
            const auto time = [&](unsigned bit, const struct statx_timestamp& stamp) -> std::optional<Time> {
                if (!(sx.stx_mask & bit)) return std::nullopt;
                return Time{stamp.tv_sec, stamp.tv_nsec};
            };
            status.modified = time(STATX_MTIME, sx.stx_mtime);
            status.accessed = time(STATX_ATIME, sx.stx_atime);
            status.created = time(STATX_BTIME, sx.stx_btime);
        }
        return status;
    }
};

// Whether anything sits at `path`: a link counts and is not followed.
inline bool entryExists(const std::filesystem::path& path) {
    return FileStatus::typeOf(path.c_str()).has_value();
}

} // namespace kestrane
