#include "platform/MemoryPages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

using kestrane::populatePages;
using kestrane::releasePages;
using kestrane::zeroPages;

// Ranges that start and end inside pages: only the pages wholly within a range are zeroed or
// released (read back as zeros), the bytes around them (a neighbour's, in a real buffer) stay as
// they were, and making pages resident never changes what they hold.
TEST(MemoryPages, OnlyWholePagesWithinTheRangeAreTouched) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = 8 * page;
    auto* memory =
        static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(memory, MAP_FAILED);
    const std::string_view all(memory, size);
    const auto filled = [&] { std::fill(memory, memory + size, 'x'); };

    struct Case {
        std::size_t begin, size, zeroFrom, zeroTo;
    };
    for (const auto& c : {Case{page / 2, 3 * page, page, 3 * page}, // partial pages at both ends
                          Case{page, 2 * page, page, 3 * page},     // whole pages
                          Case{page + 1, page, 0, 0},               // no whole page within
                          Case{page / 2, 5 * page + page / 2, page, 6 * page}}) { // ends on a page
        filled();
        zeroPages(memory + c.begin, c.size);
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(all[i], i >= c.zeroFrom && i < c.zeroTo ? '\0' : 'x')
                << c.begin << "+" << c.size << " at " << i;
        filled();
        releasePages(memory + c.begin, c.size);
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(all[i], i >= c.zeroFrom && i < c.zeroTo ? '\0' : 'x')
                << "released " << c.begin << "+" << c.size << " at " << i;
        filled();
        populatePages(memory + c.begin, c.size);
        EXPECT_EQ(all.find_first_not_of('x'), std::string_view::npos);
    }
    ::munmap(memory, size);
}
