/*
 * Checks the UUID code from both ends: fixed bytes must give exact text, and generated ids, whose
 * digits can't be predicted, are checked by shape and for repeats. A separate check feeds literal
 * strings to the recognizer, so it doesn't depend on the generator. The tests share no state.
 */
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <string>

using kestrane::Uuid::make;
using kestrane::Uuid::writeText;

// The text of given bytes: upper-case hex in the 8-4-4-4-12 groups, the version nibble 4 and the
// variant bits 10 written over whatever the random bytes held there.
TEST(Uuid, TextIsCanonicalWithVersionAndVariantSet) {
    struct Case {
        std::uint8_t fill;
        const char* text;
    };
    for (const auto& c : {Case{0x00, "00000000-0000-4000-8000-000000000000"},
                          Case{0xFF, "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"},
                          Case{0x5A, "5A5A5A5A-5A5A-4A5A-9A5A-5A5A5A5A5A5A"}}) {
        std::array<std::uint8_t, 16> bytes{};
        bytes.fill(c.fill);
        // Starting from a filled string shows that writeText replaces the old contents instead of
        // appending to them.
        std::string text = "an older id, longer than any uuid";
        writeText(bytes, text);
        EXPECT_EQ(text, c.text);
    }
    std::array<std::uint8_t, 16> counting{};
    // Steps of 17 give 0x00, 0x11 up to 0xFF, so a misplaced byte would show. Byte 6 turns from
    // 0x66 into 0x46, while byte 8, 0x88, already has the variant bits.
    for (std::size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<std::uint8_t>(i * 17);
    std::string text;
    writeText(counting, text);
    EXPECT_EQ(text, "00112233-4455-4677-8899-AABBCCDDEEFF");
}

TEST(Uuid, MadeIdsAreFreshRandomOnes) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = make();
        ASSERT_EQ(id.size(), 36u) << id;
        EXPECT_EQ(id[14], '4') << id;
        // The two top bits are 10, which leaves 8, 9, A or B as the digit.
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << id;
        EXPECT_TRUE(seen.insert(id).second) << "made twice: " << id;
    }
}
TEST(Uuid, TextIsKnownInEitherCaseAndNothingElse) {
    for (const char* text : {"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9", "0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9",
                             "0a1B2c3D-4e5F-4061-8293-A4b5c6d7e8f9"})
        EXPECT_TRUE(kestrane::Uuid::isText(text)) << text;
    // The fourth string keeps the full 36 characters but moves a hyphen to the end, so checking
    // length alone would accept it.
    for (const char* text : {"", "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F",
                             "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9A", "0A1B2C3D4E5F-4061-8293-A4B5C6D7E8F9-",
                             "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8FG", "{A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"})
        EXPECT_FALSE(kestrane::Uuid::isText(text)) << text;
}
