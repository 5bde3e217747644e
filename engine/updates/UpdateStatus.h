#pragma once

#include "engine/updates/AppUpdate.h"
#include "engine/updates/UpdateSource.h"

#include <string>
#include <variant>

namespace kestrane {

// How the check of one app ended.
struct UpdateChecked {
    AppUpdate update; // whether a newer version exists
    bool operator==(const UpdateChecked&) const = default;
};
struct NoCompatibleRelease {
    UpdateSource source; // answered, but nothing fits this machine
    bool operator==(const NoCompatibleRelease&) const = default;
};
struct UpdateFailed {
    UpdateSource source;
    std::string reason; // German, shown to the user
    bool operator==(const UpdateFailed&) const = default;
};
struct NoUpdateSource {
    bool operator==(const NoUpdateSource&) const = default;
};

using UpdateStatus = std::variant<UpdateChecked, NoCompatibleRelease, UpdateFailed, NoUpdateSource>;

} // namespace kestrane
