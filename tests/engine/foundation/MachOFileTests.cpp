// The code-signature reader over signatures whose fields lie about their own layout.
#include "engine/foundation/MachOFile.h"
#include "tests/fixtures/MachOFixture.h"
#include "tests/fixtures/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

using testing::MachOFixture;

// Where the fixture's thin image puts its superblob, and the words of the superblob's header and
// of its one index entry.
constexpr std::size_t superBlob = 64;
// With the superblob at 64, the length is at 68, the count at 72 and the entry's offset at 80; the
// entry's type, at 76, is left alone.
constexpr std::size_t lengthWord = superBlob + 4, countWord = superBlob + 8, offsetWord = superBlob + 16;

// Writes the most significant byte first on any host, as code signatures store their numbers: 24
// becomes 00 00 00 18. The image must already hold four bytes from the given position, since
// nothing is appended.
void setBig(std::string& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        image[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * (3 - i))) & 0xff);
}

TEST(MachOFile, RefusesASuperBlobWhoseCountOrIndexDoesNotFitItsLength) {
    const std::string entitlements =
        MachOFixture::entitlements("com.apple.security.application-groups", {"group.example"});
    const std::string image = MachOFixture::thin(MachOFixture::arm64, entitlements);
    // Reads a word back in the order setBig writes it. Each char goes through uint8_t first,
    // because a negative one would otherwise spread its sign over the higher bytes.
    const auto word = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(image[at])) << 24 |
               std::uint32_t(std::uint8_t(image[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(image[at + 2])) << 8 | std::uint32_t(std::uint8_t(image[at + 3]));
    };
    const std::uint32_t length = word(lengthWord);
    // The header takes 12 bytes and each index entry 8, so one entry ends at 20 and two would need
    // 28. A length of 16 therefore cuts the index, while 24 covers it but not the blobs. An entry
    // offset of 12 points back at the index itself, and one equal to the length points at the
    // first byte after the superblob.
    const struct {
        const char* name;
        std::size_t at;
        std::uint32_t value;
        bool isRead;
    } cases[] = {
        {"as written", countWord, 1, true},
        {"a count far beyond the file", countWord, 0x00100000, false},
        {"a count whose index runs into the blobs", countWord, 2, false},
        {"a length that ends before the entitlements", lengthWord, 24, false},
        {"a length shorter than the index", lengthWord, 16, false},
        {"a length beyond the signature", lengthWord, length + 4096, false},
        {"an entry inside the index", offsetWord, 12, false},
        {"an entry past the length", offsetWord, length, false},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        // Each case starts from the sound image, so a refusal is due to the one word changed.
        std::string doctored = image;
        setBig(doctored, c.at, c.value);
        const auto file = dir.path() / "binary";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << doctored;
        const auto read = MachOFile::entitlements(file);
        EXPECT_EQ(read.has_value(), c.isRead) << c.name;
        // The second condition keeps a failed expectation above from dereferencing an empty
        // result.
        if (c.isRead && read) {
            EXPECT_EQ(*read, entitlements) << c.name;
        }
    }
}

// A slice carries a signature when its load commands hold the command, whatever the signature
// holds; a signature whose blobs lie still counts as carried.
TEST(MachOFile, TellsWhetherAnySliceCarriesACodeSignature) {
    const std::string signedThin =
        MachOFixture::thin(MachOFixture::arm64, MachOFixture::entitlements("k", {"v"}));
    const std::string unsignedThin = MachOFixture::thin(MachOFixture::x86_64, std::nullopt);
    std::string lying = signedThin;
    // Only the count inside the superblob is spoilt; the load command that points to the signature
    // stays as it was.
    setBig(lying, countWord, 0xffffffff);
    struct Case {
        const char* name;
        std::string content;
        // Empty means that no answer can be given, which is distinct from false, a readable
        // program without a signature.
        std::optional<bool> carries;
    };
    // In the universal case the unsigned slice comes first, so stopping at the first slice would
    // give false. The cut at 40 bytes keeps the 32-byte header of a 64-bit Mach-O and 8 bytes of
    // its load commands, too little for a whole signature command; the answer must then be empty,
    // not false.
    const Case cases[] = {
        {"signed", signedThin, true},
        {"unsigned", unsignedThin, false},
        {"signature that lies", lying, true},
        {"universal, second slice signed",
         MachOFixture::universal({{MachOFixture::x86_64, unsignedThin}, {MachOFixture::arm64, signedThin}}),
         true},
        {"no Mach-O", "#!/bin/sh\n", std::nullopt},
        {"load commands cut off", signedThin.substr(0, 40), std::nullopt},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        std::ofstream(dir / "program", std::ios::binary) << c.content;
        EXPECT_EQ(MachOFile::carriesCodeSignature(dir / "program"), c.carries) << c.name;
    }
}

} // namespace
} // namespace kestrane
