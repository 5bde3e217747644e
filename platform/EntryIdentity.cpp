/*
 * Reads an entry's device, inode, mount and birth time with one statx, by name in a folder or from
 * an open descriptor, so that two readings can be compared. Both ways go through one helper, which
 * answers nullopt when the call fails.
 */
#include "platform/EntryIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kestrane {

namespace {

std::optional<EntryIdentity> read(int folderFd, const char* name, int flags) {
    struct statx info {};
    if (::statx(folderFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_INO | STATX_MNT_ID | STATX_BTIME, &info) != 0)
        return std::nullopt;
    EntryIdentity identity;
    identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    identity.inode = info.stx_ino;
    // statx reports in stx_mask which fields it filled; an unfilled one stays absent here, since a
    // zero birth time would pass for a real one in sameAs().
    if ((info.stx_mask & STATX_MNT_ID) != 0) identity.mount = info.stx_mnt_id;
    if ((info.stx_mask & STATX_BTIME) != 0)
        identity.birth = EntryIdentity::nanoseconds(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
    return identity;
}

} // namespace

bool EntryIdentity::sameAs(const EntryIdentity& other) const {
    if (device != other.device || inode != other.inode) return false;
    return !birth || !other.birth || *birth == *other.birth;
}

std::optional<EntryIdentity> EntryIdentity::at(int folderFd, const std::string& name) {
    if (name.empty()) return std::nullopt;
    return read(folderFd, name.c_str(), 0);
}

std::optional<EntryIdentity> EntryIdentity::ofOpen(int fd) {
    return read(fd, "", AT_EMPTY_PATH);
}

std::optional<std::int64_t> EntryIdentity::nanoseconds(std::int64_t seconds, std::uint32_t nanoseconds) {
    std::int64_t total = 0;
    // Seconds of -1 with 500'000'000 nanoseconds give -500'000'000, a time before 1970.
    if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &total) ||
        __builtin_add_overflow(total, static_cast<std::int64_t>(nanoseconds), &total))
        return std::nullopt;
    return total;
}

} // namespace kestrane
