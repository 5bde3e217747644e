#include "engine/duplicates/DuplicateReading.h"

#include "engine/duplicates/DuplicateFinder.h"
#include "engine/foundation/LocalFile.h"
#include "platform/FullRead.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace fs = std::filesystem;

namespace kestrane::duplicatescan {

ssize_t readUpTo(int fd, unsigned char* into, std::size_t wanted, const std::stop_token& stop) {
    if (stop.stop_requested()) return -1;
    return readFully(fd, into, wanted);
}

std::optional<FileStamp> stateOf(const std::optional<FileStatus>& status) {
    if (!status || !status->hasInode || !status->hasSize || !status->modified) return std::nullopt;
    return FileStamp{status->identity(), static_cast<std::int64_t>(status->size),
                     FileStamp::time(status->modified->seconds, status->modified->nanoseconds), std::nullopt};
}

std::optional<std::string> digestOf(const fs::path& file, std::int64_t limit, const std::stop_token& stop) {
    std::optional<LocalFile::Handle> handle = LocalFile::open(file);
    if (!handle) return std::nullopt;
    Digest digest;
    std::vector<unsigned char> piece(DuplicateFinder::pieceLength);
    std::int64_t remaining = limit;
    while (remaining > 0) {
        if (stop.stop_requested()) return std::nullopt;
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(remaining, static_cast<std::int64_t>(piece.size())));
        const ssize_t got = readUpTo(handle->descriptor(), piece.data(), wanted, stop);
        if (got < 0) return std::nullopt;
        digest.add(piece.data(), static_cast<std::size_t>(got));
        remaining -= got;
        if (static_cast<std::size_t>(got) < wanted) break;
    }
    const auto bytes = digest.finish();
    if (!bytes) return std::nullopt;
    return bytes->hex();
}

} // namespace kestrane::duplicatescan
