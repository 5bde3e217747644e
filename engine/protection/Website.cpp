/*
 * Builds the addresses of the home and legal pages from one root and one table of page names. The
 * language chooses folder and page name together, so the two cannot mix: terms becomes "agb" under
 * the root for German and "en/terms" otherwise. The same table translates between a page and its
 * raw value.
 */
#include "engine/protection/Website.h"

#include <array>
#include <cstddef>

#ifndef KESTRANE_WEBSITE_BASE
#define KESTRANE_WEBSITE_BASE "https://kestrane.app/"
#endif

namespace kestrane {

namespace {

struct PageNames {
    Website::LegalPage page;
    std::string_view german;
    std::string_view english;
};

// A row's position is its lookup index. A new enumerator needs its row at the same position and a
// larger array size, or namesOf() returns the wrong page or reads past the end.
constexpr std::array<PageNames, 4> pages{{
    {Website::LegalPage::imprint, "impressum", "imprint"},
    {Website::LegalPage::privacy, "datenschutz", "privacy"},
    {Website::LegalPage::terms, "agb", "terms"},
    {Website::LegalPage::withdrawal, "widerruf", "withdrawal"},
}};

// The table lists the pages in the order of the enumeration.
const PageNames& namesOf(Website::LegalPage page) {
    return pages[static_cast<std::size_t>(page)];
}

// An exact comparison: "de-DE", "DE" and no language at all lead to the English pages.
bool isGerman(const std::optional<std::string>& language) {
    return language && *language == "de";
}

} // namespace

const std::string& Website::base() {
    static const std::string root = [] {
        std::string text = KESTRANE_WEBSITE_BASE;
        // The callers append names without a separator, so the slash must be there even when the
        // build's setting lacks it.
        if (text.empty() || text.back() != '/') text += '/';
        return text;
    }();
    return root;
}

std::string Website::home(const std::optional<std::string>& language) {
    return isGerman(language) ? base() : base() + "en/";
}

std::string Website::legalPage(LegalPage page, const std::optional<std::string>& language) {
    const PageNames& names = namesOf(page);
    return home(language) + std::string(isGerman(language) ? names.german : names.english);
}

std::string_view Website::rawValue(LegalPage page) {
    return namesOf(page).german;
}

std::string_view Website::englishName(LegalPage page) {
    return namesOf(page).english;
}

std::optional<Website::LegalPage> Website::pageFromRawValue(std::string_view raw) {
    // Searches the German names only: "impressum" gives the imprint page, "imprint" gives nothing.
    for (const PageNames& names : pages)
        if (names.german == raw) return names.page;
    return std::nullopt;
}

} // namespace kestrane
