#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// Reads single values out of a property-list file (XML or binary) without following a link at the
// file itself and without blocking on anything that is not a regular file.
class PropertyListFile {
public:
    // Launch items and the system's job lists are a few kilobytes; a file past this is no job.
    static constexpr std::size_t boundedSize = 1'000'000;

    // The bytes of one file, or why they could not be had.
    struct Contents {
        std::optional<std::string> bytes;
        // German sentence when `bytes` is absent.
        std::string failure;
    };

    // Opens without blocking (a FIFO or a device answers at once), requires a regular file and
    // reads at most `limit` bytes: a larger file, or one that grows past the limit while it is
    // read, is refused. `followFinalLink` decides whether a link at the file itself is followed.
    static Contents read(const std::filesystem::path& file, bool followFinalLink,
                         std::size_t limit = boundedSize);

    // The top-level dictionary's string entry `key`; nothing when the file cannot be read, does not
    // parse, is not a dictionary, or the entry is missing or not a string.
    static std::optional<std::string> string(const std::string& file, const char* key);
    // The same for property-list bytes already in memory.
    static std::optional<std::string> stringIn(std::string_view bytes, const char* key);
};

} // namespace kestrane
