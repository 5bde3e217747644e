/*
 * Walks from a root to one entry, holding a single folder descriptor at a time and swapping it for
 * the next one down, then records what lies at the last name. A step that fails is looked at again
 * to tell a link, a non-folder and a missing name apart. The later checks ask about the same name
 * in the folder still held, and compare with the identity recorded by the walk.
 */
#include "platform/HeldEntry.h"

#include "platform/EntryName.h"
#include "platform/RootedFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrane {

namespace {

// Why `name` in `folder` could not be opened as a folder: a link, something else, or gone.
HeldEntry::Failure classify(int folder, const std::string& name, int error, std::ptrdiff_t depth) {
    using Kind = HeldEntry::Failure::Kind;
    struct stat info {};
    // What lies at the name now decides first, because the error of a failed open does not tell
    // these cases apart reliably. If a real folder is there, or the look itself fails otherwise,
    // the open's error decides below.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return {Kind::link, ELOOP, depth};
        if (!S_ISDIR(info.st_mode)) return {Kind::notFolder, ENOTDIR, depth};
    } else if (errno == ENOENT) {
        return {Kind::missing, ENOENT, depth};
    }
    if (error == ENOENT) return {Kind::missing, error, depth};
    // Both errors are reported as ELOOP, so a link carries the same number whichever way it was
    // noticed.
    if (error == ELOOP || error == EXDEV) return {Kind::link, ELOOP, depth};
    if (error == ENOTDIR) return {Kind::notFolder, error, depth};
    return {Kind::unreadable, error, depth};
}

} // namespace

std::variant<HeldEntry, HeldEntry::Failure> HeldEntry::reach(const std::filesystem::path& root,
                                                             const std::vector<std::string>& names,
                                                             bool lastMayBeMissing) {
    using Kind = Failure::Kind;
    if (!root.is_absolute() || names.empty()) return Failure{Kind::unreadable, EINVAL, -1};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!EntryName::isSingle(names[i]))
            return Failure{Kind::unreadable, EINVAL, static_cast<std::ptrdiff_t>(i)};

    int folder = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        const int error = errno;
        return Failure{error == ENOENT    ? Kind::missing
                       : error == ENOTDIR ? Kind::notFolder
                                          : Kind::unreadable,
                       error, -1};
    }
    std::filesystem::path path = root;
    // Stops before the last name: for "a", "b", "c" it opens a and b, and c is only looked at
    // below.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const int next = RootedFolder::openBelow(folder, names[i], O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) {
            // Must come before the close, since it looks the name up in this folder. openBelow
            // answers a negative error number, hence the sign.
            const Failure failure = classify(folder, names[i], -next, static_cast<std::ptrdiff_t>(i));
            ::close(folder);
            return failure;
        }
        ::close(folder);
        folder = next;
        path /= names[i];
    }
    HeldEntry entry;
    entry.folder_.reset(folder);
    entry.name_ = names.back();
    entry.path_ = path / names.back();
    const auto last = static_cast<std::ptrdiff_t>(names.size() - 1);
    // The folder's depth is one less than the entry's: 1 for three names, and -1, the root itself,
    // for a single name.
    if (::fstat(folder, &entry.folderStatus_) != 0) return Failure{Kind::unreadable, errno, last - 1};
    const auto folderIdentity = FileIdentity::ofOpen(folder);
    if (!folderIdentity) return Failure{Kind::unreadable, errno, last - 1};
    entry.folderIdentity_ = *folderIdentity;
    if (::fstatat(folder, entry.name_.c_str(), &entry.status_, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT && lastMayBeMissing) {
            entry.status_ = {};
            return entry;
        }
        return Failure{error == ENOENT ? Kind::missing : Kind::unreadable, error, last};
    }
    // Read apart from the status: an entry swapped between the two reads was met as neither.
    const auto identity = FileIdentity::at(folder, entry.name_);
    // ESTALE means both reads worked but met different entries; otherwise the error of the failed
    // read is passed on.
    if (!identity || !(*identity == FileIdentity::ofStatus(entry.status_)))
        return Failure{Kind::unreadable, identity ? ESTALE : errno, last};
    entry.identity_ = *identity;
    entry.present_ = true;
    return entry;
}

// A failed lookup also gives false, so false alone does not mean the entry was replaced.
bool HeldEntry::unchanged() const {
    const auto now = FileIdentity::at(folder_.get(), name_);
    return now && *now == identity_;
}

} // namespace kestrane

namespace kestrane {

// Only ENOENT counts. On another error, such as a denied lookup, this is false, and unchanged()
// may be false too.
bool HeldEntry::gone() const {
    struct stat now {};
    return ::fstatat(folder_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

} // namespace kestrane
