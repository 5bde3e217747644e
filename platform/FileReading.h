#pragma once

#include <cstdint>
#include <functional>

namespace kestrane {

// The read-only opens of scans and digests: reading a user's file leaves its access time as it
// was, so that "last opened" keeps meaning the user's own last use. Every descriptor is opened
// with O_NOATIME where the kernel allows it (the process owns the file or holds CAP_FOWNER). Where
// the kernel refuses the flag (EPERM), the file is opened without it, its access time is noted,
// and close() puts that time back (futimens, the modification time left alone). On Linux the
// kernel allows setting the time to the same processes it allows the flag to, so a file of
// another owner that this process may only read still shows the read; the fallback is there so
// that such a file is read at all, and so that a file system that refuses only the flag keeps its
// times. Descriptors opened here are closed with close() below.
namespace FileReading {

// One opening step: open(2) flags to a descriptor, or -1 with errno set.
using Step = std::function<int(int flags)>;

// Runs `step` with `flags` | O_NOATIME, and once more with `flags` alone where that is refused.
int openWith(const Step& step, int flags);
// open(2) and openat(2) through openWith.
int open(const char* path, int flags);
int openAt(int folder, const char* name, int flags);
// A path descriptor (O_PATH) of the folder at `path`, its last name not followed: it only anchors
// the lookups below it (openAt), so it reads and dates nothing and is closed with ::close. -1 with
// errno set.
int openFolderAnchor(const char* path);
// Closes a descriptor opened here, putting back the access time it had where the flag was refused.
void close(int descriptor);
// Tells the kernel the whole file will be read once from start to end (a larger read-ahead).
void adviseSequential(int descriptor);
// Asks the kernel to start reading the file's first `length` bytes into the page cache now,
// without waiting for them.
void adviseWillNeed(int descriptor, std::uint64_t length);
// Whether every byte of [offset, offset + length) of an open file is in the page cache, asked
// without reading, waiting or starting a read (cachestat(2)). False where the kernel cannot tell.
bool isCached(int descriptor, std::uint64_t offset, std::uint64_t length);

} // namespace FileReading

} // namespace kestrane
