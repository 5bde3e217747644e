#pragma once

#include "engine/foundation/InstalledApp.h"
#include "engine/updates/UpdateStatus.h"

#include <filesystem>
#include <optional>

namespace kestrane {

// One checked app.
struct UpdateCheckResult {
    InstalledApp app;
    UpdateStatus status;

    // The app's bundle location. A check may list the same app twice, so nothing may take this
    // for unique.
    const std::filesystem::path& id() const { return app.url; }
    // The answer of a check that found a newer version.
    std::optional<AppUpdate> availableUpdate() const {
        if (const auto* checked = std::get_if<UpdateChecked>(&status);
            checked && checked->update.isUpdateAvailable)
            return checked->update;
        return std::nullopt;
    }

    bool operator==(const UpdateCheckResult&) const = default;
};

} // namespace kestrane
