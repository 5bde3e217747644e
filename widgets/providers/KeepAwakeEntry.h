#pragma once

#include "shared/widgets/KeepAwakeSnapshot.h"

#include <optional>

namespace kestrane::widgets {

// What the keep-awake widget shows from `date` on: the running session, or none.
struct KeepAwakeEntry {
    using Clock = KeepAwakeSnapshot::Clock;

    Clock::time_point date;
    std::optional<KeepAwakeSnapshot::Session> session;

    // The gallery's example: a session 45 minutes old with 75 minutes to go that keeps the
    // display on.
    static KeepAwakeEntry sample(Clock::time_point now);
};

} // namespace kestrane::widgets
