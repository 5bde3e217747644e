#pragma once

#include "engine/foundation/ScanItem.h"
#include "engine/storage/CloudReleaseResult.h"
#include "engine/storage/CloudScan.h"
#include "engine/storage/ICloudDrive.h"

#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

// Finds the iCloud files whose local copies can go without losing anything, and releases the
// local copies of chosen ones. Nothing found by a scan is trusted: place, link count, package
// ancestry, iCloud state and size are read again right before each eviction.
class ICloudRelease {
public:
    // Walks every root the drive locates, without following links, entering hidden folders or
    // packages. Never throws. A stop ends the walk with what was gathered: offered unsorted and
    // no unreadable places.
    static CloudScan scan(const ICloudDrive& drive, std::stop_token stop = {});

    // Never throws; every per-file problem becomes a skipped entry, in the given order.
    static CloudReleaseResult release(const std::vector<ScanItem>& items, const ICloudDrive& drive);

    // The release's check of a file's place: a path through a link or with "." / ".." parts, a
    // file below none of the roots, a thing that is not a regular file, a file with a second hard
    // link, or one inside a package below its root.
    static std::optional<CloudReleaseRefusal> placeRefusal(const std::filesystem::path& file,
                                                           const std::vector<std::filesystem::path>& roots);

    // Lower-case extensions of folders that are one document; Linux has no package bit, so the
    // package table decides alone.
    static const std::set<std::string>& packageExtensions();
    static bool isPackageLike(const std::filesystem::path& folder);

    // Whether the file lies strictly below one of the roots; a root is never inside itself.
    static bool isInside(const std::filesystem::path& file, const std::vector<std::filesystem::path>& roots);
};

} // namespace kestrane
