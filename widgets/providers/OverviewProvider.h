#pragma once

#include "widgets/providers/OverviewEntry.h"
#include "widgets/providers/WidgetServices.h"
#include "widgets/providers/WidgetTimeline.h"

namespace kestrane::widgets {

class OverviewProvider {
public:
    OverviewProvider() = delete;

    // An entry now and, when the session ends before the reload 900 s from now, one at its end
    // without it (the rest copied); asked again 900 s from now.
    static WidgetTimeline<OverviewEntry> timeline(OverviewEntry::Clock::time_point now,
                                                  const WidgetServices& sources);
};

} // namespace kestrane::widgets
