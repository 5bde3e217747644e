#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// Reads deep links of the form <scheme>://open/<area> that the widgets and notifications use.
class WidgetLink {
public:
    // The area name in the link, or nothing when the scheme differs (case ignored), the host is
    // not exactly "open", or the path does not hold exactly one non-empty component.
    static std::optional<std::string> area(std::string_view url, std::string_view scheme);
};

} // namespace kestrane
