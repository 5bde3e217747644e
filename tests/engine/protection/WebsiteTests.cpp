/*
 * Checks the addresses of the legal pages and the home page for a given language, and the reading
 * of page names. All expected addresses are built from base(), so moving the site needs no change
 * here.
 */
#include "engine/protection/Website.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

using Page = Website::LegalPage;

TEST(Website, GermanPagesOnlyForExactlyDeEverythingElseEnglish) {
    const std::string& root = Website::base();
    // Paths are appended to the base without a slash of their own, so the base has to end in one.
    ASSERT_TRUE(root.starts_with("https://"));
    ASSERT_TRUE(root.ends_with("/"));

    struct Case {
        Page page;
        std::optional<std::string> language;
        std::string expected;
    };
    // The language is compared exactly: "DE" and "de-DE" get the English page, just like "fr" or
    // no language.
    const Case cases[] = {
        {Page::imprint, "de", root + "impressum"},   {Page::privacy, "de", root + "datenschutz"},
        {Page::withdrawal, "de", root + "widerruf"}, {Page::terms, "en", root + "en/terms"},
        {Page::terms, "fr", root + "en/terms"},      {Page::terms, std::nullopt, root + "en/terms"},
        {Page::privacy, "DE", root + "en/privacy"},  {Page::privacy, "de-DE", root + "en/privacy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Website::legalPage(c.page, c.language), c.expected) << c.language.value_or("(none)");
    EXPECT_EQ(Website::home("de"), root);
    EXPECT_EQ(Website::home(std::nullopt), root + "en/");
}

TEST(Website, PagesComeOnlyFromTheExactGermanNames) {
    // The raw names are German, and neither another case nor the English name is accepted.
    EXPECT_EQ(Website::pageFromRawValue("impressum"), Page::imprint);
    EXPECT_EQ(Website::pageFromRawValue("agb"), Page::terms);
    EXPECT_EQ(Website::pageFromRawValue("Impressum"), std::nullopt);
    EXPECT_EQ(Website::pageFromRawValue("imprint"), std::nullopt);
    EXPECT_EQ(Website::pageFromRawValue(""), std::nullopt);
}

} // namespace
} // namespace kestrane
