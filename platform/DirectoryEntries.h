#pragma once

#include <cstddef>
#include <dirent.h>
#include <sys/types.h>

namespace kestrane {

// Reads the raw entries of an open folder in large chunks (one getdents64 call fills the whole
// buffer), without the per-entry overhead of readdir. "." and ".." are left out.
struct DirectoryEntries {
    // Calls visit(const char* name, unsigned char type) for each entry, type being the d_type
    // (DT_UNKNOWN when the file system does not report it). Answers false when reading failed;
    // the entries read before the failure have been visited. The buffer must be aligned for
    // dirent64 (operator new gives that) and should be a few tens of kilobytes at least.
    template <class Visit> static bool read(int folderFd, char* buffer, std::size_t size, Visit&& visit) {
        while (true) {
            const ssize_t got = ::getdents64(folderFd, buffer, size);
            if (got == 0) return true;
            if (got < 0) return false;
            for (ssize_t offset = 0; offset < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                visit(name, static_cast<unsigned char>(entry->d_type));
            }
        }
    }
};

} // namespace kestrane
