#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace kestrane {

// Device and inode of a file as lstat reports them; recognises one exact copy in the Trash and a
// launch job's file that was swapped for another.
struct FileID {
    std::int64_t device = 0;
    std::uint64_t inode = 0;

    // The identity of the entry itself (a final link is not followed); nothing when lstat fails.
    static std::optional<FileID> of(const std::filesystem::path& path);
    // The identity in a status already read (fstat, fstatat).
    static FileID ofStatus(const struct stat& info);

    bool operator==(const FileID&) const = default;
};

} // namespace kestrane
