/*
 * Tests a status in a fixed order and returns the first reason against releasing, or nothing when
 * the local copy may go.
 */
#include "engine/storage/CloudReleaseRule.h"

namespace kestrane {

std::optional<CloudScanReason> CloudReleaseRule::refusal(const CloudFileStatus& status) {
    if (!status.isInCloud) return CloudScanReason::notInCloud;
    if (status.hasConflicts) return CloudScanReason::conflict;
    // Must precede the upload test: CloudFileStatus::uploading() is also not uploaded, and would
    // otherwise be reported as notUploaded.
    if (status.isUploading) return CloudScanReason::uploading;
    if (!status.isUploaded) return CloudScanReason::notUploaded;
    if (status.download == CloudFileStatus::Download::outdated) return CloudScanReason::outdated;
    if (status.download == CloudFileStatus::Download::notDownloaded) return CloudScanReason::cloudOnly;
    return std::nullopt;
}

} // namespace kestrane
