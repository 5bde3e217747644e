#include "engine/duplicates/ImageDecoder.h"

#include <cstring>
#include <string_view>
#include <utility>
#include <vips/vips.h>

namespace kestrane {

namespace {

bool started() {
    static const bool ok = [] {
        if (vips_init("kestrane") != 0) return false;
        // Decoded images must not outlive the call that made them.
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        // Loaders libvips itself does not trust with hostile files (ImageMagick, MATLAB, FITS, …).
        vips_block_untrusted_set(TRUE);
        // Except librsvg over bytes in memory, for previews of SVG files: with no file behind it there
        // is no base to resolve references against, so nothing outside the bytes is read.
        vips_operation_block_set("VipsForeignLoadSvgBuffer", FALSE);
        // One photo's work stays on one worker; the caller runs one photo at a time.
        vips_concurrency_set(1);
        // Damaged files are expected here and simply skipped; their warnings would only flood stderr.
        g_log_set_handler(
            "VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
            nullptr);
        return true;
    }();
    return ok;
}

// Owns one reference to a libvips image.
class Image {
public:
    Image() = default;
    explicit Image(VipsImage* image) : image_(image) {}
    Image(Image&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image& operator=(Image&&) = delete;
    ~Image() {
        if (image_) g_object_unref(image_);
    }
    VipsImage* get() const { return image_; }
    VipsImage** out() { return &image_; }
    explicit operator bool() const { return image_ != nullptr; }

private:
    VipsImage* image_ = nullptr;
};

// A failed call leaves its message in libvips' error buffer; nothing reads it, so it must not grow.
template <class T> std::optional<T> failed() {
    vips_error_clear();
    return std::nullopt;
}

struct Header {
    PixelSize size;
    std::string_view loader;
    bool isVector() const { return loader.starts_with("VipsForeignLoadSvg"); }
};

std::optional<Header> headerOf(std::span<const std::uint8_t> bytes) {
    if (!started() || bytes.empty()) return std::nullopt;
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (!loader) return failed<Header>();
    // Only the header is read here: pixels are decoded when asked for, and they never are.
    Image image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                           nullptr));
    if (!image) return failed<Header>();
    const std::int64_t width = vips_image_get_width(image.get());
    const std::int64_t height = vips_image_get_height(image.get());
    if (width <= 0 || height <= 0 || width * height > ImageDecoder::maximumPixels) return std::nullopt;
    return Header{{static_cast<int>(width), static_cast<int>(height)}, loader};
}

// The thumbnail as 8-bit sRGB. HEIF files carry their own small preview, which libvips' thumbnail
// would take when it is large enough; the primary image is loaded instead and shrunk after.
Image thumbnailOf(std::span<const std::uint8_t> bytes, int longerSide, bool allowsVector) {
    Image none;
    const auto header = headerOf(bytes);
    if (!header || longerSide < 1 || (header->isVector() && !allowsVector)) return none;
    Image thumbnail;
    int status = 0;
    if (header->loader.starts_with("VipsForeignLoadHeif")) {
        Image primary(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access",
                                                 VIPS_ACCESS_SEQUENTIAL, "thumbnail", FALSE, "fail_on",
                                                 VIPS_FAIL_ON_TRUNCATED, nullptr));
        if (!primary) return none;
        status = vips_thumbnail_image(primary.get(), thumbnail.out(), longerSide, "height", longerSide,
                                      "size", VIPS_SIZE_DOWN, nullptr);
    } else {
        // The loader's options go through the option string: libvips' own fail_on of the
        // thumbnail does not reach the loader, and a file cut short must fail, not come out grey.
        status = vips_thumbnail_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), thumbnail.out(),
                                       longerSide, "height", longerSide, "size", VIPS_SIZE_DOWN,
                                       "option_string", "fail_on=truncated", nullptr);
    }
    if (status != 0 || !thumbnail) return none;
    Image srgb;
    if (vips_colourspace(thumbnail.get(), srgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) return none;
    Image eightBit;
    if (vips_cast_uchar(srgb.get(), eightBit.out(), nullptr) != 0) return none;
    if (vips_image_get_bands(eightBit.get()) <= 4) return eightBit;
    Image four;
    if (vips_extract_band(eightBit.get(), four.out(), 0, "n", 4, nullptr) != 0) return none;
    return four;
}

} // namespace

std::optional<PixelSize> ImageDecoder::storedSize(std::span<const std::uint8_t> bytes) {
    const auto header = headerOf(bytes);
    if (!header || header->isVector()) return std::nullopt;
    return header->size;
}

std::optional<DecodedImage> ImageDecoder::thumbnail(std::span<const std::uint8_t> bytes, int longerSide) {
    const Image image = thumbnailOf(bytes, longerSide, false);
    if (!image) return failed<DecodedImage>();
    std::size_t length = 0;
    void* memory = vips_image_write_to_memory(image.get(), &length);
    if (!memory) return failed<DecodedImage>();
    const int width = vips_image_get_width(image.get());
    const int height = vips_image_get_height(image.get());
    const int bands = vips_image_get_bands(image.get());
    const auto* pixels = static_cast<const std::uint8_t*>(memory);
    DecodedImage decoded{width, height, {}};
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bands < 1 || length != count * static_cast<std::size_t>(bands)) {
        g_free(memory);
        return std::nullopt;
    }
    // Grey spreads to the three colours; a missing alpha is opaque. libvips keeps alpha
    // unpremultiplied outside its resampling, so it is taken as it is.
    decoded.rgba.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* in = pixels + i * static_cast<std::size_t>(bands);
        std::uint8_t* out = decoded.rgba.data() + i * 4;
        const bool colour = bands >= 3;
        out[0] = in[0];
        out[1] = colour ? in[1] : in[0];
        out[2] = colour ? in[2] : in[0];
        out[3] = bands == 2 ? in[1] : bands == 4 ? in[3] : 255;
    }
    g_free(memory);
    return decoded;
}

std::optional<std::vector<std::uint8_t>> ImageDecoder::pngThumbnail(std::span<const std::uint8_t> bytes,
                                                                    int longerSide) {
    const Image image = thumbnailOf(bytes, longerSide, true);
    if (!image) return failed<std::vector<std::uint8_t>>();
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_pngsave_buffer(image.get(), &buffer, &length, "strip", TRUE, nullptr) != 0 || !buffer)
        return failed<std::vector<std::uint8_t>>();
    std::vector<std::uint8_t> png(static_cast<const std::uint8_t*>(buffer),
                                  static_cast<const std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return png;
}

} // namespace kestrane
