/*
 * Translates a file's extent facts into clone facts; `read` hands its path to `readAt`, with
 * AT_FDCWD as the folder.
 */
#include "engine/foundation/CloneInfo.h"

#include "platform/FileExtents.h"

#include <fcntl.h>

namespace kestrane {

std::optional<CloneInfo> CloneInfo::readAt(int folderFd, const char* name) {
    const auto sharing = FileExtents::of(folderFd, name);
    if (!sharing) return std::nullopt;
    // A count of 1 never satisfies isClone(), so the flag alone decides.
    return CloneInfo{sharing->privateBytes, 0, sharing->shared ? mayShareBlocks : 0, 1};
}

std::optional<CloneInfo> CloneInfo::read(const std::filesystem::path& file) {
    return readAt(AT_FDCWD, file.c_str());
}

} // namespace kestrane
