/*
 * Builds file identities by two routes: from a status read, giving device and inode only, or from
 * an EntryIdentity, which adds the birth time.
 */
#include "engine/foundation/FileID.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kestrane {

std::optional<FileID> FileID::of(const std::filesystem::path& path) {
    struct stat info {};
    // lstat describes a symbolic link itself, not its target; any failure, such as a missing file,
    // gives nothing.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return ofStatus(info);
}

FileID FileID::ofStatus(const struct stat& info) {
    return FileID{static_cast<std::int64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileID> FileID::withBirth(const std::filesystem::path& path) {
    const auto entry = EntryIdentity::at(AT_FDCWD, path.string());
    if (!entry) return std::nullopt;
    return ofEntry(*entry);
}

FileID FileID::ofEntry(const EntryIdentity& entry) {
    return FileID{static_cast<std::int64_t>(entry.device), entry.inode, entry.birth};
}

} // namespace kestrane
