#pragma once

#include "engine/duplicates/ImageDecoder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrane {

// The visual fingerprint of a photo: four 64-bit DCT block hashes of its edge image, taken as
// displayed and turned 90°, 180° and 270° counterclockwise. Never stored: fingerprints are only
// compared with fingerprints of the same build.
struct PhotoHash {
    std::uint64_t a = 0; // as displayed
    std::uint64_t b = 0; // turned 90° counterclockwise
    std::uint64_t c = 0; // 180°
    std::uint64_t d = 0; // 270°

    // Differing bits, each word compared with the word of the same turn: 0 … 256.
    int distance(const PhotoHash& other) const;
    bool operator==(const PhotoHash&) const = default;
};

// The fingerprint's steps. Decoding and the thumbnail are libvips' (ImageDecoder); every pixel
// step after it is plain C++ with the rounding and resampling rules written down beside it, so one
// build always gives one answer.
class ImageHash {
public:
    static constexpr int thumbnailSide = 256;
    static constexpr int side = 32;

    using Kernel = std::array<std::array<std::int16_t, 3>, 3>;
    // Brightness rising downward, and rising to the right.
    static constexpr Kernel kernel1 = {{{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}}};
    static constexpr Kernel kernel2 = {{{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}}};
    // Luma weights for alpha, red, green and blue, over 256.
    static constexpr std::array<std::int16_t, 4> lumaWeights = {0, 54, 183, 18};

    // Entry i is i / 255.
    static const std::array<float, 256>& table();
    // The orthonormal 32 × 32 DCT-II basis, row u (frequency), column x (sample), and its transpose.
    static const std::array<float, side * side>& dct();
    static const std::array<float, side * side>& dctTransposed();

    // The photo's pixels, upright, at most 256 pixels on the longer side; nothing when the bytes
    // are no readable image of at most ImageDecoder::maximumPixels.
    static std::optional<DecodedImage> thumbnail(std::span<const std::uint8_t> bytes);
    // The four words at 0°, 90°, 180° and 270°; nothing when the thumbnail is under 128 pixels on
    // its longer side or under 32 on its shorter one, or its pixels do not match its size.
    static std::optional<std::array<std::uint64_t, 4>> hash(const DecodedImage& thumbnail);
    // Bit k is set when coefficient k of the top-left 8 × 8 DCT block (row by row) is at least
    // the block's mean. Takes 32 × 32 values, row by row.
    static std::uint64_t blockHash(std::span<const float, side * side> image);

    ImageHash() = delete;
};

} // namespace kestrane
