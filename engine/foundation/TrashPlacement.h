#pragma once

#include "engine/foundation/FileID.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

namespace kestrane {

// Where one item landed in the Trash, and which file it is there. The history keeps both, and a
// restore accepts the Trash copy only while its device and inode still match.
struct TrashPlacement {
    // The item's place in the Trash after the move.
    std::filesystem::path url;
    // Device and inode of the file at `url`, taken with lstat right after the move; absent when
    // lstat failed.
    std::optional<FileID> fileID;

    bool operator==(const TrashPlacement&) const = default;
};

} // namespace kestrane

template <> struct std::hash<kestrane::TrashPlacement> {
    std::size_t operator()(const kestrane::TrashPlacement& placement) const noexcept {
        std::size_t seed = std::filesystem::hash_value(placement.url);
        const auto mix = [&seed](std::size_t value) {
            seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        mix(placement.fileID.has_value());
        if (placement.fileID) {
            mix(std::hash<long long>{}(static_cast<long long>(placement.fileID->device)));
            mix(std::hash<unsigned long long>{}(static_cast<unsigned long long>(placement.fileID->inode)));
        }
        return seed;
    }
};
