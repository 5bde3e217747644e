#include "platform/DescriptorRemoval.h"

#include "platform/RootedFolder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace kestrane {

namespace {

using Outcome = DescriptorRemoval::Outcome;
using Result = DescriptorRemoval::Result;

constexpr std::size_t bufferWords = 32 * 1024 / sizeof(std::uint64_t);
// Every level holds one descriptor; far below any real tree, well within the stack.
constexpr int deepestLevel = 2048;
// A folder is read again only while the last reading removed something.
constexpr int passesPerFolder = 8;

std::string systemReason(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error) + ".";
}

Result failed(std::string reason) {
    return Result{Outcome::failed, std::move(reason)};
}

// Which mount a descriptor lies on: the mount id where statx knows it, so a bind mount of a
// folder of the same file system counts as another mount too; else the device, as
// `rm --one-file-system` compares it.
struct Mount {
    std::uint64_t id = 0;
    bool byId = false;
    bool operator==(const Mount&) const = default;
};

bool mountOf(int fd, Mount& mount) {
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) != 0) return false;
    if ((info.stx_mask & STATX_MNT_ID) != 0) {
        mount = {info.stx_mnt_id, true};
    } else {
        mount = {(static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor, false};
    }
    return true;
}

enum class Gone { removed, vanished, kept };

// One removal of a tree: the mount it may not leave, the first reason something stayed, and one
// reading buffer per level.
class TreeWalk {
public:
    explicit TreeWalk(Mount mount) : mount_(mount) {}

    const std::string& reason() const { return reason_; }

    Gone removeFolder(int parentFd, const char* name, int level) {
        if (level > deepestLevel) return keep("Der Ordner ist zu tief verschachtelt.");
        const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT) return Gone::vanished;
            // It became a link or a file since it was listed: that entry goes, nothing behind it.
            if (error == ELOOP || error == ENOTDIR) return removeFile(parentFd, name, level);
            return keep(systemReason("Ein Ordner ließ sich nicht öffnen", error));
        }
        Mount here;
        if (!mountOf(fd, here) || !(here == mount_)) {
            ::close(fd);
            return keep("Ein eingehängtes Dateisystem wurde nicht entfernt.");
        }
        Gone gone = Gone::kept;
        for (int pass = 0; pass < passesPerFolder; ++pass) {
            const bool progress = empty(fd, level);
            if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) {
                gone = Gone::removed;
                break;
            }
            const int error = errno;
            if (error == ENOENT) {
                gone = Gone::vanished;
                break;
            }
            if (error != ENOTEMPTY || !progress || ::lseek(fd, 0, SEEK_SET) != 0) {
                if (error != ENOTEMPTY)
                    keep(systemReason("Ein Ordner ließ sich nicht entfernen", error));
                else
                    keep("Ein Ordner ließ sich nicht leeren.");
                break;
            }
        }
        ::close(fd);
        return gone;
    }

    Gone removeFile(int parentFd, const char* name, int level) {
        if (::unlinkat(parentFd, name, 0) == 0) return Gone::removed;
        const int error = errno;
        if (error == ENOENT) return Gone::vanished;
        // It became a folder since it was looked at.
        if (error == EISDIR) return removeFolder(parentFd, name, level);
        return keep(systemReason("Eine Datei ließ sich nicht entfernen", error));
    }

private:
    Gone keep(std::string reason) {
        if (reason_.empty()) reason_ = std::move(reason);
        return Gone::kept;
    }

    // One reading of the folder, removing every entry met. Whether anything changed.
    bool empty(int fd, int level) {
        while (buffers_.size() <= static_cast<std::size_t>(level))
            buffers_.push_back(std::make_unique<std::uint64_t[]>(bufferWords));
        char* const bytes = reinterpret_cast<char*>(buffers_[static_cast<std::size_t>(level)].get());
        bool progress = false;
        for (;;) {
            const long length = ::syscall(SYS_getdents64, fd, bytes, bufferWords * sizeof(std::uint64_t));
            if (length < 0 && errno == EINTR) continue;
            if (length < 0) {
                keep(systemReason("Ein Ordner ließ sich nicht lesen", errno));
                return progress;
            }
            if (length == 0) return progress;
            // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
            for (long at = 0; at < length;) {
                const char* record = bytes + at;
                unsigned short size = 0;
                std::memcpy(&size, record + 16, sizeof size);
                at += size;
                const unsigned char type = static_cast<unsigned char>(record[18]);
                const char* name = record + 19;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                if (removeEntry(fd, name, type, level) != Gone::kept) progress = true;
            }
        }
    }

    Gone removeEntry(int fd, const char* name, unsigned char type, int level) {
        if (type == DT_DIR) return removeFolder(fd, name, level + 1);
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT ? Gone::vanished
                                       : keep(systemReason("Ein Eintrag ließ sich nicht prüfen", errno));
            if (S_ISDIR(info.st_mode)) return removeFolder(fd, name, level + 1);
        }
        return removeFile(fd, name, level + 1);
    }

    Mount mount_;
    std::string reason_;
    std::vector<std::unique_ptr<std::uint64_t[]>> buffers_;
};

} // namespace

Result DescriptorRemoval::removeEntry(int parentFd, const std::string& name) {
    struct stat before {};
    if (::fstatat(parentFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Result{Outcome::alreadyGone, {}};
        return failed(systemReason("Der Eintrag ließ sich nicht prüfen", errno));
    }
    Mount parentMount;
    if (!mountOf(parentFd, parentMount))
        return failed(systemReason("Der Ordner des Eintrags ließ sich nicht prüfen", errno));

    TreeWalk walk(parentMount);
    const Gone gone = S_ISDIR(before.st_mode) ? walk.removeFolder(parentFd, name.c_str(), 0)
                                              : walk.removeFile(parentFd, name.c_str(), 0);
    if (gone == Gone::kept)
        return failed(walk.reason().empty() ? std::string("Nicht entfernt.") : walk.reason());
    // Someone else took the name away meanwhile: the removal did not remove it.
    if (gone == Gone::vanished) return failed("Der Eintrag verschwand während des Entfernens.");
    struct stat after {};
    if (::fstatat(parentFd, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) == 0)
        return failed("An seinem Platz liegt nach dem Entfernen wieder etwas.");
    if (errno != ENOENT) return failed(systemReason("Der Platz des Eintrags ließ sich nicht prüfen", errno));
    return Result{Outcome::deleted, {}};
}

Result DescriptorRemoval::remove(std::string_view path, const std::set<std::uint32_t>& trustedOwners) {
    std::string parentPath;
    std::string name;
    if (!RootedFolder::split(path, parentPath, name))
        return failed("Der Pfad bezeichnet keinen entfernbaren Eintrag.");
    const RootedFolder parent = RootedFolder::open(parentPath, trustedOwners);
    switch (parent.status()) {
    case RootedFolder::Status::held:
        return removeEntry(parent.fd(), name);
    case RootedFolder::Status::missing:
        if (parent.missingIsFinal()) return Result{Outcome::alreadyGone, {}};
        return failed("Ein Ordner auf dem Weg fehlt an einer Stelle, an der andere ihn anlegen dürfen.");
    case RootedFolder::Status::link:
        return failed("Ein Ordner auf dem Weg ist ein symbolischer Link.");
    case RootedFolder::Status::notFolder:
        return failed("Auf dem Weg liegt etwas anderes als ein Ordner.");
    case RootedFolder::Status::untrusted:
        return failed("Ein Ordner auf dem Weg gehört nicht dem System oder ist für andere beschreibbar.");
    case RootedFolder::Status::unreadable:
        break;
    }
    return failed(systemReason("Der Weg zum Eintrag ließ sich nicht öffnen", parent.error()));
}

} // namespace kestrane
