#pragma once

#include "engine/foundation/FolderEntry.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kestrane {

// Reads directory entries: one entry by path, or a whole open folder in bulk (large directory
// reads into one reused buffer, one statx per entry). Symbolic links are described, never
// followed, and automount points are not triggered. Used by one walk (one thread) at a time.
class FolderReader {
public:
    static constexpr std::size_t defaultBufferSize = 131072;

    // sharing asks for the clone-sharing facts too; this platform has none, so it only marks the
    // reader's purpose.
    FolderReader(std::size_t bufferSize, bool sharing);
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
    std::size_t size_;
    std::unique_ptr<char[]> buffer_;
    bool sharing_;
};

} // namespace kestrane
