#pragma once

#include "engine/startup/LoginItem.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The user's login items on this system: the XDG autostart entries, one "<name>.desktop" file
// each in one folder (by default $XDG_CONFIG_HOME/autostart). An entry's list identifier is a
// hash of its file name, so it stays the same while other entries come and go.
class AutostartEntries {
public:
    explicit AutostartEntries(std::filesystem::path folder);

    // $XDG_CONFIG_HOME/autostart.
    static AutostartEntries live();

    // The entries in file-name order: an entry marked "Hidden=true" is switched off and left out,
    // as are files whose names are not valid UTF-8. A missing folder is an empty list; nothing
    // when the folder cannot be read.
    std::optional<std::vector<LoginItem>> items() const;

    // Removes the entries whose program has this path (compared canonically); true when at least
    // one went and none is left.
    bool remove(const std::string& programPath) const;
    // Removes the one entry with this identifier; false when there is none or more than one.
    bool remove(std::uint32_t id) const;
    // Adds an entry that starts the program; never replaces an existing file.
    bool add(const std::string& programPath, bool hidden) const;

    const std::filesystem::path& folder() const { return folder_; }

    // The list identifier of an entry file name (32-bit FNV-1a of its bytes).
    static std::uint32_t identifier(std::string_view fileName);
    // The program an "Exec" value starts: its first word with the desktop-entry quoting removed.
    static std::optional<std::string> program(std::string_view execValue);

private:
    std::filesystem::path folder_;
};

} // namespace kestrane
