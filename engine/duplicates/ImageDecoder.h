#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrane {

// Pixels of a decoded image: 8-bit sRGB with unpremultiplied alpha, four bytes per pixel (R, G, B,
// A), rows from top to bottom without padding.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    bool operator==(const DecodedImage&) const = default;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Image files decoded by libvips from bytes in memory, never from a path, so a file cannot make
// the decoder open another one. libvips lives in the image codec, a library of the suite's own that
// is loaded at the first call (it and what it pulls in would otherwise load with every program);
// where it cannot be loaded every call gives nothing and `unavailable()` says why. libvips is started once
// per process with its operation cache off (decoded pixels must not linger after a call) and the loaders it
// marks untrusted blocked. Every call reads the header first and refuses an image above `maximumPixels` or of
// unreadable size before a pixel is decoded: a few kilobytes must not be able to claim gigabytes.
class ImageDecoder {
public:
    static constexpr std::int64_t maximumPixels = 200'000'000;

    // Width and height from the header, as stored (before an orientation tag is applied); nothing
    // when unreadable, not positive, above the limit, or for a drawing (SVG), which is no photo.
    static std::optional<PixelSize> storedSize(std::span<const std::uint8_t> bytes);

    // The primary image, turned upright, shrunk while loading where the format allows it, so that
    // its longer side is at most `longerSide`; never enlarged. Never a preview stored in the file.
    // Photos only: drawings (SVG) give nothing, whatever the file is called.
    static std::optional<DecodedImage> thumbnail(std::span<const std::uint8_t> bytes, int longerSide);
    // The same thumbnail encoded as one PNG image; SVG drawings included, rendered by librsvg from
    // the bytes alone.
    static std::optional<std::vector<std::uint8_t>> pngThumbnail(std::span<const std::uint8_t> bytes,
                                                                 int longerSide);

    // Why images cannot be decoded, in German for the user: the codec library is missing or
    // unusable. Nothing when it is loaded (loading it if that has not happened yet).
    static std::optional<std::string> unavailable();

    ImageDecoder() = delete;
};

} // namespace kestrane
