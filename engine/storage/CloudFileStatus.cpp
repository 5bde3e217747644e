/*
 * Converts a download state to its text and back, with parsing done by comparing against the text
 * of each state.
 */
#include "engine/storage/CloudFileStatus.h"

namespace kestrane {

std::string_view toString(CloudFileStatus::Download download) {
    switch (download) {
    case CloudFileStatus::Download::current:
        return "current";
    case CloudFileStatus::Download::outdated:
        return "outdated";
    case CloudFileStatus::Download::notDownloaded:
        return "notDownloaded";
    }
    return {};
}

std::optional<CloudFileStatus::Download> cloudDownloadFromString(std::string_view rawValue) {
    // The match is exact, so "Current" gives nothing. A new state must be added here as well as to
    // the switch.
    for (const auto download : {CloudFileStatus::Download::current, CloudFileStatus::Download::outdated,
                                CloudFileStatus::Download::notDownloaded})
        if (toString(download) == rawValue) return download;
    return std::nullopt;
}

} // namespace kestrane
