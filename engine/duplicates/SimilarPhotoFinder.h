#pragma once

#include "engine/duplicates/ImageDecoder.h"
#include "engine/duplicates/ImageHash.h"
#include "engine/duplicates/SimilarPhotoGroup.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/storage/WalkedFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace kestrane {

struct PhotoScanProgress {
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool operator==(const PhotoScanProgress&) const = default;
};

// Photos below the user's folders that look alike: every image is fingerprinted (ImageHash) and
// the fingerprints are clustered greedily, a photo joining the first cluster with a member closer
// than `closeDistance`. Reads one file at a time on the caller's thread; removes nothing.
class SimilarPhotoFinder {
public:
    using Progress = std::function<void(const PhotoScanProgress&)>;

    static constexpr std::int64_t minimumSize = 1024;
    static constexpr std::int64_t maximumSize = 200'000'000;
    static constexpr int closeDistance = 16;

    // One fingerprinted photo of a scan.
    struct Analysed {
        WalkedFile file;
        int width = 0;
        int height = 0;
        PhotoHash hash;
    };

    // Groups below root (the home when none), larger groups first, equal sizes by id. Empty when
    // cancelled. Never throws.
    static std::vector<SimilarPhotoGroup> scan(const std::filesystem::path& home,
                                               const std::optional<std::filesystem::path>& root,
                                               const Progress& progress = {}, std::stop_token stop = {});

    // An image by the name's extension, SVG excepted.
    static bool isImage(const std::filesystem::path& file);
    // The stored dimensions from the header; nothing when unreadable or too large to decode.
    static std::optional<PixelSize> pixelSize(std::span<const std::uint8_t> bytes);
    // Clusters as lists of input indices; nothing when stopped.
    static std::optional<std::vector<std::vector<std::size_t>>> group(const std::vector<PhotoHash>& hashes,
                                                                      std::stop_token stop = {});
    // One group: more pixels first, then DuplicateFinder::keepOrder; nothing selected.
    static SimilarPhotoGroup makeGroup(std::vector<Analysed> cluster, const SafetyPolicy& policy);

    SimilarPhotoFinder() = delete;
};

} // namespace kestrane
