#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// The addresses of the suite's own web pages (the legal pages the app links to). German users
// get the German pages, everybody else the English ones.
struct Website {
    enum class LegalPage { imprint, privacy, terms, withdrawal };

    // The site's root: an absolute HTTPS address ending in "/". A setting of the build.
    static const std::string& base();
    // The home page: the root for German ("de", exactly), the root's "en/" folder otherwise.
    static std::string home(const std::optional<std::string>& language);
    // The home page of the language followed by the page's name in that language.
    static std::string legalPage(LegalPage page, const std::optional<std::string>& language);

    // The page's German path name, which is also its raw value.
    static std::string_view rawValue(LegalPage page);
    static std::string_view englishName(LegalPage page);
    // Exactly the four German path names, case-sensitive.
    static std::optional<LegalPage> pageFromRawValue(std::string_view raw);
};

} // namespace kestrane
