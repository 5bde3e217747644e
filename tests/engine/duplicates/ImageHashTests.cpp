#include "engine/duplicates/ImageDecoder.h"
#include "engine/duplicates/ImageHash.h"
#include "tests/engine/duplicates/ImageFixture.h"

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

DecodedImage uniform(int width, int height, std::uint8_t value) {
    DecodedImage image{width, height,
                       std::vector<std::uint8_t>(static_cast<std::size_t>(width * height) * 4, value)};
    return image;
}

// A PNG whose header claims another size; the header's checksum is made to match.
Bytes claimingSize(Bytes png, std::uint32_t width, std::uint32_t height) {
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            png[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 12; i < 29; ++i) { // chunk type and data of IHDR
        crc ^= png[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put(29, ~crc);
    return png;
}

} // namespace

TEST(ImageHash, SizeGatesBlackImagesAndTables) {
    EXPECT_FALSE(ImageHash::hash(uniform(127, 100, 200)));
    EXPECT_TRUE(ImageHash::hash(uniform(128, 32, 200)));
    EXPECT_FALSE(ImageHash::hash(uniform(256, 31, 200)));
    EXPECT_FALSE(ImageHash::hash(DecodedImage{200, 200, {1, 2, 3}})); // pixels short of the size

    // No edges at all: every coefficient is 0, equal to the mean, so every bit is set.
    const auto black = ImageHash::hash(uniform(256, 192, 0));
    ASSERT_TRUE(black);
    for (const auto word : *black)
        EXPECT_EQ(word, ~std::uint64_t{0});
    // A bright square has edges only where the image begins (top and left), and its DC dominates.
    const auto bright = ImageHash::hash(uniform(200, 200, 255));
    ASSERT_TRUE(bright);
    for (const auto word : *bright)
        EXPECT_EQ(word & 1, 1u);
    EXPECT_NE((*bright)[0], (*bright)[2]);

    EXPECT_FLOAT_EQ(ImageHash::dct()[0], 0.17677669f);
    EXPECT_FLOAT_EQ(ImageHash::table()[255], 1.0f);
    EXPECT_EQ(ImageHash::dctTransposed()[1 * 32 + 0], ImageHash::dct()[0 * 32 + 1]);

    // A wide panorama shrinks to 256 × 26 and gets no fingerprint.
    const auto panorama = ImageHash::thumbnail(jpeg({4000, 400, 1}));
    ASSERT_TRUE(panorama);
    EXPECT_EQ(panorama->width, 256);
    EXPECT_EQ(panorama->height, 26);
    EXPECT_FALSE(ImageHash::hash(*panorama));
}

TEST(ImageDecoder, HeadersThatLieAndFilesThatBreakOff) {
    const Bytes small = png({64, 48, 2});
    EXPECT_EQ(ImageDecoder::storedSize(small), (PixelSize{64, 48}));
    // A few kilobytes that claim ten gigapixels, and a size just over the limit.
    EXPECT_FALSE(ImageDecoder::storedSize(claimingSize(small, 100000, 100000)));
    EXPECT_FALSE(ImageDecoder::thumbnail(claimingSize(small, 100000, 100000), 256));
    EXPECT_FALSE(ImageDecoder::storedSize(claimingSize(small, 20000, 10001)));
    EXPECT_FALSE(ImageDecoder::storedSize(claimingSize(small, 0, 48)));
    // Never enlarged.
    const auto tiny = ImageDecoder::thumbnail(png({100, 80, 2}), 256);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width, 100);
    EXPECT_EQ(tiny->height, 80);
    // A PNG cut short decodes to nothing rather than to a half-grey picture.
    Bytes cut = png({400, 300, 3});
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(ImageDecoder::thumbnail(cut, 256));
    EXPECT_FALSE(ImageDecoder::storedSize(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
    EXPECT_FALSE(ImageDecoder::thumbnail({}, 256));
    // A drawing is no photo, whatever its name: only previews render SVG.
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'>"
                            "<rect width='400' height='300' fill='red'/></svg>";
    const Bytes drawing(svg.begin(), svg.end());
    EXPECT_FALSE(ImageDecoder::storedSize(drawing));
    EXPECT_FALSE(ImageDecoder::thumbnail(drawing, 256));
    EXPECT_TRUE(ImageDecoder::pngThumbnail(drawing, 96));
}
