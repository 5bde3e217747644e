#include "widgets/providers/WidgetFiles.h"

namespace kestrane::widgets {

std::optional<KeepAwakeSnapshot::Session>
WidgetFiles::keepAwakeSession(KeepAwakeSnapshot::Clock::time_point now, const WidgetServices& sources) {
    const auto folder = sources.folder ? sources.folder() : std::nullopt;
    if (!folder) return std::nullopt;
    const auto snapshot = KeepAwakeSnapshot::read(*folder / KeepAwakeSnapshot::fileName);
    if (!snapshot) return std::nullopt;
    const auto booted = sources.bootTime ? sources.bootTime() : std::nullopt;
    // Without a test of its own the holder is asked live; a record never counts unchecked.
    return snapshot->running(now, booted, sources.holderRuns);
}

std::optional<WidgetSummary> WidgetFiles::summary(const WidgetServices& sources) {
    const auto folder = sources.folder ? sources.folder() : std::nullopt;
    if (!folder) return std::nullopt;
    return WidgetSummary::read(*folder / WidgetSummary::fileName);
}

} // namespace kestrane::widgets
