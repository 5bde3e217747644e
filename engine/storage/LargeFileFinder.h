#pragma once

#include "engine/foundation/CloneInfo.h"
#include "engine/foundation/ScanItem.h"
#include "engine/storage/FileKind.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrane {

// One of the user's large files.
struct LargeFile {
    ScanItem item;                            // size: allocated bytes; modified: the modification date
    std::optional<ScanItem::Date> lastOpened; // the later of access and modification
    FileKind kind = FileKind::other;
    bool isClone = false; // it shares, or may share, blocks with another file

    bool operator==(const LargeFile&) const = default;
};

// The user's files at or above a size, largest first, from the user-file walker.
class LargeFileFinder {
public:
    // Every file the walker reports below the home whose allocated size is at least minimumSize;
    // equal sizes keep the walker's order. Stops early (with what was found) when asked to.
    static std::vector<LargeFile> scan(const std::filesystem::path& home, std::int64_t minimumSize,
                                       std::stop_token stop = {});
    static std::vector<LargeFile> scan(const std::filesystem::path& home, std::int64_t minimumSize,
                                       std::stop_token stop, const CloneInfo::Reader& clones);

    LargeFileFinder() = delete;
};

} // namespace kestrane
