#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kestrane {

// A folder held open by descriptor, reached from the system root "/" one name at a time without
// following any symbolic link (openat2 with RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH, or openat with
// O_NOFOLLOW | O_DIRECTORY where openat2 is refused). Whatever is later done relative to the
// descriptor happens in that very folder, however the names on the way are swapped meanwhile.
//
// Opened with trusted owners, every folder on the way is judged on its open descriptor: owned by a
// trusted owner and writable by group or others only when sticky. The descriptors are O_PATH ones,
// so a caller needs search permission on the way, as for lstat, but no read permission.
//
// Beside HeldFolder: a HeldFolder starts at a base whose way it trusts (links followed, no owner
// judged) and holds a readable descriptor to list and read while a scan walks down; a RootedFolder
// trusts nothing from "/" down, judges the owners on the way and cannot list: the privileged path
// judges a place with it before root changes anything there.
class RootedFolder {
public:
    enum class Status {
        held,       // every folder on the way is open (and passed the owner rule)
        missing,    // a name on the way does not exist
        link,       // a name on the way is a symbolic link
        notFolder,  // a name on the way is something other than a folder
        untrusted,  // a folder on the way is foreign-owned, or writable by others without the sticky bit
        unreadable, // any other failure: no permission, I/O, a relative path or a "." or ".." name
    };

    // What lies at one name in a held folder, without following a link.
    struct Entry {
        enum class Kind { missing, link, folder, other, unreadable };
        Kind kind = Kind::unreadable;
        struct stat info {};
        int error = 0; // errno, for unreadable
    };

    RootedFolder() = default;
    ~RootedFolder();
    RootedFolder(RootedFolder&& other) noexcept;
    RootedFolder& operator=(RootedFolder&& other) noexcept;
    RootedFolder(const RootedFolder&) = delete;
    RootedFolder& operator=(const RootedFolder&) = delete;

    // Opens `path` (absolute; empty components are ignored) with every folder on the way checked
    // against `trustedOwners`, the folder at `path` itself included. An empty set trusts nobody.
    static RootedFolder open(std::string_view path, const std::set<std::uint32_t>& trustedOwners);
    // Opens `path` without judging owners: for looking, never for changing.
    static RootedFolder reach(std::string_view path);
    // Like reach(), but follows a link that lies in a folder owned by root that nobody else may
    // write to: only the system's own layout can have put it there (a home folder kept on another
    // volume, a merged /bin); the names of its target are walked by the same rule. Any other link
    // on the way ends the walk as `link`. For reading a user's file wherever the system placed it.
    static RootedFolder reachPastSystemLinks(std::string_view path);

    Status status() const { return status_; }
    bool held() const { return status_ == Status::held; }
    // The open descriptor (O_PATH), -1 unless held.
    int fd() const { return fd_; }
    // errno of a walk that did not hold: ELOOP for a link, ENOENT for a missing name, ENOTDIR for
    // something other than a folder, the system's answer for an unreadable one.
    int error() const { return error_; }
    // For a missing name: whether the folder that lacks it lets nobody but its owner, a trusted one,
    // create names there (no group or other write, sticky or not), so nobody else can put anything
    // at the missing name.
    bool missingIsFinal() const { return missingIsFinal_; }

    Entry entry(const std::string& name) const;
    // The bytes of the regular file `name` in this folder, opened without following a link and
    // owned by a trusted owner; nothing when it is anything else, larger than `limit`, or unreadable.
    std::optional<std::string> readFile(const std::string& name, std::size_t limit,
                                        const std::set<std::uint32_t>& trustedOwners) const;

    // Splits an absolute path into its names; false for a relative path or a "." or ".." name.
    static bool names(std::string_view path, std::vector<std::string>& into);
    // An absolute path as the path of its folder and its last name ("/a/b" gives "/a" and "b");
    // false where names() is, and for "/" itself.
    static bool split(std::string_view path, std::string& folder, std::string& name);
    // Opens `name` in the folder `dirfd` without following a link: openat2 with RESOLVE_NO_SYMLINKS
    // | RESOLVE_BENEATH, or openat with O_NOFOLLOW added where openat2 is refused. `flags` are
    // open(2) flags. The new descriptor, or -errno.
    static int openBelow(int dirfd, const std::string& name, int flags);
    // A path descriptor (O_PATH) of the folder `name` in `dirfd`, opened as openBelow opens: it only
    // anchors the lookups below it. The descriptor, or -errno.
    static int openFolderBelow(int dirfd, const std::string& name);
    // The owner rule of the walk for one folder.
    static bool trusted(const struct stat& info, const std::set<std::uint32_t>& trustedOwners);
    // Whether only the folder's owner may create names in it.
    static bool closedToOthers(const struct stat& info);

private:
    static RootedFolder walk(std::string_view path, const std::set<std::uint32_t>* trustedOwners,
                             bool followSystemLinks);

    int fd_ = -1;
    Status status_ = Status::unreadable;
    int error_ = 0;
    bool missingIsFinal_ = false;
};

} // namespace kestrane
