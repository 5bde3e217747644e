#pragma once

#include <optional>
#include <string_view>

namespace kestrane {

// One file's iCloud state as the drive reports it. A value the platform leaves out is filled in
// on the unsafe side by the drive, so an incomplete status never makes a file look releasable.
struct CloudFileStatus {
    enum class Download { current, outdated, notDownloaded };

    bool isInCloud = false;
    bool isUploaded = false;
    bool isUploading = false;
    Download download = Download::current;
    bool hasConflicts = false;

    static constexpr CloudFileStatus notInCloud() { return {}; }
    static constexpr CloudFileStatus uploadedAndLocal() {
        return {true, true, false, Download::current, false};
    }
    static constexpr CloudFileStatus cloudOnly() {
        return {true, true, false, Download::notDownloaded, false};
    }
    static constexpr CloudFileStatus uploading() { return {true, false, true, Download::current, false}; }
    static constexpr CloudFileStatus waitingForUpload() {
        return {true, false, false, Download::current, false};
    }
    static constexpr CloudFileStatus conflict() { return {true, true, false, Download::current, true}; }
    static constexpr CloudFileStatus outdated() { return {true, true, false, Download::outdated, false}; }

    // The status from the values the platform reported, each possibly missing. A missing value
    // counts on the unsafe side: not uploaded, uploading, conflicting, no local copy.
    static constexpr CloudFileStatus from(std::optional<bool> isUbiquitous, std::optional<bool> isUploaded,
                                          std::optional<bool> isUploading, std::optional<Download> download,
                                          std::optional<bool> hasConflicts) {
        if (!isUbiquitous.value_or(false)) return notInCloud();
        return {true, isUploaded.value_or(false), isUploading.value_or(true),
                download.value_or(Download::notDownloaded), hasConflicts.value_or(true)};
    }

    bool operator==(const CloudFileStatus&) const = default;
};

std::string_view toString(CloudFileStatus::Download download);
std::optional<CloudFileStatus::Download> cloudDownloadFromString(std::string_view rawValue);

} // namespace kestrane
