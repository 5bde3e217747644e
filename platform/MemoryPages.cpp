/*
 * Rounds a range inward to its whole pages, then asks the kernel to make them resident or drop
 * them, or fills them from /dev/zero.
 */
#include "platform/MemoryPages.h"

#include "platform/FullRead.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrane {

namespace {

struct Pages {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// The whole pages within the range.
Pages wholePages(void* begin, std::size_t size) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    // With 4096-byte pages, 0x3000 bytes at 0x1001 give 0x2000 to 0x4000. A range that holds no
    // whole page can give an end below its begin, as 0x100 bytes at 0x1001 do (0x2000 and 0x1000),
    // so callers compare the two before subtracting.
    return {(first + page - 1) & ~(page - 1), (first + size) & ~(page - 1)};
}

void populate(Pages pages) {
    if (pages.begin < pages.end)
        ::madvise(reinterpret_cast<void*>(pages.begin), pages.end - pages.begin, MADV_POPULATE_WRITE);
}

} // namespace

void populatePages(void* begin, std::size_t size) {
    populate(wholePages(begin, size));
}

void releasePages(void* begin, std::size_t size) {
    const auto pages = wholePages(begin, size);
    if (pages.begin < pages.end)
        ::madvise(reinterpret_cast<void*>(pages.begin), pages.end - pages.begin, MADV_DONTNEED);
}

void zeroPages(void* begin, std::size_t size) {
    static const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    auto pages = wholePages(begin, size);
    if (zero >= 0 && pages.begin < pages.end) {
        const ssize_t got = readFully(zero, reinterpret_cast<void*>(pages.begin), pages.end - pages.begin);
        // A read that fills the range moves begin up to end, leaving populate() nothing to do.
        if (got > 0) pages.begin += static_cast<std::uintptr_t>(got);
    }
    populate(pages);
}

} // namespace kestrane
