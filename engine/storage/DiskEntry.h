#pragma once

#include <cstdint>
#include <filesystem>

namespace kestrane {

// One row of the folder browser: a folder with its recorded total, or a file with its blocks.
struct DiskEntry {
    std::filesystem::path url;
    std::int64_t size = 0;
    bool isDirectory = false;
    bool isClone = false;
    bool isLeftOut = false;
    bool isLowerBound = false;
    bool isOtherVolume = false;
    bool isUnreadable = false;
    bool isHardLink = false;

    bool operator==(const DiskEntry&) const = default;

    // A folder the browser can open.
    bool canOpen() const { return isDirectory && !isLeftOut && !isOtherVolume && !isUnreadable; }
};

} // namespace kestrane
