#pragma once

#include "widgets/providers/FreeSpaceEntry.h"
#include "widgets/providers/WidgetServices.h"
#include "widgets/providers/WidgetTimeline.h"

namespace kestrane::widgets {

class FreeSpaceProvider {
public:
    FreeSpaceProvider() = delete;

    // The volume's free and total bytes and widget.json, read at `now`.
    static FreeSpaceEntry read(FreeSpaceEntry::Clock::time_point now, const WidgetServices& sources);
    // One fresh entry, asked again 900 s from now.
    static WidgetTimeline<FreeSpaceEntry> timeline(FreeSpaceEntry::Clock::time_point now,
                                                   const WidgetServices& sources);
};

} // namespace kestrane::widgets
