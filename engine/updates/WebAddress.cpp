/*
 * Takes addresses apart, resolves links and escapes query text. Parsing goes through a libcurl URL
 * handle that each call makes for itself, so no state is shared between calls. A handle must
 * accept an address through set() before part() can read from it.
 */
#include "engine/updates/WebAddress.h"

#include "engine/foundation/UnicodeText.h"

#include <curl/curl.h>
#include <memory>

namespace kestrane {

namespace {

// Owns the libcurl handle and frees it once, which is why copying is deleted. The handle is null
// when libcurl could not allocate it; set() then fails like a bad address.
struct UrlHandle {
    CURLU* handle = curl_url();
    UrlHandle() = default;
    ~UrlHandle() { curl_url_cleanup(handle); }
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;

    // Accepts any scheme, so that the scheme test stays ours; no guessing of a missing scheme.
    bool set(const std::string& address) {
        return handle &&
               curl_url_set(handle, CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    }
    std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
        char* text = nullptr;
        // libcurl allocates the text it hands out, so it is copied and then released with
        // curl_free.
        if (curl_url_get(handle, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
        std::string result(text);
        curl_free(text);
        return result;
    }
};

bool isWebScheme(const std::optional<std::string>& scheme) {
    return scheme && (*scheme == "http" || *scheme == "https");
}

} // namespace

std::optional<std::string> WebAddress::scheme(std::string_view address) {
    UrlHandle url;
    if (!url.set(std::string(address))) return std::nullopt;
    std::optional<std::string> found = url.part(CURLUPART_SCHEME);
    if (found) found = UnicodeText::lower(*found);
    return found;
}

std::optional<std::string> WebAddress::host(std::string_view address) {
    UrlHandle url;
    if (!url.set(std::string(address))) return std::nullopt;
    std::optional<std::string> found = url.part(CURLUPART_HOST);
    // An empty host counts as none, so web() refuses such an address.
    if (found && found->empty()) return std::nullopt;
    return found;
}

bool WebAddress::isWeb(std::string_view address) {
    return isWebScheme(scheme(address));
}

std::optional<std::string> WebAddress::resolved(std::string_view link,
                                                const std::optional<std::string>& base) {
    const std::string text = UnicodeText::trimmed(link);
    if (text.empty()) return std::nullopt;
    UrlHandle absolute;
    // A link that parses alone is decided here: with a scheme such as ftp it is refused and the
    // base is never tried.
    if (absolute.set(text)) {
        std::optional<std::string> found = absolute.part(CURLUPART_SCHEME);
        if (found) found = UnicodeText::lower(*found);
        return isWebScheme(found) ? std::optional<std::string>(text) : std::nullopt;
    }
    if (!base) return std::nullopt;
    UrlHandle relative;
    // The base must be a web address itself. From a base with the path "/x/a.xml", the link
    // "b.zip" leads to "/x/b.zip".
    if (!relative.set(*base) || !isWebScheme(scheme(*base))) return std::nullopt;
    // A relative reference resolves against the address already held.
    if (curl_url_set(relative.handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    std::optional<std::string> result = relative.part(CURLUPART_URL);
    // Tested again after resolving, since the result and not the base is what the caller gets.
    if (!result || !isWeb(*result)) return std::nullopt;
    return result;
}

std::optional<std::string> WebAddress::web(std::string_view text) {
    const std::string trimmed = UnicodeText::trimmed(text);
    if (!isWeb(trimmed) || !host(trimmed)) return std::nullopt;
    return trimmed;
}

std::string WebAddress::queryEscaped(std::string_view text) {
    std::string escaped;
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        // char may be signed; without the cast, a byte above 127 could give a negative index into
        // hex. The byte 0xC3 has the halves 12 and 3 and becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            escaped += c;
        } else {
            escaped += '%';
            escaped += hex[byte >> 4];
            escaped += hex[byte & 15];
        }
    }
    return escaped;
}

} // namespace kestrane
