#pragma once

#include "widgets/providers/MacStateEntry.h"
#include "widgets/providers/WidgetServices.h"
#include "widgets/providers/WidgetTimeline.h"

namespace kestrane::widgets {

class MacStateProvider {
public:
    MacStateProvider() = delete;

    // Pressure, swap, battery and boot time, read in this order at `now`.
    static MacStateEntry read(MacStateEntry::Clock::time_point now, const WidgetServices& sources);
    // One fresh entry, asked again 900 s from now.
    static WidgetTimeline<MacStateEntry> timeline(MacStateEntry::Clock::time_point now,
                                                  const WidgetServices& sources);
};

} // namespace kestrane::widgets
