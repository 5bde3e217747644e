/*
 * Turns the keep-awake session into a timeline. WidgetFiles yields a session only while it runs at
 * `now`, and the session's end, if it has one, decides whether a second, idle entry follows the
 * first.
 */
#include "widgets/providers/KeepAwakeProvider.h"

#include "widgets/providers/WidgetFiles.h"

namespace kestrane::widgets {

namespace {
constexpr std::chrono::seconds reloadInterval{900};
} // namespace

KeepAwakeEntry KeepAwakeEntry::sample(Clock::time_point now) {
    KeepAwakeSnapshot::Session session;
    session.started = now - std::chrono::seconds(2700);
    session.end = now + std::chrono::seconds(4500);
    session.keepsDisplayAwake = true;
    session.isHolding = true;
    return {now, session};
}

WidgetTimeline<KeepAwakeEntry> KeepAwakeProvider::timeline(KeepAwakeEntry::Clock::time_point now,
                                                           const WidgetServices& sources) {
    const auto session = WidgetFiles::keepAwakeSession(now, sources);
    if (!session) return {{{now, std::nullopt}}, ReloadPolicy::never()};
    WidgetTimeline<KeepAwakeEntry> timeline{{{now, session}}, ReloadPolicy::after(now + reloadInterval)};
    // Added even when the end lies past the reload: with 4500 s to go, the idle entry stands at
    // now + 4500 s although the host asks again at 900 s.
    if (session->end) timeline.entries.push_back({*session->end, std::nullopt});
    return timeline;
}

} // namespace kestrane::widgets
