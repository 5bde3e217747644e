#pragma once

// The boundary between the engine and the image codec, a library of its own that the engine loads
// the first time an image is decoded: libvips and the dozens of libraries behind it then load only
// in a process that decodes images, never at the start of one that does not. Plain C types only, so
// neither side depends on how the other was built; every buffer handed back is the caller's,
// reserved through a sink, so no memory crosses the boundary to be freed on the other side.

#include <cstddef>
#include <cstdint>

extern "C" {

// Where the codec writes a result: `reserve` gives a buffer of `length` bytes owned by the caller,
// or null when it cannot, which fails the call.
struct KestraneImageSink {
    void* context;
    std::uint8_t* (*reserve)(void* context, std::size_t length);
};

// Every call returns 1 on success and 0 otherwise; it never throws.
struct KestraneImageCodec {
    // Raised when a function's meaning changes; the engine loads only the version it was built for.
    int version;
    // Width and height as stored, for a photo (not a drawing) of at most `maximumPixels` pixels.
    int (*storedSize)(const std::uint8_t* bytes, std::size_t length, std::int64_t maximumPixels, int* width,
                      int* height);
    // The upright thumbnail of a photo (never of a drawing), its longer side at most `longerSide`,
    // as 8-bit RGBA rows.
    int (*thumbnail)(const std::uint8_t* bytes, std::size_t length, std::int64_t maximumPixels,
                     int longerSide, int* width, int* height, KestraneImageSink* pixels);
    // The same thumbnail, drawings included, as one PNG image.
    int (*pngThumbnail)(const std::uint8_t* bytes, std::size_t length, std::int64_t maximumPixels,
                        int longerSide, KestraneImageSink* png);
};

// The codec's one entry, by this name.
const KestraneImageCodec* kestrane_image_codec();
}

namespace kestrane {
inline constexpr int imageCodecVersion = 1;
inline constexpr const char* imageCodecEntry = "kestrane_image_codec";
} // namespace kestrane
