#pragma once

#include "platform/MemoryPages.h"

#include <cstddef>
#include <memory>
#include <new>
#include <string>

namespace kestrane {

// Allocates blocks of a megabyte or more in memory of their own in huge pages (see
// mapLargePages), smaller ones as usual: for buffers of a few megabytes made and filled at once,
// whose fresh pages would otherwise cost more than filling them.
template <class T> struct LargePageAllocator {
    using value_type = T;
    static constexpr std::size_t large = std::size_t{1} << 20;

    LargePageAllocator() = default;
    template <class U> LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count * sizeof(T) < large) return std::allocator<T>().allocate(count);
        void* block = mapLargePages(count * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) noexcept {
        if (count * sizeof(T) < large)
            std::allocator<T>().deallocate(block, count);
        else
            unmapLargePages(block, count * sizeof(T));
    }
    template <class U> bool operator==(const LargePageAllocator<U>&) const noexcept { return true; }
};

// A text of a few megabytes, made in fresh memory and written to a file.
using LargeText = std::basic_string<char, std::char_traits<char>, LargePageAllocator<char>>;

} // namespace kestrane
