#include "engine/foundation/FolderReader.h"

#include "platform/DirectoryEntries.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kestrane {

namespace {

constexpr unsigned kMask = STATX_TYPE | STATX_NLINK | STATX_INO | STATX_BLOCKS;
constexpr int kStatFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

std::uint64_t deviceOf(const struct statx& sx) {
    return makedev(sx.stx_dev_major, sx.stx_dev_minor);
}

FolderEntry::Kind kindOfType(unsigned char type) {
    if (type == DT_DIR) return FolderEntry::Kind::folder;
    if (type == DT_REG) return FolderEntry::Kind::file;
    return FolderEntry::Kind::other;
}

// Decodes one statx record. parentDevice, when known, marks a mount point on kernels that do not
// report the mount-root attribute.
FolderEntry parse(const struct statx& sx, const char* name, std::optional<std::uint64_t> parentDevice) {
    FolderEntry entry;
    entry.device = deviceOf(sx);
    if (sx.stx_mask & STATX_INO) entry.inode = sx.stx_ino;
    if (sx.stx_mask & STATX_TYPE) {
        if (S_ISDIR(sx.stx_mode))
            entry.kind = FolderEntry::Kind::folder;
        else if (S_ISREG(sx.stx_mode))
            entry.kind = FolderEntry::Kind::file;
    } else {
        entry.isUnreadable = true;
    }
    if (entry.kind != FolderEntry::Kind::folder) {
        if (sx.stx_mask & STATX_NLINK) entry.linkCount = sx.stx_nlink;
        if (sx.stx_mask & STATX_BLOCKS) {
            constexpr auto maxBlocks =
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 512);
            entry.allocatedSize = sx.stx_blocks > maxBlocks ? std::numeric_limits<std::int64_t>::max()
                                                            : static_cast<std::int64_t>(sx.stx_blocks * 512);
        }
    }
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
        entry.isMountPoint = (sx.stx_attributes & (STATX_ATTR_MOUNT_ROOT | STATX_ATTR_AUTOMOUNT)) != 0;
    } else {
        entry.isMountPoint = (sx.stx_attributes & STATX_ATTR_AUTOMOUNT) != 0 ||
                             (parentDevice && *parentDevice != entry.device);
    }
    entry.extFlags = sx.stx_attributes & sx.stx_attributes_mask;
    if (entry.isUnreadable || entry.kind == FolderEntry::Kind::folder) entry.name = name;
    return entry;
}

} // namespace

FolderReader::FolderReader(std::size_t bufferSize, bool sharing)
    : size_(std::max<std::size_t>(bufferSize, 4096)), buffer_(new char[size_]), sharing_(sharing) {}

std::optional<FolderEntry> FolderReader::entry(const std::filesystem::path& path) const {
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), kStatFlags, kMask, &sx) != 0) return std::nullopt;
    std::optional<std::uint64_t> parentDevice;
    if (!(sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
        const auto parent = path.has_relative_path() ? path.parent_path() : path;
        struct statx up;
        if (::statx(AT_FDCWD, parent.empty() ? "." : parent.c_str(), kStatFlags, STATX_TYPE, &up) == 0)
            parentDevice = deviceOf(up);
    }
    return parse(sx, path.filename().c_str(), parentDevice);
}

bool FolderReader::read(int folderFd, const std::function<void(const FolderEntry&)>& visit) {
    std::optional<std::uint64_t> folderDevice;
    struct statx self;
    if (::statx(folderFd, "", AT_EMPTY_PATH, STATX_TYPE, &self) == 0) folderDevice = deviceOf(self);
    return DirectoryEntries::read(folderFd, buffer_.get(), size_, [&](const char* name, unsigned char type) {
        struct statx sx;
        if (::statx(folderFd, name, kStatFlags, kMask, &sx) != 0) {
            FolderEntry unreadable;
            unreadable.name = name;
            unreadable.kind = kindOfType(type);
            unreadable.isUnreadable = true;
            visit(unreadable);
            return;
        }
        visit(parse(sx, name, folderDevice));
    });
}

} // namespace kestrane
