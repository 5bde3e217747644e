/*
 * Carries ownership, mode, user attributes and times from one descriptor to another, and reads or
 * edits single attributes by path. copy() stops at the first error without undoing the steps
 * already done. Lists and values are read in two calls, one for the size and one that fills a
 * buffer of that size.
 */
#include "platform/FileMetadata.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace kestrane {

namespace {

// The names of the file's extended attributes, or the error number.
int attributeNames(int fd, std::string& names) {
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0 && errno == ENOTSUP) return 0; // a file system without attributes has none
        if (size < 0) return errno;
        names.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            // The list may have shrunk since it was measured; leftover zero bytes would be walked
            // as empty names.
            names.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) return errno; // ERANGE: the list grew in between; ask again
    }
}

int copyAttribute(int from, int to, const char* name) {
    for (;;) {
        const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0) return errno;
        std::vector<char> value(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) return errno;
        // Flags of 0 create the attribute or replace the one `to` already has.
        if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) return errno;
        return 0;
    }
}

} // namespace

int FileMetadata::copy(int from, int to) {
    struct stat info {};
    if (::fstat(from, &info) != 0) return errno;
    if (::fchown(to, info.st_uid, info.st_gid) != 0) return errno;
    // The mask drops the file type bits that st_mode also carries.
    if (::fchmod(to, info.st_mode & 07777) != 0) return errno;
    std::string names;
    if (const int error = attributeNames(from, names); error != 0) return error;
    // The list holds names each ended by a zero byte. For "user.a", "security.b" and "user.c",
    // `at` goes 0, 7, 18, 25, and 25 is the size, which ends the loop.
    for (std::size_t at = 0; at < names.size();) {
        const std::string_view name(names.c_str() + at);
        at += name.size() + 1;
        if (!name.starts_with("user.")) continue;
        if (const int error = copyAttribute(from, to, std::string(name).c_str()); error != 0) return error;
    }
    // Both times come from the status read at the start, before the attributes were read.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(to, times) != 0) return errno;
    return 0;
}

// `value` is meaningful only when the answer is 0: a failure of the second call leaves it filled
// with zero bytes.
int FileMetadata::attribute(const std::filesystem::path& path, const std::string& name, std::string& value) {
    for (;;) {
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) return errno;
        value.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE) continue; // grew in between: ask again
        if (got < 0) return errno;
        value.resize(static_cast<std::size_t>(got));
        return 0;
    }
}

int FileMetadata::setAttribute(const std::filesystem::path& path, const std::string& name,
                               const std::string& value) {
    return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
}

int FileMetadata::removeAttribute(const std::filesystem::path& path, const std::string& name) {
    return ::lremovexattr(path.c_str(), name.c_str()) == 0 ? 0 : errno;
}

} // namespace kestrane
