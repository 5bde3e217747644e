#pragma once

#include <array>
#include <string>

namespace kestrane {

struct CloudReleaseRefusal;

// Why the iCloud scan holds a file back instead of offering it.
enum class CloudScanReason {
    notInCloud,
    notUploaded,
    uploading,
    conflict,
    cloudOnly,
    outdated,
    statusUnreadable,
    package,
    hardLinked,
};

struct CloudScanReasons {
    static constexpr std::array<CloudScanReason, 9> allCases = {
        CloudScanReason::notInCloud,       CloudScanReason::notUploaded, CloudScanReason::uploading,
        CloudScanReason::conflict,         CloudScanReason::cloudOnly,   CloudScanReason::outdated,
        CloudScanReason::statusUnreadable, CloudScanReason::package,     CloudScanReason::hardLinked};

    // The release refusal of the same name; its text and rank are the reason's.
    static CloudReleaseRefusal refusal(CloudScanReason reason);
    static std::string text(CloudScanReason reason);
    // Orders reasons of equal counts for display, smaller first.
    static int rank(CloudScanReason reason);

    CloudScanReasons() = delete;
};

} // namespace kestrane
