/*
 * Turns travel increments into newly completed steps by comparing the running total with the
 * highest step count already reported.
 */
#include "app/notch/IslandSwipe.h"

#include <algorithm>
#include <cmath>

namespace kestrane::ui {

int IslandSwipe::feed(double forward, bool began, bool ended) {
    if (began) given = 0;
    travel = (began ? 0 : travel) + forward;
    const int whole = static_cast<int>(std::floor(std::max(travel, 0.0) / step));
    // Travel of 70, then -30, then 90 returns 1, 0 and 1: given stays at 1 through the dip.
    const int fresh = whole - given;
    given = std::max(given, whole);
    if (ended) {
        travel = 0;
        given = 0;
    }
    return std::max(fresh, 0);
}

} // namespace kestrane::ui
