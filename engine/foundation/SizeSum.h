#pragma once

#include <cstdint>
#include <iterator>
#include <limits>

namespace kestrane {

// Byte totals shown to the user: a negative size (an unknown or bogus reading) adds nothing, and
// the total stops at the largest value instead of wrapping, so one bad item can neither shrink
// nor overflow a sum.
struct SizeSum {
    static constexpr std::int64_t add(std::int64_t total, std::int64_t size) noexcept {
        constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
        if (total < 0) total = 0;
        if (size <= 0) return total;
        return total > max - size ? max : total + size;
    }

    // Sum of a range of sizes.
    template <class Range> static constexpr std::int64_t of(const Range& sizes) noexcept {
        std::int64_t total = 0;
        for (const auto& size : sizes)
            total = add(total, static_cast<std::int64_t>(size));
        return total;
    }

    // Sum of sizeOf(item) over a range of items.
    template <class Range, class SizeOf>
    static constexpr std::int64_t of(const Range& items, SizeOf&& sizeOf) {
        std::int64_t total = 0;
        for (const auto& item : items)
            total = add(total, static_cast<std::int64_t>(sizeOf(item)));
        return total;
    }
};

} // namespace kestrane
