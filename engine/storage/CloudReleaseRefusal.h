#pragma once

#include "engine/storage/CloudScanReason.h"

#include <optional>
#include <string>

namespace kestrane {

// Why the local copy of one iCloud file was not released, with the German sentence shown to
// the user and stored in the clean-up history.
struct CloudReleaseRefusal {
    enum class Kind {
        notInCloud,
        notUploaded,
        uploading,
        conflict,
        cloudOnly,
        outdated,
        statusUnreadable,
        package,
        notAFile,
        insidePackage,
        hardLinked,
        ambiguousPath,
        outsideICloudDrive,
        iCloudUnavailable,
        failed,
    };

    Kind kind = Kind::failed;
    // Only for `failed`: the description of the error the eviction failed with.
    std::string message;

    static CloudReleaseRefusal of(Kind kind) { return {kind, {}}; }
    static CloudReleaseRefusal failedWith(std::string message) { return {Kind::failed, std::move(message)}; }

    std::string text() const;
    // Fixed display rank, 0 to 14.
    int rank() const;
    // The scan's hold-back reason of the same name; nothing for refusals only a release meets.
    std::optional<CloudScanReason> scanReason() const;

    bool operator==(const CloudReleaseRefusal&) const = default;
};

} // namespace kestrane
