#pragma once

#include <optional>
#include <string>

namespace kestrane {

// One installed cask as Homebrew's queries describe it.
struct HomebrewCask {
    std::string token;
    std::optional<std::string> installedVersion = std::nullopt;
    std::optional<std::string> latestVersion = std::nullopt;
    // Homebrew itself lists the cask as outdated; no version is compared here.
    bool isOutdated = false;

    bool operator==(const HomebrewCask&) const = default;
};

} // namespace kestrane
