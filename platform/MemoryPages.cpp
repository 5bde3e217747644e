#include "platform/MemoryPages.h"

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
    return {(first + page - 1) & ~(page - 1), (first + size) & ~(page - 1)};
}

void populate(Pages pages) {
    if (pages.begin < pages.end)
        ::madvise(reinterpret_cast<void*>(pages.begin), pages.end - pages.begin, MADV_POPULATE_WRITE);
}

constexpr std::size_t hugePage = std::size_t{2} << 20;

std::size_t hugePagesFor(std::size_t size) {
    return (size + hugePage - 1) & ~(hugePage - 1);
}

} // namespace

void* mapLargePages(std::size_t size) {
    const std::size_t length = hugePagesFor(size);
    if (length < size || length == 0 || length > SIZE_MAX - hugePage) return nullptr;
    // A huge page must start on its own boundary: map one more than needed and give back the
    // ends that lie outside the aligned range.
    void* mapped =
        ::mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto first = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (first + hugePage - 1) & ~(hugePage - 1);
    if (aligned > first) ::munmap(mapped, aligned - first);
    if (const std::uintptr_t end = first + length + hugePage; end > aligned + length)
        ::munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void unmapLargePages(void* begin, std::size_t size) {
    if (begin != nullptr) ::munmap(begin, hugePagesFor(size));
}

void populatePages(void* begin, std::size_t size) {
    populate(wholePages(begin, size));
}

void zeroPages(void* begin, std::size_t size) {
    static const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    auto pages = wholePages(begin, size);
    while (zero >= 0 && pages.begin < pages.end) {
        const ssize_t got = ::read(zero, reinterpret_cast<void*>(pages.begin), pages.end - pages.begin);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pages.begin += static_cast<std::uintptr_t>(got);
    }
    populate(pages);
}

} // namespace kestrane
