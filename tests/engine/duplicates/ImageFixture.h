#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::testing {

using Bytes = std::vector<std::uint8_t>;

// Pictures made with libvips for the image tests: smooth colour waves with a few solid blocks, so
// that a shrunk copy still shows the same edges. Different seeds make unrelated pictures.
struct Picture {
    int width = 0;
    int height = 0;
    int seed = 0;
    // Turned 90° counterclockwise before encoding (with orientation 6, it is shown upright again).
    bool storedTurned = false;
    int orientation = 0; // EXIF orientation tag to store; 0 for none
};

Bytes jpeg(const Picture& picture, int quality = 90);
Bytes png(const Picture& picture);
// A JPEG whose left half and right half have one colour each (0xRRGGBB), optionally stored turned
// with orientation 6.
Bytes twoColourJpeg(int width, int height, std::uint32_t left, std::uint32_t right, bool storedTurned);
// The pixel of a decoded file at (x, y) as 0xRRGGBB, and its size.
std::uint32_t pixelOf(const Bytes& image, int x, int y);
std::pair<int, int> sizeOf(const Bytes& image);
void writeFile(const std::filesystem::path& file, const Bytes& bytes);
void writeFile(const std::filesystem::path& file, const std::string& text);

} // namespace kestrane::testing
