#pragma once

#include "widgets/providers/FreeSpaceEntry.h"
#include "widgets/providers/KeepAwakeEntry.h"
#include "widgets/providers/MacStateEntry.h"
#include "widgets/providers/OverviewEntry.h"
#include "widgets/providers/WidgetKind.h"
#include "widgets/providers/WidgetServices.h"
#include "widgets/providers/WidgetTimeline.h"

#include <chrono>
#include <variant>

namespace kestrane::widgets {

// An entry of any of the four widgets, for the code that shows all of them alike.
using AnyWidgetEntry = std::variant<FreeSpaceEntry, KeepAwakeEntry, MacStateEntry, OverviewEntry>;

class WidgetProviders {
public:
    using Clock = std::chrono::system_clock;

    WidgetProviders() = delete;

    // The timeline of `kind` at `now`.
    static WidgetTimeline<AnyWidgetEntry> timeline(WidgetKind kind, Clock::time_point now,
                                                   const WidgetServices& sources);
    // The gallery's example of `kind`.
    static AnyWidgetEntry sample(WidgetKind kind, Clock::time_point now);
    static Clock::time_point date(const AnyWidgetEntry& entry);
};

} // namespace kestrane::widgets
