#pragma once

#include "widgets/providers/KeepAwakeEntry.h"
#include "widgets/providers/WidgetServices.h"
#include "widgets/providers/WidgetTimeline.h"

namespace kestrane::widgets {

class KeepAwakeProvider {
public:
    KeepAwakeProvider() = delete;

    // Idle: one entry and never a reload (the app announces the next session). A session: an entry
    // now and, when it has an end, one at the end without it; asked again 900 s from now.
    static WidgetTimeline<KeepAwakeEntry> timeline(KeepAwakeEntry::Clock::time_point now,
                                                   const WidgetServices& sources);
};

} // namespace kestrane::widgets
