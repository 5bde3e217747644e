#pragma once

#include <chrono>

namespace kestrane {

// A clock that keeps counting while the machine sleeps, so a watcher's intervals include
// suspended time.
class ContinuousClock {
public:
    virtual ~ContinuousClock() = default;
    virtual std::chrono::nanoseconds now() const = 0;
};

// CLOCK_BOOTTIME: monotonic and counting suspend.
class BootTimeClock final : public ContinuousClock {
public:
    std::chrono::nanoseconds now() const override;
    static const BootTimeClock& shared();
};

} // namespace kestrane
