#pragma once

#include "engine/foundation/ScanItem.h"
#include "engine/storage/CloudReleaseResult.h"
#include "engine/storage/ICloudDrive.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrane {

// Releases the local copies of chosen iCloud files. Nothing found by a scan is trusted: place,
// link count, iCloud state and size are read again right before each eviction.
class ICloudRelease {
public:
    // Never throws; every per-file problem becomes a skipped entry, in the given order.
    static CloudReleaseResult release(const std::vector<ScanItem>& items, const ICloudDrive& drive);

    // The release's check of a file's place: a path through a link or with "." / ".." parts, a
    // thing that is not a regular file, or a file with a second hard link.
    static std::optional<CloudReleaseRefusal> placeRefusal(const std::filesystem::path& file);

    // Why a file in this state must keep its local copy; nothing means it may be released.
    static std::optional<CloudReleaseRefusal> statusRefusal(const CloudFileStatus& status);
};

} // namespace kestrane
