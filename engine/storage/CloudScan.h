#pragma once

#include "engine/storage/CloudFile.h"
#include "engine/storage/CloudScanReason.h"
#include "engine/storage/ICloudUnavailable.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace kestrane {

// What one iCloud scan found. With `unavailable` set, nothing is offered or held back.
struct CloudScan {
    std::vector<CloudFile> offered; // largest first
    // Files held back per reason; a reason without files has no entry.
    std::map<CloudScanReason, std::int64_t> heldBack;
    std::vector<std::filesystem::path> unreadable;
    std::optional<ICloudUnavailable> unavailable;
};

} // namespace kestrane
