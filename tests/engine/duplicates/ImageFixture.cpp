/*
 * Draws test pictures in memory with libvips, encodes them as JPEG or PNG, and reads pixels and
 * sizes back from encoded bytes. Both drawing routes end in one shared step that turns the
 * picture, sets its orientation tag and encodes it. libvips evaluates lazily, so most pixels are
 * computed only when saving, while the intermediate images are still held. A failed libvips call
 * becomes an exception.
 */
#include "tests/engine/duplicates/ImageFixture.h"

#include <fstream>
#include <stdexcept>
#include <vips/vips.h>

namespace kestrane::testing {

namespace {

// Holds one reference and drops it on every exit, including a throw. Hand on the raw pointer
// instead of copying the struct, since a copy would release the same reference twice.
struct Owned {
    VipsImage* image = nullptr;
    ~Owned() {
        if (image) g_object_unref(image);
    }
};

void check(int status) {
    if (status != 0) throw std::runtime_error(vips_error_buffer());
}

Bytes saved(VipsImage* image, bool asJpeg, int quality) {
    void* buffer = nullptr;
    std::size_t length = 0;
    if (asJpeg)
        check(vips_jpegsave_buffer(image, &buffer, &length, "Q", quality, nullptr));
    else
        check(vips_pngsave_buffer(image, &buffer, &length, nullptr));
    // The encoder allocates the buffer with GLib, so the bytes are copied out before g_free.
    Bytes bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return bytes;
}

// Orientation and turning applied to a finished picture, then encoded.
Bytes finished(VipsImage* picture, bool storedTurned, int orientation, bool asJpeg, int quality) {
    Owned turned, copy;
    // D270 turns clockwise, which equals 90° counterclockwise: a 400 × 300 picture is stored as
    // 300 × 400, its right edge on top.
    check(storedTurned ? vips_rot(picture, &turned.image, VIPS_ANGLE_D270, nullptr)
                       : vips_copy(picture, &turned.image, nullptr));
    // Metadata is changed on a separate copy, because libvips images may be shared.
    check(vips_copy(turned.image, &copy.image, nullptr));
    if (orientation)
        vips_image_set_int(copy.image, VIPS_META_ORIENTATION, orientation);
    else
        vips_image_remove(copy.image, VIPS_META_ORIENTATION);
    return saved(copy.image, asJpeg, quality);
}

Bytes encode(const Picture& p, bool asJpeg, int quality) {
    if (VIPS_INIT("test")) throw std::runtime_error("vips");
    // Waves in three bands at frequencies the seed picks, scaled to 28 … 228.
    Owned r, g, b, joined, scaledImage, eight, memory;
    check(vips_sines(&r.image, p.width, p.height, "hfreq", 1.0 + p.seed, "vfreq", 0.5, nullptr));
    check(vips_sines(&g.image, p.width, p.height, "hfreq", 0.5, "vfreq", 1.0 + p.seed * 0.7, nullptr));
    check(vips_sines(&b.image, p.width, p.height, "hfreq", 1.5 + p.seed * 0.3, "vfreq", 1.5, nullptr));
    VipsImage* bands[] = {r.image, g.image, b.image};
    check(vips_bandjoin(bands, &joined.image, 3, nullptr));
    // Sines run from -1 to 1, so 100 * v + 128 stays within a byte and the cast clips nothing.
    check(vips_linear1(joined.image, &scaledImage.image, 100, 128, nullptr));
    check(vips_cast_uchar(scaledImage.image, &eight.image, nullptr));
    // Drawing modifies pixels in place, so it needs a real memory image instead of a lazy
    // pipeline.
    memory.image = vips_image_copy_memory(eight.image);
    if (!memory.image) throw std::runtime_error("copy");
    // A few solid blocks, placed by the seed, in proportion to the picture.
    for (int k = 0; k < 5; ++k) {
        // Offsets are percentages below 80 and 75, so blocks of a sixth by a fifth stay inside the
        // picture. For k = 1, seed = 2 and 400 × 300: 143 % 80 = 63 gives x = 252, and 119 % 75 =
        // 44 gives y = 132. Seeds should not be negative, or the remainders could be too.
        const int x = p.width * ((k * 37 + p.seed * 53) % 80) / 100;
        const int y = p.height * ((k * 61 + p.seed * 29) % 75) / 100;
        double ink[3] = {static_cast<double>((k * 90 + p.seed * 40) % 256),
                         static_cast<double>((k * 30) % 256),
                         static_cast<double>(255 - (k * 50 + p.seed * 70) % 256)};
        check(vips_draw_rect(memory.image, ink, 3, x, y, p.width / 6, p.height / 5, "fill", TRUE, nullptr));
    }
    return finished(memory.image, p.storedTurned, p.orientation, asJpeg, quality);
}

} // namespace

Bytes jpeg(const Picture& picture, int quality) {
    return encode(picture, true, quality);
}

Bytes png(const Picture& picture) {
    return encode(picture, false, 0);
}

Bytes twoColourJpeg(int width, int height, std::uint32_t left, std::uint32_t right, bool storedTurned) {
    if (VIPS_INIT("test")) throw std::runtime_error("vips");
    Owned black, memory;
    check(vips_black(&black.image, width, height, "bands", 3, nullptr));
    Owned eight;
    check(vips_cast_uchar(black.image, &eight.image, nullptr));
    memory.image = vips_image_copy_memory(eight.image);
    const auto ink = [](std::uint32_t rgb) {
        return std::vector<double>{double(rgb >> 16 & 0xff), double(rgb >> 8 & 0xff), double(rgb & 0xff)};
    };
    auto l = ink(left), r = ink(right);
    check(vips_draw_rect(memory.image, l.data(), 3, 0, 0, width / 2, height, "fill", TRUE, nullptr));
    // The right half takes the odd column: a width of 101 splits into 50 and 51.
    check(vips_draw_rect(memory.image, r.data(), 3, width / 2, 0, width - width / 2, height, "fill", TRUE,
                         nullptr));
    return finished(memory.image, storedTurned, storedTurned ? 6 : 0, true, 95);
}

// Coordinates refer to the picture as stored, since loading does not apply the orientation tag.
// With fewer than three bands the first is repeated, so grey 0x80 reads as 0x808080; a fourth band
// is ignored. Bands must be 8-bit, or a value would spill into its neighbour.
std::uint32_t pixelOf(const Bytes& image, int x, int y) {
    Owned loaded;
    loaded.image = vips_image_new_from_buffer(image.data(), image.size(), "", nullptr);
    if (!loaded.image) throw std::runtime_error(vips_error_buffer());
    double* values = nullptr;
    int count = 0;
    check(vips_getpoint(loaded.image, &values, &count, x, y, nullptr));
    std::uint32_t rgb = 0;
    for (int i = 0; i < 3; ++i)
        rgb = rgb << 8 | static_cast<std::uint32_t>(values[count >= 3 ? i : 0]);
    g_free(values);
    return rgb;
}

std::pair<int, int> sizeOf(const Bytes& image) {
    Owned loaded;
    loaded.image = vips_image_new_from_buffer(image.data(), image.size(), "", nullptr);
    if (!loaded.image) throw std::runtime_error(vips_error_buffer());
    return {vips_image_get_width(loaded.image), vips_image_get_height(loaded.image)};
}

void writeFile(const std::filesystem::path& file, const Bytes& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Going through the binary overload keeps line endings exactly as given.
void writeFile(const std::filesystem::path& file, const std::string& text) {
    writeFile(file, Bytes(text.begin(), text.end()));
}

} // namespace kestrane::testing
