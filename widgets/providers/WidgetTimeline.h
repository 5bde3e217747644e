#pragma once

#include <chrono>
#include <vector>

namespace kestrane::widgets {

// When the host asks a provider again: never (only when the app announces a change) or at a date.
struct ReloadPolicy {
    using Clock = std::chrono::system_clock;
    enum class Kind { never, after };

    Kind kind = Kind::never;
    Clock::time_point date{}; // for `after`

    static ReloadPolicy never() { return {}; }
    static ReloadPolicy after(Clock::time_point date) { return {Kind::after, date}; }
    bool operator==(const ReloadPolicy&) const = default;
};

// Entries in date order, each shown from its date until the next one's, and the reload policy.
template <class Entry> struct WidgetTimeline {
    std::vector<Entry> entries;
    ReloadPolicy policy;
};

} // namespace kestrane::widgets
