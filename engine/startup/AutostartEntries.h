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
    // `systemApps` holds the flatpak apps installed for every user, one folder per app.
    explicit AutostartEntries(std::filesystem::path folder,
                              std::filesystem::path systemApps = "/var/lib/flatpak/app");

    // $XDG_CONFIG_HOME/autostart.
    static AutostartEntries live();

    // The entries in file-name order that start at login: an entry marked "Hidden=true" or
    // "X-GNOME-Autostart-enabled=false" is switched off and left out, as are files whose names
    // are not valid UTF-8. A missing folder is an empty list; nothing when it cannot be read.
    //
    // An entry's program is the one its Exec line really starts: the program after "env" and its
    // variables, and for "flatpak run … APPID" the app's installed folder, in the user's data
    // home or else in `systemApps` (none when it is in neither). Any other launcher form, or one
    // that does not plainly read so, stands for the launcher's own path.
    std::optional<std::vector<LoginItem>> items() const;

    // Switching off keeps the entry file: it gains the line "Hidden=true" after the group's last
    // Hidden line, or right after its group header when it has none, since the desktop reads the
    // last of a repeated key (the file rewritten in one rename, nothing else changed), so
    // switching on again gives back the entry byte for byte, arguments and all.
    //
    // Switches off the entries whose program has this path (compared canonically); true when at
    // least one was switched off and none is left on.
    bool remove(const std::string& programPath) const;
    // Switches off the one entry with this identifier; false when there is none or more than one.
    bool remove(std::uint32_t id) const;
    // Switches on a switched-off entry of the program (removing the line that hid it); only when
    // there is none, writes a new entry that starts the program, when it is an executable
    // regular file, never replacing an existing file.
    bool add(const std::string& programPath, bool hidden) const;

    // The file of the one entry with this identifier, switched off or not; nothing when there is
    // none or more than one.
    std::optional<std::filesystem::path> entryFile(std::uint32_t id) const;

    const std::filesystem::path& folder() const { return folder_; }

    // The list identifier of an entry file name (32-bit FNV-1a of its bytes).
    static std::uint32_t identifier(std::string_view fileName);
    // The program an "Exec" value starts: its first word with the desktop-entry quoting removed.
    static std::optional<std::string> program(std::string_view execValue);

private:
    std::filesystem::path folder_;
    std::filesystem::path systemApps_;
};

} // namespace kestrane
