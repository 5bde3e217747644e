#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// Reads deep links of the form <scheme>://open/<area> that the widgets and notifications use.
class WidgetLink {
public:
    // The key of the app's information ("Info.json") whose text is the app's URL scheme.
    static constexpr std::string_view schemeKey = "KestraneURLScheme";

    // <scheme>://open/<area>; nothing when the parts make no link (an empty or malformed scheme,
    // an empty area or one that would not stay a single path component).
    static std::optional<std::string> url(std::string_view scheme, std::string_view area);
    // The area name in the link, or nothing when the scheme differs (case ignored), the host is
    // not exactly "open", or the path does not hold exactly one non-empty component.
    static std::optional<std::string> area(std::string_view url, std::string_view scheme);
};

} // namespace kestrane
