#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrane::ui {

// An application the desktop knows as running: on this system the user's own process whose
// executable is the main executable of an app bundle (…/X.app/Contents/MacOS/<CFBundleExecutable>).
struct RunningApplication {
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;
    // The name the app shows (its display name or bundle name).
    std::optional<std::string> name;
    std::optional<std::filesystem::path> bundle;
    std::optional<std::filesystem::path> executable;
    // An ordinary app with windows and menus; an agent or a background-only app is not.
    bool isRegular = true;

    bool operator==(const RunningApplication&) const = default;
};

} // namespace kestrane::ui
