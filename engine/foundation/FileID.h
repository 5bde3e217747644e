#pragma once

#include <cstdint>

namespace kestrane {

// Device and inode of a file as lstat reports them; recognises one exact copy in the Trash and a
// launch job's file that was swapped for another.
struct FileID {
    std::int64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileID&) const = default;
};

} // namespace kestrane
