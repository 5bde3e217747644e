#include "widgets/providers/FreeSpaceProvider.h"

#include "widgets/providers/WidgetFiles.h"

#include <algorithm>
#include <limits>

namespace kestrane::widgets {

namespace {

// Block counts times the block size as a byte count; a product beyond the largest count is held
// there rather than wrapping round.
std::int64_t bytes(std::uint64_t blocks, std::uint64_t blockSize) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (blockSize != 0 && blocks > largest / blockSize) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * blockSize);
}

} // namespace

std::optional<double> FreeSpaceEntry::usedFraction() const {
    if (!free || !total || *total < 1) return std::nullopt;
    const std::int64_t used = *total - std::min(*free, *total);
    return static_cast<double>(used) / static_cast<double>(*total);
}

bool FreeSpaceEntry::isLow() const {
    if (!free || !total || *total < 1) return false;
    // free × 10 < total, without the product: with total = 10q + r (0 ≤ r < 10) it holds exactly
    // when free < q, or free == q and something remains (r > 0).
    const std::int64_t tenth = *total / 10;
    const std::int64_t rest = *total % 10;
    return *free < tenth || (*free == tenth && rest > 0);
}

FreeSpaceEntry FreeSpaceEntry::sample(Clock::time_point now) {
    WidgetSummary summary;
    summary.lastCleanup = now - std::chrono::seconds(259200);
    summary.lastFreed = 4200000000;
    return {now, 312000000000, 1000000000000, summary};
}

FreeSpaceEntry FreeSpaceProvider::read(FreeSpaceEntry::Clock::time_point now, const WidgetServices& sources) {
    FreeSpaceEntry entry{now, {}, {}, {}};
    if (const auto space = sources.startupVolume ? sources.startupVolume() : std::nullopt) {
        entry.free = bytes(space->availableBlocks, space->blockSize);
        entry.total = bytes(space->blocks, space->blockSize);
    }
    entry.summary = WidgetFiles::summary(sources);
    return entry;
}

WidgetTimeline<FreeSpaceEntry> FreeSpaceProvider::timeline(FreeSpaceEntry::Clock::time_point now,
                                                           const WidgetServices& sources) {
    return {{read(now, sources)}, ReloadPolicy::after(now + std::chrono::seconds(900))};
}

} // namespace kestrane::widgets
