#pragma once

#include "shared/widgets/KeepAwakeSnapshot.h"
#include "shared/widgets/WidgetSummary.h"
#include "widgets/providers/WidgetServices.h"

#include <optional>

namespace kestrane::widgets {

// The two records the app writes for the widgets, read afresh on every call. A missing,
// unreadable, oversized or malformed file reads as no record; nothing is created or changed.
class WidgetFiles {
public:
    WidgetFiles() = delete;

    // The keep-awake session that runs at `now`: it has not ended, its holder still runs and it
    // did not start before the last boot (when the boot time can be read).
    static std::optional<KeepAwakeSnapshot::Session>
    keepAwakeSession(KeepAwakeSnapshot::Clock::time_point now, const WidgetServices& sources);
    // The last clean-up as widget.json holds it.
    static std::optional<WidgetSummary> summary(const WidgetServices& sources);
};

} // namespace kestrane::widgets
