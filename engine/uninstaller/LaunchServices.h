#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The system's register of installed apps. Linux has no such register; the nearest thing is the
// desktop entries ("<id>.desktop" under each XDG data folder's "applications") and the app bundles
// lying directly in the app folders. An app is known when either names the bundle identifier
// (compared ignoring case, as the Mac's register does).
class LaunchServices {
public:
    LaunchServices(std::vector<std::filesystem::path> applicationEntryFolders,
                   std::vector<std::filesystem::path> appFolders);

    // Over $XDG_DATA_HOME and $XDG_DATA_DIRS, and "/Applications" and ~/Applications.
    static LaunchServices live();

    // False for an empty identifier and for identifiers that are no plain names.
    bool knows(std::string_view bundleID) const;

    // The app bundle lying directly in one of the app folders whose Info.plist names the
    // identifier (letter case ignored); the first in folder order.
    std::optional<std::filesystem::path> bundle(std::string_view bundleID) const;

    // The live answer; reads afresh on every call, from any thread.
    static bool knowsApp(const std::string& bundleID);

    const std::vector<std::filesystem::path>& applicationEntryFolders() const { return entryFolders_; }
    const std::vector<std::filesystem::path>& appFolders() const { return appFolders_; }

private:
    std::vector<std::filesystem::path> entryFolders_;
    std::vector<std::filesystem::path> appFolders_;
};

} // namespace kestrane
