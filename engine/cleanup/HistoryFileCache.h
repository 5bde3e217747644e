#pragma once

#include "engine/cleanup/HistoryEntry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrane {

// The entries this process last wrote to each history file, with the size and a hash of those
// bytes. Decoding a large history costs far more than reading it, so a store that finds the file
// under its lock still holding the same bytes takes the entries from here; any other content
// (another process wrote, the file was replaced or edited) is decoded as usual.
class HistoryFileCache {
public:
    struct Key {
        std::uint64_t size = 0;
        std::uint64_t hash = 0;
        bool operator==(const Key&) const = default;
    };

    static Key keyOf(std::string_view bytes);
    // The entries kept for `file` when it still holds the same bytes; `take` moves them out and
    // forgets them, otherwise they are copied. Never throws on a file that cannot be read.
    static std::optional<std::vector<HistoryEntry>> entries(const std::filesystem::path& file, bool take);
    // `entries` must be exactly what decoding the bytes of `key` gives.
    static void keep(const std::filesystem::path& file, Key key, std::vector<HistoryEntry> entries);
    static void forget(const std::filesystem::path& file);
};

} // namespace kestrane
