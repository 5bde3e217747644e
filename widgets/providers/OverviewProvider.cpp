/*
 * Joins the other widgets' readings into one entry for the large widget. Storage and state come
 * from their own providers' read functions, the session from WidgetFiles, all for the same `now`.
 * Only the keep-awake part can change without a new reading, so it alone can add a second entry.
 */
#include "widgets/providers/OverviewProvider.h"

#include "widgets/providers/FreeSpaceProvider.h"
#include "widgets/providers/KeepAwakeEntry.h"
#include "widgets/providers/MacStateProvider.h"
#include "widgets/providers/WidgetFiles.h"

namespace kestrane::widgets {

OverviewEntry OverviewEntry::sample(Clock::time_point now) {
    return {now, FreeSpaceEntry::sample(now), KeepAwakeEntry::sample(now).session,
            MacStateEntry::sample(now)};
}

WidgetTimeline<OverviewEntry> OverviewProvider::timeline(OverviewEntry::Clock::time_point now,
                                                         const WidgetServices& sources) {
    const auto session = WidgetFiles::keepAwakeSession(now, sources);
    const auto reload = now + std::chrono::seconds(900);
    OverviewEntry first{now, FreeSpaceProvider::read(now, sources), session,
                        MacStateProvider::read(now, sources)};
    WidgetTimeline<OverviewEntry> timeline{{first}, ReloadPolicy::after(reload)};
    // An end at or after the reload is the next timeline's to show.
    if (session && session->end && *session->end < reload) {
        // A session ending at now + 600 s gets this copy dated then; one ending at exactly now +
        // 900 s gets none, as the comparison is strict.
        OverviewEntry ended = first;
        ended.date = *session->end;
        ended.keepAwake.reset();
        timeline.entries.push_back(ended);
    }
    return timeline;
}

} // namespace kestrane::widgets
