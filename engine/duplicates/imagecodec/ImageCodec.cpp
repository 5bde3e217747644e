#include "engine/duplicates/imagecodec/ImageCodec.h"

#include <cstring>
#include <optional>
#include <span>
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
int failed() {
    vips_error_clear();
    return 0;
}

struct PixelSize {
    int width = 0;
    int height = 0;
};

struct Header {
    PixelSize size;
    std::string_view loader;
    bool isVector() const { return loader.starts_with("VipsForeignLoadSvg"); }
};

std::optional<Header> headerOf(std::span<const std::uint8_t> bytes, std::int64_t maximumPixels) {
    if (!started() || bytes.empty()) return std::nullopt;
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (!loader) {
        failed();
        return std::nullopt;
    }
    // Only the header is read here: pixels are decoded when asked for, and they never are.
    Image image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                           nullptr));
    if (!image) {
        failed();
        return std::nullopt;
    }
    const std::int64_t width = vips_image_get_width(image.get());
    const std::int64_t height = vips_image_get_height(image.get());
    if (width <= 0 || height <= 0 || width * height > maximumPixels) return std::nullopt;
    return Header{{static_cast<int>(width), static_cast<int>(height)}, loader};
}

// The thumbnail as 8-bit sRGB. HEIF files carry their own small preview, which libvips' thumbnail
// would take when it is large enough; the primary image is loaded instead and shrunk after.
Image thumbnailOf(std::span<const std::uint8_t> bytes, std::int64_t maximumPixels, int longerSide,
                  bool allowsVector) {
    Image none;
    const auto header = headerOf(bytes, maximumPixels);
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

int storedSize(const std::uint8_t* data, std::size_t length, std::int64_t maximumPixels, int* width,
               int* height) {
    const auto header = headerOf({data, length}, maximumPixels);
    if (!header || header->isVector()) return 0;
    *width = header->size.width;
    *height = header->size.height;
    return 1;
}

int thumbnail(const std::uint8_t* data, std::size_t length, std::int64_t maximumPixels, int longerSide,
              int* width, int* height, KestraneImageSink* sink) {
    const Image image = thumbnailOf({data, length}, maximumPixels, longerSide, false);
    if (!image) return failed();
    std::size_t written = 0;
    void* memory = vips_image_write_to_memory(image.get(), &written);
    if (!memory) return failed();
    const int imageWidth = vips_image_get_width(image.get());
    const int imageHeight = vips_image_get_height(image.get());
    const int bands = vips_image_get_bands(image.get());
    const auto* pixels = static_cast<const std::uint8_t*>(memory);
    const std::size_t count = static_cast<std::size_t>(imageWidth) * static_cast<std::size_t>(imageHeight);
    std::uint8_t* rgba = nullptr;
    if (bands < 1 || written != count * static_cast<std::size_t>(bands) ||
        !(rgba = sink->reserve(sink->context, count * 4))) {
        g_free(memory);
        return 0;
    }
    // Grey spreads to the three colours; a missing alpha is opaque. libvips keeps alpha
    // unpremultiplied outside its resampling, so it is taken as it is.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* in = pixels + i * static_cast<std::size_t>(bands);
        std::uint8_t* out = rgba + i * 4;
        const bool colour = bands >= 3;
        out[0] = in[0];
        out[1] = colour ? in[1] : in[0];
        out[2] = colour ? in[2] : in[0];
        out[3] = bands == 2 ? in[1] : bands == 4 ? in[3] : 255;
    }
    g_free(memory);
    *width = imageWidth;
    *height = imageHeight;
    return 1;
}

int pngThumbnail(const std::uint8_t* data, std::size_t length, std::int64_t maximumPixels, int longerSide,
                 KestraneImageSink* sink) {
    const Image image = thumbnailOf({data, length}, maximumPixels, longerSide, true);
    if (!image) return failed();
    void* buffer = nullptr;
    std::size_t written = 0;
    if (vips_pngsave_buffer(image.get(), &buffer, &written, "strip", TRUE, nullptr) != 0 || !buffer)
        return failed();
    std::uint8_t* png = sink->reserve(sink->context, written);
    if (png) std::memcpy(png, buffer, written);
    g_free(buffer);
    return png ? 1 : 0;
}

} // namespace

} // namespace kestrane

extern "C" __attribute__((visibility("default"))) const KestraneImageCodec* kestrane_image_codec() {
    static const KestraneImageCodec codec{kestrane::imageCodecVersion, kestrane::storedSize,
                                          kestrane::thumbnail, kestrane::pngThumbnail};
    return &codec;
}
