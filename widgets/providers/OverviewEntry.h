#pragma once

#include "shared/widgets/KeepAwakeSnapshot.h"
#include "widgets/providers/FreeSpaceEntry.h"
#include "widgets/providers/MacStateEntry.h"

#include <optional>

namespace kestrane::widgets {

// The large widget's three sections: storage, keep-awake and the Mac's state.
struct OverviewEntry {
    using Clock = std::chrono::system_clock;

    Clock::time_point date;
    FreeSpaceEntry space;
    std::optional<KeepAwakeSnapshot::Session> keepAwake;
    MacStateEntry state;

    // The three widgets' examples together.
    static OverviewEntry sample(Clock::time_point now);
};

} // namespace kestrane::widgets
