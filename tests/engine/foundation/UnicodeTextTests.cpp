/*
 * Checks lowering, trimming, comparing and compacting of UTF-8 text, including bytes that are not
 * valid. Two tests compare one way to a result with another instead of listing it: lowersTo has to
 * agree with lower, and compact has to treat an ASCII character alone as it does beside a
 * non-ASCII letter.
 */
#include "engine/foundation/TestProcess.h"
#include "engine/foundation/UnicodeText.h"

#include <gtest/gtest.h>

namespace UnicodeText = kestrane::UnicodeText;

TEST(UnicodeText, LowerUsesFullMappingIndependentOfLocale) {
    EXPECT_EQ(UnicodeText::lower("/Volumes/ÄÖÜ Disk"), "/volumes/äöü disk");
    EXPECT_EQ(UnicodeText::lower("İ"), "i̇"); // full mapping keeps the combining dot
    // Bytes that are not valid UTF-8 come back unchanged, not replaced.
    EXPECT_EQ(UnicodeText::lower(std::string("\xff\xfe", 2)), std::string("\xff\xfe", 2));
}

TEST(UnicodeText, LowersToAgreesWithLower) {
    const std::string invalid("\xff\xfe", 2);
    // The characters @ and [ lie directly before A and directly after Z, so a range test that is
    // off by one would lower them wrongly. The pairs whose lengths differ by one cover a text that
    // ends early.
    const struct {
        std::string text;
        std::string lowered;
    } cases[] = {{"Com.Example", "com.example"},
                 {"Com.Example", "com.exampl"},
                 {"com.example", "Com.example"},
                 {"com.exampl", "com.example"},
                 {"ÄÖ Disk", "äö disk"},
                 {"ÄÖ Disk", "ÄÖ disk"},
                 {"İ", "i"},
                 {"İ", "i̇"},
                 {invalid, invalid},
                 {"", ""},
                 {"A[", "a["},
                 {"@Z", "@z"}};
    for (const auto& one : cases)
        EXPECT_EQ(UnicodeText::lowersTo(one.text, one.lowered), UnicodeText::lower(one.text) == one.lowered)
            << one.text << " / " << one.lowered;
}

TEST(UnicodeText, ValidatesUtf8AndTrims) {
    EXPECT_TRUE(UnicodeText::isValidUtf8("Grüße"));
    EXPECT_FALSE(UnicodeText::isValidUtf8(std::string("a\xc3", 2)));
    EXPECT_EQ(UnicodeText::trimmed(" \n\u00a0Text\t "), "Text");
    // Lowering alone would not make these equal, since ß is already lower case; the comparison has
    // to treat it as ss.
    EXPECT_TRUE(UnicodeText::equalIgnoringCase("STRASSE", "straße"));
}

TEST(UnicodeText, CompactKeepsLettersAndDigitsLowered) {
    EXPECT_EQ(UnicodeText::compact("Grüße-App 2.0"), "grüßeapp20");
    // Plain ASCII takes a path of its own: every character must come out as it does beside a
    // non-ASCII letter, which goes through the full tables.
    for (int c = 0; c < 0x80; ++c) {
        const std::string ascii(1, static_cast<char>(c));
        EXPECT_EQ(UnicodeText::compact(ascii + "é"), UnicodeText::compact(ascii) + "é") << c;
    }
}

TEST(TestHarness, MarksTheProcessAsTestProcess) {
    EXPECT_TRUE(kestrane::TestProcess::isActive());
}
