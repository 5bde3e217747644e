/*
 * Checks how a brand description is decoded from JSON, which text a language gets, and where the
 * description is looked for on disk. Brand::load takes the JSON text itself, Brand::read takes a
 * resources folder holding Brand/brand.json, and Brand::findResources derives such a folder from
 * the executable's path. Malformed JSON surfaces as the JSON library's own exceptions, a tagline
 * without its two required languages as DataCorrupted, and an absent file as kestrane::Error. The
 * tests on plain strings build LocalizedText directly, so they do not depend on decoding.
 */
#include "engine/foundation/Brand.h"
#include "tests/fixtures/MacTree.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using kestrane::Brand;
using kestrane::testing::MacTree;
using Text = Brand::LocalizedText;

TEST(Brand, DecodesEveryLanguageAndIgnoresOtherKeys) {
    const Brand brand = Brand::load(R"({"name": "Kestrane", "version": 3,
        "tagline": {"de": "Aufgeräumt.", "en": "Tidy.", "fr": "Rangé."}})");
    EXPECT_EQ(brand.name, "Kestrane");
    EXPECT_EQ(brand.tagline.byLanguage.size(), 3u);
    EXPECT_EQ(brand.tagline.de(), "Aufgeräumt.");
    EXPECT_EQ(brand.tagline.en(), "Tidy.");
    EXPECT_EQ(brand.tagline.byLanguage.at("fr"), "Rangé.");
}

TEST(Brand, TaglineNeedsGermanAndEnglish) {
    // The four taglines lack English, hold an empty English text, lack German, and hold nothing.
    // An empty text counts as a missing one, and the French in the third does not stand in for
    // German.
    for (const char* tagline : {R"({"de": "Aufgeräumt."})", R"({"de": "Aufgeräumt.", "en": ""})",
                                R"({"en": "Tidy.", "fr": "Rangé."})", R"({})"}) {
        try {
            Brand::load(std::string(R"({"name": "K", "tagline": )") + tagline + "}");
            ADD_FAILURE() << tagline;
        } catch (const Brand::DataCorrupted& error) {
            // The same description covers either missing language, and the path stops at the
            // tagline key without naming the language.
            EXPECT_EQ(error.debugDescription(), "taglineWithoutGermanOrEnglish");
            EXPECT_EQ(error.codingPath(), std::vector<std::string>{"tagline"});
        }
    }
}

TEST(Brand, MalformedDescriptionsThrowTheDecodersErrors) {
    const std::string tagline = R"({"de": "A.", "en": "B."})";
    EXPECT_THROW(Brand::load(R"({"tagline": )" + tagline + "}"), nlohmann::json::out_of_range);
    EXPECT_THROW(Brand::load(R"({"name": "K"})"), nlohmann::json::out_of_range);
    EXPECT_THROW(Brand::load(R"({"name": 7, "tagline": )" + tagline + "}"), nlohmann::json::type_error);
    // German and English are enough, yet an extra language must still be a string: the number
    // under "fr" fails the whole load.
    EXPECT_THROW(Brand::load(R"({"name": "K", "tagline": {"de": "A.", "en": "B.", "fr": 1}})"),
                 nlohmann::json::type_error);
    EXPECT_THROW(Brand::load(R"({"name": "K", "tagline": "Tidy."})"), nlohmann::json::type_error);
    EXPECT_THROW(Brand::load(R"(["K"])"), nlohmann::json::type_error);
    EXPECT_THROW(Brand::load(R"({"name": "K", )"), nlohmann::json::parse_error);
    // An ordinary literal is needed here, since a raw one would keep the escape as four
    // characters. As the single byte 0xFF it can't occur in UTF-8, so the parser rejects the text.
    EXPECT_THROW(Brand::load("{\"name\": \"K\xff\", \"tagline\": " + tagline + "}"),
                 nlohmann::json::parse_error);
}

TEST(Brand, TextForALanguageFallsBackToEnglish) {
    const Text text{{{"de", "Deutsch"}, {"en", "English"}, {"ja", ""}}};
    EXPECT_EQ(text.text("de"), "Deutsch");
    EXPECT_EQ(text.text("ja"), ""); // present, even though empty
    EXPECT_EQ(text.text("fr"), "English");
    EXPECT_EQ(text.text(std::nullopt), "English");
    // With neither the asked language nor English present the result is an empty string, not an
    // exception.
    EXPECT_EQ(Text{}.text("de"), "");
    EXPECT_EQ(Text{}.de(), "");
}

// After ".", "!" or "?" a line ends only if whitespace and then more text follow, and that whole
// run of whitespace becomes one newline. So "2.1" and "z.B.so" stay whole, and trailing whitespace
// is kept as it is. The full-width marks need no whitespace after them, but they too add no
// newline at the end of the text.
TEST(Brand, SentenceLines) {
    const struct {
        const char* input;
        const char* lines;
    } cases[] = {
        {"Eins.  Zwei!  Drei?", "Eins.\nZwei!\nDrei?"},
        {"Version 2.1 ist da.", "Version 2.1 ist da."},
        {"Fertig. ", "Fertig. "},
        {"Fertig.\t\n ", "Fertig.\t\n "},
        {"Erst.\n\nDann.", "Erst.\nDann."},
        {"z.B.so", "z.B.so"},
        {"片付け。守る。", "片付け。\n守る。"},
        {"本当！はい？いいえ", "本当！\nはい？\nいいえ"},
        {"終わり。 ", "終わり。 "},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::sentenceLines(c.input), c.lines) << c.input;
}

TEST(Brand, AppLanguage) {
    // Without translations the app runs in German whatever the user prefers.
    EXPECT_EQ(Text::appLanguage({}, {"en_US.UTF-8"}), "de");
    EXPECT_EQ(Text::appLanguage({"en"}, {"en_US.UTF-8", "de"}), "en");
    EXPECT_EQ(Text::appLanguage({"en"}, {"fr_FR", "de_AT.UTF-8"}), "de");
    // Neither preference matches a translation, so the fallback is German, even though English is
    // on offer.
    EXPECT_EQ(Text::appLanguage({"en"}, {"C", "fr"}), "de");
}

TEST(Brand, ReadsTheShippedDescriptionAndLogo) {
    const fs::path resources = fs::path(KESTRANE_SOURCE_DIR) / "app/resources";
    const Brand brand = Brand::read(resources);
    EXPECT_EQ(brand.name, "Kestrane");
    EXPECT_FALSE(brand.tagline.de().empty());
    EXPECT_TRUE(fs::is_regular_file(Brand::logoPath(resources)));
}

TEST(Brand, MissingOrInvalidFilesThrow) {
    MacTree tree;
    EXPECT_THROW(Brand::read(tree.root()), kestrane::Error);
    tree.folder("Brand/brand.json");
    EXPECT_THROW(Brand::read(tree.root()), std::exception);
    // The folder occupies the file's name and has to go before a file can be written there.
    fs::remove(tree / "Brand/brand.json");
    tree.file("Brand/brand.json", R"({"name": "K", "tagline": {"de": "A."}})");
    EXPECT_THROW(Brand::read(tree.root()), Brand::DataCorrupted);
}

TEST(Brand, FindsResourcesBesideOrAboveTheExecutable) {
    const std::string description = R"({"name": "K", "tagline": {"de": "A.", "en": "B."}})";
    MacTree build;
    build.file("bin/resources/Brand/brand.json", description);
    EXPECT_EQ(Brand::findResources(build / "bin/Kestrane"), build / "bin/resources");

    MacTree installed;
    installed.file("share/Kestrane/Brand/brand.json", description);
    // No executable is created, only its folder: the lookup goes by the path it is given and by
    // where the description lies.
    installed.folder("bin");
    EXPECT_EQ(Brand::findResources(installed / "bin/Kestrane"), installed / "share/Kestrane");

    MacTree bare;
    EXPECT_EQ(Brand::findResources(bare / "bin/Kestrane"), std::nullopt);
}
