/*
 * Supplies the fixed lists of alert thresholds in bytes and picks the default free-space threshold
 * by its distance from a target size.
 */
#include "app/core/settings/AlertThresholds.h"

#include <cmath>

namespace kestrane {
namespace {
constexpr std::int64_t gigabyte = 1'000'000'000;
}

const std::vector<std::int64_t>& AlertThresholds::freeSpace() {
    static const std::vector<std::int64_t> options{2 * gigabyte,  5 * gigabyte,  10 * gigabyte, 20 * gigabyte,
                                                   30 * gigabyte, 50 * gigabyte, 100 * gigabyte};
    return options;
}

const std::vector<std::int64_t>& AlertThresholds::trashSize() {
    static const std::vector<std::int64_t> options{gigabyte / 2,  1 * gigabyte,  2 * gigabyte,  3 * gigabyte,
                                                   5 * gigabyte,  10 * gigabyte, 15 * gigabyte, 20 * gigabyte,
                                                   30 * gigabyte, 50 * gigabyte, 100 * gigabyte};
    return options;
}

// A 4 TB disk gives a target of 400 GB, beyond the list, and so ends at the largest option, 100
// GB.
std::int64_t AlertThresholds::freeSpaceDefault(std::optional<std::int64_t> capacity) {
    const double target = capacity ? static_cast<double>(*capacity / 10) : 100.0 * gigabyte;
    std::int64_t best = freeSpace().front();
    double bestDistance = std::fabs(static_cast<double>(best) - target);
    for (const std::int64_t option : freeSpace()) {
        const double distance = std::fabs(static_cast<double>(option) - target);
        // The strict comparison settles ties, since the list ascends: a 150 GB disk gives a target
        // of 15 GB, which is 5 away from both 10 and 20, and 10 stays.
        if (distance < bestDistance) {
            best = option;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace kestrane
