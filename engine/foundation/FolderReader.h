#pragma once

#include "engine/foundation/CloneInfo.h"
#include "engine/foundation/FolderEntry.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kestrane {

struct FileStatus;

// What a folder reader reads beyond the numbers every walk needs.
struct FolderReaderDetails {
    bool names = false; // the name of every entry, not only of folders and unreadable ones
    bool times = false; // the length and the modification, access and birth times
};

// Reads directory entries: one entry by path, or a whole open folder in bulk (large directory
// reads into one reused buffer, one statx per entry). Symbolic links are described, never
// followed, and automount points are not triggered. Used by one walk (one thread) at a time.
class FolderReader {
public:
    static constexpr std::size_t defaultBufferSize = 131072;

    using Details = FolderReaderDetails;

    // sharing asks for the clone facts of every file too (CloneInfo::readAt: one extra open per
    // file, so only walks that settle shared blocks ask for it).
    FolderReader(std::size_t bufferSize, bool sharing, Details details = {});
    // Sharing facts from the given reader instead of the file system's.
    FolderReader(std::size_t bufferSize, CloneInfo::Reader clones, Details details = {});
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    bool sharing() const noexcept { return sharing_; }

    // The entry at path, or nullopt when its attributes cannot be read.
    std::optional<FolderEntry> entry(const std::filesystem::path& path) const;

    // Calls visit for every entry of the folder open on folderFd, in directory order. An entry
    // whose attributes cannot be read is visited as unreadable, with its name. Answers false when
    // the folder could not be read to its end (the entries read until then have been visited).
    bool read(int folderFd, const std::function<void(const FolderEntry&)>& visit);

private:
    FolderEntry decoded(int folderFd, const char* name, const FileStatus& status,
                        std::optional<std::uint64_t> parentDevice) const;

    std::size_t size_;
    std::unique_ptr<char[]> buffer_;
    bool sharing_;
    CloneInfo::Reader clones_;
    Details details_;
};

} // namespace kestrane
