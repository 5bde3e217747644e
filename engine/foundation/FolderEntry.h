#pragma once

#include "platform/FileStatus.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrane {

// The attributes of one directory entry, as one read of the folder reader gives them.
struct FolderEntry {
    enum class Kind { folder, file, other };

    using Date = std::chrono::system_clock::time_point;

    // Filled only for folders and unreadable entries (for every entry when the reader is asked
    // for all names); empty for everything else. Holds the
    // entry's bytes as they are on disk (possibly not UTF-8), so that a walk can open it again;
    // anything that records or shows a name must check it first.
    std::string name;
    Kind kind = Kind::other;
    std::uint64_t device = 0; // dev_t: 32 bits could merge distinct devices here
    std::uint64_t inode = 0;
    std::uint32_t linkCount = 1;    // 1 when not reported
    std::int64_t allocatedSize = 0; // block count * 512; 0 for folders
    // Clone facts, read only when the reader is asked for sharing (CloneInfo): the clone id is
    // always 0 here and the count 1 when the file's extent map could be read, 0 otherwise.
    std::uint64_t cloneID = 0;
    std::uint32_t cloneCount = 0;
    bool isMountPoint = false;    // the root of a mount, or an automount trigger
    bool isFirmlink = false;      // no firmlinks here: always false
    bool isUnreadable = false;    // the entry's attributes could not be read, or its type was missing
    std::int64_t privateSize = 0; // clone facts: bytes no other file shares; 0 when not read
    // The file's attribute flags (statx attributes word); with sharing, bit 0 (unused by the
    // kernel's attributes) is CloneInfo::mayShareBlocks.
    std::uint64_t extFlags = 0;

    // Read only when the reader is asked for times: the length and the three times, each where
    // the file system reports it.
    std::int64_t logicalSize = 0;
    std::optional<Date> modified, accessed, created;

    // Device and inode, as a walk compares the folder it opens with the listing.
    FileIdentity identity() const { return {static_cast<std::int64_t>(device), inode, std::nullopt}; }
};

} // namespace kestrane
