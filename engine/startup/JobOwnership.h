#pragma once

#include <optional>
#include <string>

namespace kestrane {

// What launchd's answer about an item's label means for that very file.
struct JobOwnership {
    enum class Kind { own, notLoaded, foreign, unknown };

    static JobOwnership own() { return {Kind::own, std::nullopt}; }
    static JobOwnership notLoaded() { return {Kind::notLoaded, std::nullopt}; }
    // Loaded from another file at `path`, or (no path) from no file at all.
    static JobOwnership foreign(std::optional<std::string> path) { return {Kind::foreign, std::move(path)}; }
    static JobOwnership unknown() { return {Kind::unknown, std::nullopt}; }

    Kind kind = Kind::unknown;
    // Only for `foreign`.
    std::optional<std::string> path;

    bool operator==(const JobOwnership&) const = default;
};

} // namespace kestrane
