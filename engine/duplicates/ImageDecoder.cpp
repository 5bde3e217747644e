/*
 * Passes image bytes to a codec library loaded at run time and turns its answers into optionals.
 * The decoding calls and unavailable() go through loadedCodec(): after a failed load its function
 * table is null, so decoding gives nothing and unavailable() returns the stored reason. Output of
 * unknown length travels through a sink, which resizes a vector owned by the calling method and
 * hands its memory to the codec.
 */
#include "engine/duplicates/ImageDecoder.h"

#include "engine/duplicates/imagecodec/ImageCodec.h"
#include "platform/LoadableLibrary.h"

namespace kestrane {

namespace {

struct LoadedCodec {
    const KestraneImageCodec* entry = nullptr;
    std::string failure;
};

// Loaded once, at the first image; every later call finds it (or its failure) here.
const LoadedCodec& loadedCodec() {
    // Initialising a function-local static is thread-safe, so callers racing for the first image
    // wait for one load. A failure is kept just the same: a codec installed later is not noticed
    // until the process starts again.
    static const LoadedCodec loaded = [] {
        LoadedCodec result;
        const LoadableLibrary library = LoadableLibrary::load(KESTRANE_IMAGE_CODEC_FILE);
        const auto refused = [&](const std::string& reason) {
            result.failure =
                "Bilder können nicht gelesen werden: Die Bildbibliothek „" KESTRANE_IMAGE_CODEC_FILE
                "“ fehlt oder lässt sich nicht laden (" +
                reason + ").";
            return result;
        };
        if (!library.loaded()) return refused(library.error());
        const auto entry = reinterpret_cast<const KestraneImageCodec* (*)()>(library.symbol(imageCodecEntry));
        const KestraneImageCodec* table = entry ? entry() : nullptr;
        // The version is compared before the function pointers are read, as a table of another
        // version may be laid out differently. A missing symbol also ends here, because the table
        // is then null.
        if (!table || table->version != imageCodecVersion || !table->storedSize || !table->thumbnail ||
            !table->pngThumbnail)
            return refused("falsche Version");
        result.entry = table;
        return result;
    }();
    return loaded;
}

// A sink that grows one vector, the caller's.
KestraneImageSink sinkGrowing(std::vector<std::uint8_t>& bytes) {
    // A lambda without captures converts to a plain function pointer, so the vector travels as the
    // context and must outlive the sink's use.
    return {&bytes, [](void* context, std::size_t length) -> std::uint8_t* {
                auto& target = *static_cast<std::vector<std::uint8_t>*>(context);
                try {
                    target.resize(length);
                } catch (...) {
                    return nullptr;
                }
                return target.data();
            }};
}

} // namespace

std::optional<std::string> ImageDecoder::unavailable() {
    if (loadedCodec().entry) return std::nullopt;
    return loadedCodec().failure;
}

std::optional<PixelSize> ImageDecoder::storedSize(std::span<const std::uint8_t> bytes) {
    const KestraneImageCodec* entry = loadedCodec().entry;
    PixelSize size;
    if (!entry || !entry->storedSize(bytes.data(), bytes.size(), maximumPixels, &size.width, &size.height))
        return std::nullopt;
    return size;
}

std::optional<DecodedImage> ImageDecoder::thumbnail(std::span<const std::uint8_t> bytes, int longerSide) {
    const KestraneImageCodec* entry = loadedCodec().entry;
    DecodedImage decoded;
    KestraneImageSink sink = sinkGrowing(decoded.rgba);
    if (!entry || !entry->thumbnail(bytes.data(), bytes.size(), maximumPixels, longerSide, &decoded.width,
                                    &decoded.height, &sink))
        return std::nullopt;
    return decoded;
}

std::optional<std::vector<std::uint8_t>> ImageDecoder::pngThumbnail(std::span<const std::uint8_t> bytes,
                                                                    int longerSide) {
    const KestraneImageCodec* entry = loadedCodec().entry;
    std::vector<std::uint8_t> png;
    KestraneImageSink sink = sinkGrowing(png);
    if (!entry || !entry->pngThumbnail(bytes.data(), bytes.size(), maximumPixels, longerSide, &sink))
        return std::nullopt;
    return png;
}

} // namespace kestrane
