#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace kestrane {

// The administrator test for the app's user and for every caller of the helper: root, or a
// member (primary or supplementary) of one of the administrator groups.
class AdminGroup {
public:
    // "sudo", "wheel" and "admin".
    static const std::set<std::string>& groupNames();
    // False whenever the user or its groups cannot be looked up.
    static bool contains(std::uint32_t uid);
};

} // namespace kestrane
