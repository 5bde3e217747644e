#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace kestrane {

// The suite's extension in Chrome's profiles, read from the profiles' preference files without
// asking Chrome and without writing anything.
struct ChromeExtensionState {
    enum class Kind { installed, disabled, notFound, unreadable };
    Kind kind = Kind::notFound;
    bool pinned = false; // installed only: pinned to the toolbar in some readable file

    static ChromeExtensionState installed(bool isPinned) { return {Kind::installed, isPinned}; }
    static ChromeExtensionState of(Kind kind) { return {kind, false}; }
    bool operator==(const ChromeExtensionState&) const = default;

    // Chrome's data folder under a home folder.
    static std::filesystem::path chromeFolder(const std::filesystem::path& home);
    // Profile folders never read.
    static const std::set<std::string>& skippedProfiles();
    // Preference files larger than this cannot be read.
    static constexpr std::size_t largestFile = 64u * 1024u * 1024u;

    // Enabled in any profile wins over disabled; a profile folder whose files all fail to read
    // makes the state unreadable only when no file anywhere could be read. Blocks on the disk.
    static ChromeExtensionState read(const std::filesystem::path& home, const std::set<std::string>& ids);
};

std::string toString(ChromeExtensionState::Kind kind);

} // namespace kestrane
