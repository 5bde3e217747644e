#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrane {

// The platform's bounded read (BoundedRead::ofFile) with a German sentence for each failure: a file
// that may be hostile, opened without blocking (a FIFO or a device answers at once), only a regular
// file, and at most a given number of bytes.
namespace BoundedFile {

// The bytes of one file, or why they could not be had.
struct Contents {
    std::optional<std::string> bytes;
    // German sentence when `bytes` is absent.
    std::string failure;
    // The system's error number when `bytes` is absent and a call failed (EFBIG past the limit);
    // 0 when the file was there but no regular file.
    int error = 0;
};

// Requires a regular file and reads at most `limit` bytes: a larger file, or one that grows past
// the limit while it is read, is refused. `followFinalLink` decides whether a link at the file
// itself is followed.
Contents read(const std::filesystem::path& file, bool followFinalLink, std::size_t limit);

} // namespace BoundedFile

} // namespace kestrane
