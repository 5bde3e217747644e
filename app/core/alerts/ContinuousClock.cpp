/*
 * Reads the kernel's boot-time clock, whose values suit measuring intervals but are not calendar
 * dates.
 */
#include "app/core/alerts/ContinuousClock.h"

#include <ctime>

namespace kestrane {

std::chrono::nanoseconds BootTimeClock::now() const {
    timespec time{};
    clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

const BootTimeClock& BootTimeClock::shared() {
    static const BootTimeClock clock;
    return clock;
}

} // namespace kestrane
