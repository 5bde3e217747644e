#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// Web addresses as the update checker reads them out of other programs' data: parsed by one
// parser (libcurl's), and usable only when their scheme is http or https.
class WebAddress {
public:
    WebAddress() = delete;

    // The scheme in lower case; nothing when the text is no absolute address.
    static std::optional<std::string> scheme(std::string_view address);
    // The host; nothing when the text is no absolute address or has no host.
    static std::optional<std::string> host(std::string_view address);
    static bool isWeb(std::string_view address);
    // A link out of a document: trimmed, resolved against `base` when relative, and kept only with
    // the scheme http or https. An absolute link keeps its text as written.
    static std::optional<std::string> resolved(std::string_view link, const std::optional<std::string>& base);
    // An address that must stand on its own: trimmed, http or https, with a host; the trimmed text.
    static std::optional<std::string> web(std::string_view text);
    // Percent-encoded for a query value; letters, digits and "-._~" stay.
    static std::string queryEscaped(std::string_view text);
};

} // namespace kestrane
