#pragma once

#include <optional>
#include <string>

namespace kestrane {

// Tells a developer build from its bundle identifier.
class BuildKind {
public:
    // True when the identifier ends with ".dev" (letter case counts).
    static bool isDeveloper(const std::optional<std::string>& bundleID);
};

} // namespace kestrane
