/*
 * Renames a file over another in one system call and, if asked, syncs the folder that received it;
 * the path form hands its names to the folder-relative form with AT_FDCWD.
 */
#include "platform/AtomicReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace kestrane {

int replaceAtomically(const std::filesystem::path& from, const std::filesystem::path& to, FolderFlush flush) {
    return replaceAtomicallyAt(AT_FDCWD, from.string(), AT_FDCWD, to.string(), flush);
}

int replaceAtomicallyAt(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName,
                        FolderFlush flush) {
    if (::renameat(fromFolder, fromName.c_str(), toFolder, toName.c_str()) != 0) return errno;
    if (flush == FolderFlush::afterRename) {
        // Opened anew for reading: a folder held by O_PATH cannot be flushed through its own descriptor.
        const std::string parent = std::filesystem::path(toName).parent_path().string();
        // A plain "a.txt" has an empty parent, so "." opens toFolder itself; "sub/a.txt" opens
        // "sub" inside it.
        const int folder = ::openat(toFolder, parent.empty() ? "." : parent.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    return 0;
}

} // namespace kestrane
