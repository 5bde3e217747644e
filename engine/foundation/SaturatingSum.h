#pragma once

#include <cstdint>
#include <limits>

namespace kestrane {

// a + b, held at the bounds of the type instead of overflowing: a sum of sizes that cannot be
// represented reads as the largest size, never as a wrapped negative one.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return sum;
}

} // namespace kestrane
