#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrane {

// The one bounded read of a file that may be hostile: only a regular file, opened without
// blocking (a FIFO or a device swapped in answers at once) and without touching its access time
// (FileReading), and at most a given number of bytes: a larger file, or one that grows past the
// limit while it is read, gives nothing.
namespace BoundedRead {

// The largest limit: a read bounded only by what the file holds.
inline constexpr std::size_t noLimit = SIZE_MAX - 1;

// The bytes of one file, or why they could not be had.
struct Result {
    std::optional<std::string> bytes;
    // The system's error number when `bytes` is absent: EFBIG past the limit, EISDIR for a folder,
    // ELOOP for a link not followed; 0 when the file was there but no regular file.
    int error = 0;
};

// Reads the file at `file`; `followFinalLink` decides whether a link at the file itself is
// followed. Nothing is allocated beyond what the file holds, also for noLimit.
Result ofFile(const std::filesystem::path& file, bool followFinalLink, std::size_t limit);

// Reads an opened file from where it stands to its end. The caller has checked the kind and the
// measured size, and closes the descriptor.
std::optional<std::string> ofDescriptor(int file, std::size_t limit);

} // namespace BoundedRead

} // namespace kestrane
