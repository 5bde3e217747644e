#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrane {

// One login item of the user's session. Here: one XDG autostart entry
// (~/.config/autostart/<name>.desktop).
struct LoginItem {
    // The program it starts; absent when that program is missing.
    std::optional<std::string> path;
    std::string name;
    bool hidden = false;
    // The item's identifier in the session's list; absent when it has none (as for items read
    // back from the list of switched-off ones).
    std::optional<std::uint32_t> id;

    // The identifier takes no part: an item read from the session equals its switched-off record.
    bool operator==(const LoginItem& other) const {
        return path == other.path && name == other.name && hidden == other.hidden;
    }
};

} // namespace kestrane
