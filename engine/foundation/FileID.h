#pragma once

#include "platform/EntryIdentity.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace kestrane {

// Device and inode of a file as lstat reports them; recognises one exact copy in the Trash and a
// launch job's file that was swapped for another. A removal's identity also holds the birth time
// where the file system keeps one: the file system may give a freed inode number to the next file
// made, and only the birth time tells that file from the one deleted. The history records device
// and inode only.
struct FileID {
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    // Nanoseconds since 1970; none where the file system keeps no birth time or it was not read.
    std::optional<std::int64_t> birth;

    // The identity of the entry itself (a final link is not followed); nothing when lstat fails.
    static std::optional<FileID> of(const std::filesystem::path& path);
    // The identity in a status already read (fstat, fstatat); it holds no birth time.
    static FileID ofStatus(const struct stat& info);
    // As of(), with the birth time where the file system keeps one: what a removal confirms.
    static std::optional<FileID> withBirth(const std::filesystem::path& path);
    // The identity of an entry read with its birth time.
    static FileID ofEntry(const EntryIdentity& entry);

    // The same device and inode, and the same birth time where both know one.
    friend bool operator==(const FileID& a, const FileID& b) {
        return a.device == b.device && a.inode == b.inode && (!a.birth || !b.birth || *a.birth == *b.birth);
    }
};

} // namespace kestrane
