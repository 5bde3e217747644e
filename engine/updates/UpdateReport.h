#pragma once

#include "engine/updates/UpdateCheckResult.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The outcome of one update check: one result per app in the order the apps were given, and why
// Homebrew could not be read, if it could not. Every list and text is worked out anew from the
// results on each call.
struct UpdateReport {
    std::vector<UpdateCheckResult> results;
    std::optional<std::string> homebrewProblem = std::nullopt;

    std::vector<UpdateCheckResult> available() const;
    std::vector<UpdateCheckResult> failures() const;
    std::vector<UpdateCheckResult> incompatible() const;
    // The report without the results whose app matches.
    UpdateReport excluding(const std::function<bool(const InstalledApp&)>& matches) const;

    // "1 Update", "N Updates", "Keine Updates gefunden" or "Alles aktuell".
    std::string summary() const;
    // What could not be checked; absent when everything could.
    std::optional<std::string> gapSummary() const;

    bool operator==(const UpdateReport&) const = default;
};

} // namespace kestrane
