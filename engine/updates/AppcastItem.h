#pragma once

#include <optional>
#include <string>

namespace kestrane {

// One release of an appcast feed. Texts are trimmed and never empty; links are absolute http or
// https addresses.
struct AppcastItem {
    std::optional<std::string> title = std::nullopt;
    std::optional<std::string> version = std::nullopt;
    std::optional<std::string> shortVersion = std::nullopt;
    std::optional<std::string> downloadURL = std::nullopt;
    std::optional<std::string> releaseNotesURL = std::nullopt;
    std::optional<std::string> minimumSystemVersion = std::nullopt;
    std::optional<std::string> maximumSystemVersion = std::nullopt;
    std::optional<std::string> channel = std::nullopt;
    std::optional<std::string> os = std::nullopt;

    // The version shown to the user: the short version, else the version.
    std::optional<std::string> displayVersion() const { return shortVersion ? shortVersion : version; }

    bool operator==(const AppcastItem&) const = default;
};

} // namespace kestrane
