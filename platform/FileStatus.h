#pragma once

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kestrane {

// Which file an entry is: its device and inode, and its birth time where the file system keeps one
// and it was read, so that an inode number the file system gave anew to a file made later does not
// pass for the one that was met. Records that name an entry by device and inode only (a walk that
// read fstatat, the history's files) leave the birth time out.
struct FileIdentity {
    std::int64_t device = 0; // st_dev, as the history and the helper's requests record it
    std::uint64_t inode = 0;
    // Nanoseconds since 1970; none where the file system keeps no birth time or it was not read.
    std::optional<std::int64_t> birth;

    // The entry itself at `path` (a final link is not followed), without its birth time; nothing
    // when it cannot be read.
    static std::optional<FileIdentity> of(const std::filesystem::path& path);
    // As of(), with the birth time where the file system keeps one: what a removal confirms.
    static std::optional<FileIdentity> withBirth(const std::filesystem::path& path);
    // The entry `name` in the folder open on `folderFd` (any descriptor of a folder, O_PATH too; or
    // AT_FDCWD with a path, whose last name is then not followed), with its birth time.
    static std::optional<FileIdentity> at(int folderFd, const std::string& name);
    // The file or folder open on `fd` (O_PATH too), with its birth time.
    static std::optional<FileIdentity> ofOpen(int fd);
    // The identity in a status already read (fstat, fstatat); it holds no birth time.
    static FileIdentity ofStatus(const struct stat& info) {
        return {static_cast<std::int64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                std::nullopt};
    }
    // Nanoseconds since 1970 of a statx time; absent when they do not fit.
    static std::optional<std::int64_t> nanoseconds(std::int64_t seconds, std::uint32_t nanoseconds) {
        std::int64_t total = 0;
        if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &total) ||
            __builtin_add_overflow(total, static_cast<std::int64_t>(nanoseconds), &total))
            return std::nullopt;
        return total;
    }

    // The same device and inode, and the same birth time where both know one.
    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.device == b.device && a.inode == b.inode && (!a.birth || !b.birth || *a.birth == *b.birth);
    }
    // Of device and inode, so that identities that are equal hash alike.
    struct Hash {
        std::size_t operator()(const FileIdentity& identity) const noexcept {
            std::size_t hash = std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(identity.device));
            hash ^= std::hash<std::uint64_t>{}(identity.inode) + 0x9e3779b97f4a7c15ULL + (hash << 6) +
                    (hash >> 2);
            return hash;
        }
    };
    // By device (as the kernel's unsigned number), then inode: an order for keys of files read
    // without their birth time.
    friend bool operator<(const FileIdentity& a, const FileIdentity& b) {
        if (a.device != b.device)
            return static_cast<std::uint64_t>(a.device) < static_cast<std::uint64_t>(b.device);
        return a.inode < b.inode;
    }
};

// Which file a name held and in which state, cheap to ask: a file written anew (a new inode) or
// changed in place (its length or times) gives another stamp.
struct FileStamp {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds since 1970
    // Of the inode, which no program can set back; none where the reader leaves a change of owner,
    // mode or links out.
    std::optional<std::int64_t> changed;
    bool operator==(const FileStamp&) const = default;

    // The stamp in a status already read (fstat, fstatat), with its change time.
    static FileStamp ofStatus(const struct stat& info) {
        return {FileIdentity::ofStatus(info), static_cast<std::int64_t>(info.st_size),
                time(info.st_mtim.tv_sec, info.st_mtim.tv_nsec),
                time(info.st_ctim.tv_sec, info.st_ctim.tv_nsec)};
    }
    // Nanoseconds since 1970, wrapping rather than overflowing far outside the years a clock shows:
    // a stamp is only compared.
    static std::int64_t time(std::int64_t seconds, std::int64_t nanoseconds) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds) * 1'000'000'000u +
                                         static_cast<std::uint64_t>(nanoseconds));
    }
};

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
    // statx's mount id, asked for only by placeOfOpen() and where the kernel reports one.
    std::optional<std::uint64_t> mount;

    // Asked for only by detailed(): the length and the three times, each where reported (the
    // birth time also by the identity's readers).
    struct Time {
        std::int64_t seconds = 0; // since 1970
        std::uint32_t nanoseconds = 0;
    };
    bool hasSize = false;
    std::uint64_t size = 0;
    std::optional<Time> modified, accessed, created;

    // Device, inode and the birth time where it was read.
    FileIdentity identity() const {
        return {static_cast<std::int64_t>(device), inode,
                created ? FileIdentity::nanoseconds(created->seconds, created->nanoseconds) : std::nullopt};
    }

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

    // Device, inode, birth time and mount of the file or folder open on `fd` (O_PATH too): what
    // makes a folder that very folder and tells a walk where its mount ends, in one call.
    static std::optional<FileStatus> placeOfOpen(int fd) {
        return read(fd, "", AT_EMPTY_PATH | followFlags, STATX_INO | STATX_BTIME | STATX_MNT_ID);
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
    friend struct FileIdentity;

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
        } else if ((mask & STATX_BTIME) && (sx.stx_mask & STATX_BTIME)) {
            status.created = Time{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
        }
        if ((mask & STATX_MNT_ID) && (sx.stx_mask & STATX_MNT_ID)) status.mount = sx.stx_mnt_id;
        return status;
    }
};

inline std::optional<FileIdentity> FileIdentity::of(const std::filesystem::path& path) {
    const auto status = FileStatus::read(AT_FDCWD, path.c_str(), FileStatus::followFlags, STATX_INO);
    if (!status) return std::nullopt;
    return status->identity();
}

inline std::optional<FileIdentity> FileIdentity::withBirth(const std::filesystem::path& path) {
    return at(AT_FDCWD, path.string());
}

inline std::optional<FileIdentity> FileIdentity::at(int folderFd, const std::string& name) {
    if (name.empty()) return std::nullopt;
    const auto status =
        FileStatus::read(folderFd, name.c_str(), FileStatus::followFlags, STATX_INO | STATX_BTIME);
    if (!status) return std::nullopt;
    return status->identity();
}

inline std::optional<FileIdentity> FileIdentity::ofOpen(int fd) {
    const auto status =
        FileStatus::read(fd, "", AT_EMPTY_PATH | FileStatus::followFlags, STATX_INO | STATX_BTIME);
    if (!status) return std::nullopt;
    return status->identity();
}

// Whether anything sits at `path`: a link counts and is not followed.
inline bool entryExists(const std::filesystem::path& path) {
    return FileStatus::typeOf(path.c_str()).has_value();
}

} // namespace kestrane
