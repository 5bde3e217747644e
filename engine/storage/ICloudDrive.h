#pragma once

#include "engine/storage/CloudFileStatus.h"
#include "engine/storage/ICloudFolderState.h"
#include "engine/storage/ICloudUnavailable.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The engine's whole view of iCloud Drive: whether it can be examined, the iCloud state and local
// size of one file, and the release of one file's local copy. Implementations hold no mutable
// state and read afresh on every call, so one drive may be used from any thread.
class ICloudDrive {
public:
    virtual ~ICloudDrive() = default;

    virtual const std::filesystem::path& home() const = 0;
    // Nothing when iCloud Drive can be examined.
    virtual std::optional<ICloudUnavailable> unavailability() const = 0;
    // Whether a folder is an iCloud item; nothing when that cannot be read.
    virtual std::optional<bool> isSyncedFolder(const std::filesystem::path& folder) const = 0;
    // Nothing when the file's iCloud values cannot be read.
    virtual std::optional<CloudFileStatus> status(const std::filesystem::path& file) const = 0;
    // Bytes the local copy occupies on disk; 0 when unknown.
    virtual std::int64_t localSize(const std::filesystem::path& file) const = 0;
    // Releases the local copy of one file. Throws CloudReleaseRefused for a file the drive will
    // not touch, or the evictor's own error.
    virtual void evict(const std::filesystem::path& file) const = 0;

    // A place that should have been examined but could not be, with the system's text.
    struct Unreadable {
        std::filesystem::path url;
        std::string message;

        bool operator==(const Unreadable&) const = default;
    };
    struct Located {
        std::vector<std::filesystem::path> roots;
        std::vector<Unreadable> unreadable;
    };

    // The home's "Library/Mobile Documents" and the iCloud Drive folder proper inside it.
    std::filesystem::path mobileDocuments() const;
    std::filesystem::path cloudDocs() const;

    // The local folders synchronised with iCloud Drive, each canonical and listed once: the
    // iCloud Drive folder, the Documents folders of the app containers by name, then Desktop and
    // Documents while they are synced. Nothing reached through a link that leads out of its
    // place counts. Read afresh on every call.
    Located locate() const;
    std::vector<std::filesystem::path> roots() const { return locate().roots; }

    // Why the iCloud Drive folder itself cannot be examined; nothing when it can.
    std::optional<ICloudUnavailable> folderUnavailability() const;
};

} // namespace kestrane
