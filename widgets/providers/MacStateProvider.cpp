/*
 * Collects the system readings into one entry and wraps it in a timeline. The sources are called
 * one after another on every read and nothing is kept between calls, so each timeline carries new
 * values.
 */
#include "widgets/providers/MacStateProvider.h"

namespace kestrane::widgets {

MacStateEntry MacStateEntry::sample(Clock::time_point now) {
    return {now, MemoryPressure::normal, SwapUsage{2147483648ULL, 612000000ULL}, BatteryState{0.78, false},
            now - std::chrono::seconds(259200)};
}

MacStateEntry MacStateProvider::read(MacStateEntry::Clock::time_point now, const WidgetServices& sources) {
    MacStateEntry entry{now, {}, {}, {}, {}};
    // Calling an empty std::function throws, so each source is tested first; one that is not set
    // leaves its reading absent, just like a reading that failed.
    if (sources.memoryPressure) entry.pressure = sources.memoryPressure();
    if (sources.swap) entry.swap = sources.swap();
    if (sources.battery) entry.battery = sources.battery();
    if (sources.bootTime) entry.boot = sources.bootTime();
    return entry;
}

WidgetTimeline<MacStateEntry> MacStateProvider::timeline(MacStateEntry::Clock::time_point now,
                                                         const WidgetServices& sources) {
    return {{read(now, sources)}, ReloadPolicy::after(now + std::chrono::seconds(900))};
}

} // namespace kestrane::widgets
