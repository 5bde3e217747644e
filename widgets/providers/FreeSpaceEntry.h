#pragma once

#include "shared/widgets/WidgetSummary.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace kestrane::widgets {

// The startup volume's space and the last clean-up, as read at `date`.
struct FreeSpaceEntry {
    using Clock = std::chrono::system_clock;

    Clock::time_point date;
    std::optional<std::int64_t> free;  // what an ordinary user may still write
    std::optional<std::int64_t> total; // the volume's size
    std::optional<WidgetSummary> summary;

    // The used share for the bar, 0 when more is free than the volume holds; nothing unless both
    // figures are present and the total is at least 1.
    std::optional<double> usedFraction() const;
    // Less than a tenth free (exactly a tenth is not); false where usedFraction() is nothing.
    bool isLow() const;

    // The gallery's example: 312 GB of 1 TB free, 4.2 GB freed three days ago.
    static FreeSpaceEntry sample(Clock::time_point now);
};

} // namespace kestrane::widgets
