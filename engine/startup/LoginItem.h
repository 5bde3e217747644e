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
    // The item's identifier in the session's list; absent when it has none.
    std::optional<std::uint32_t> id;

    bool operator==(const LoginItem&) const = default;
};

} // namespace kestrane
