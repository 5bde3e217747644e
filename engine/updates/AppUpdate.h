#pragma once

#include "engine/updates/UpdateAction.h"
#include "engine/updates/UpdateSource.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// One source's answer about one app.
struct AppUpdate {
    UpdateSource source = UpdateSource::sparkle;
    // As the source compared it; absent when the source does not know it.
    std::optional<std::string> installedVersion = std::nullopt;
    std::string latestVersion;
    bool isUpdateAvailable = false;
    std::optional<std::string> downloadURL = std::nullopt;
    std::optional<std::string> storeURL = std::nullopt;
    std::optional<std::string> releaseNotesURL = std::nullopt;
    // In the order they are offered.
    std::vector<UpdateAction> actions = {};

    bool operator==(const AppUpdate&) const = default;
};

} // namespace kestrane
