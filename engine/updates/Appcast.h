#pragma once

#include "engine/updates/AppcastItem.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Reads the releases out of an appcast feed and picks the newest one that suits this system.
// Feeds are hostile documents: no DTD is read and no entity beyond XML's predefined ones and
// character references is expanded, so nothing outside the body is ever fetched.
class Appcast {
public:
    Appcast() = delete;

    static const std::set<std::string>& stableChannels();

    // The items in document order; throws AppcastError for a body that is no well-formed XML or
    // not valid in its encoding. Relative links resolve against `feed`.
    static std::vector<AppcastItem> parse(std::string_view body, const std::optional<std::string>& feed);
    // The eligible item with the newest version; the earlier one of equal versions.
    static std::optional<AppcastItem> latest(const std::vector<AppcastItem>& items,
                                             const std::string& systemVersion);
    // A stable, final, macOS release with a version that fits the running system.
    static bool isEligible(const AppcastItem& item, const std::string& systemVersion);
};

} // namespace kestrane
