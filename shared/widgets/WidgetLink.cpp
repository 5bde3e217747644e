/*
 * Builds and reads the suite's deep links so that both directions agree: an area accepted by url
 * comes back unchanged from area under the same scheme. Neither direction handles percent escapes,
 * so url refuses "%" along with the characters that would end or split the area.
 */
#include "shared/widgets/WidgetLink.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kestrane {

namespace {

std::string asciiLower(std::string_view text) {
    std::string out(text);
    // Takes unsigned char because tolower is undefined for negative values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

} // namespace

std::optional<std::string> WidgetLink::area(std::string_view url, std::string_view scheme) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    if (asciiLower(url.substr(0, colon)) != asciiLower(scheme)) return std::nullopt;

    std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    // Query and fragment are not part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));

    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (host != "open") return std::nullopt;
    // Must come before the substr(slash) below, which would throw for npos.
    if (slash == std::string_view::npos) return std::nullopt;

    std::vector<std::string_view> parts;
    std::string_view path = rest.substr(slash);
    while (!path.empty()) {
        const auto next = path.find('/');
        const std::string_view part = path.substr(0, next);
        // Empty pieces are skipped, so "//open//history/" still gives "history", while
        // "//open/a/b" has two parts and is refused.
        if (!part.empty()) parts.push_back(part);
        if (next == std::string_view::npos) break;
        path.remove_prefix(next + 1);
    }
    if (parts.size() != 1) return std::nullopt;
    return std::string(parts.front());
}

std::optional<std::string> WidgetLink::url(std::string_view scheme, std::string_view area) {
    // A scheme is a letter, then letters, digits, "+", "-" or "."; the area must stay one path
    // component, or the link would not read back as that area.
    const auto schemeChar = [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    };
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front())) ||
        !std::all_of(scheme.begin(), scheme.end(), schemeChar))
        return std::nullopt;
    if (area.empty() || area.find_first_of("/?#%") != std::string_view::npos) return std::nullopt;
    // Refuses spaces, control characters and every byte from 0x7f up, and so all non-ASCII text.
    if (std::any_of(area.begin(), area.end(), [](unsigned char c) { return c <= ' ' || c >= 0x7f; }))
        return std::nullopt;
    return std::string(scheme) + "://open/" + std::string(area);
}

} // namespace kestrane
