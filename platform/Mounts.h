#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The mounted file systems (the kernel's mount table, /proc/self/mountinfo) and the space of a
// volume (statvfs).
class Mounts {
public:
    struct Mount {
        std::string mountPoint; // decoded
        std::string type;
        std::string source;       // decoded; empty when the table names none
        std::uint64_t device = 0; // dev_t of the file system (the table's major:minor)
        std::string root;         // decoded: the folder of the file system the mount shows
    };

    // Block counts of the volume holding a path, as statvfs reports them.
    struct Space {
        std::uint64_t blockSize = 0;       // f_frsize
        std::uint64_t blocks = 0;          // f_blocks
        std::uint64_t availableBlocks = 0; // f_bavail: what unprivileged users may still use
        bool readOnly = false;             // mounted read-only (ST_RDONLY)
    };

    // The mount table of this process, read afresh; empty when it cannot be read.
    static std::string liveTable();
    // The entries of a mountinfo text in the order listed; lines that are not entries are skipped.
    static std::vector<Mount> parse(std::string_view mountinfo);
    // Network, FUSE and automount file systems: calls on them may wait on a server or on a
    // user-space process.
    static bool mayWaitOnServer(std::string_view type);

    static std::optional<Space> space(const std::filesystem::path& onVolume);

    // The label of the volume the system root lies on, as udev lists it under /dev/disk/by-label
    // (its \xNN escapes decoded); empty when none is listed.
    static std::string rootVolumeLabel();
};

} // namespace kestrane
