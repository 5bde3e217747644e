#pragma once

#include "engine/storage/CloudFileStatus.h"
#include "engine/storage/CloudScanReason.h"

#include <optional>

namespace kestrane {

// The one rule by which both the scan and the release decide whether a file's local copy may go:
// only a file fully in iCloud, not changing, without conflicts and with the current copy here.
struct CloudReleaseRule {
    static std::optional<CloudScanReason> refusal(const CloudFileStatus& status);

    CloudReleaseRule() = delete;
};

} // namespace kestrane
