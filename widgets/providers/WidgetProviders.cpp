/*
 * Gives the code that shows widgets a single entry point for all kinds. A switch on the kind picks
 * the provider, whose typed timeline is then widened to the variant AnyWidgetEntry; samples
 * convert to it directly on return.
 */
#include "widgets/providers/WidgetProviders.h"

#include "widgets/providers/FreeSpaceProvider.h"
#include "widgets/providers/KeepAwakeProvider.h"
#include "widgets/providers/MacStateProvider.h"
#include "widgets/providers/OverviewProvider.h"

namespace kestrane::widgets {

namespace {

// Takes the timeline by value so that its entries can be moved into the variants. Their order and
// the reload policy carry over unchanged.
template <class Entry> WidgetTimeline<AnyWidgetEntry> widen(WidgetTimeline<Entry> timeline) {
    WidgetTimeline<AnyWidgetEntry> any{{}, timeline.policy};
    for (auto& entry : timeline.entries)
        any.entries.emplace_back(std::move(entry));
    return any;
}

} // namespace

WidgetTimeline<AnyWidgetEntry> WidgetProviders::timeline(WidgetKind kind, Clock::time_point now,
                                                         const WidgetServices& sources) {
    switch (kind) {
    case WidgetKind::freeSpace:
        return widen(FreeSpaceProvider::timeline(now, sources));
    case WidgetKind::keepAwake:
        return widen(KeepAwakeProvider::timeline(now, sources));
    case WidgetKind::macState:
        return widen(MacStateProvider::timeline(now, sources));
    case WidgetKind::overview:
        return widen(OverviewProvider::timeline(now, sources));
    }
    // For a value outside the enumerators: no entries and, by ReloadPolicy's default, no reload.
    return {};
}

AnyWidgetEntry WidgetProviders::sample(WidgetKind kind, Clock::time_point now) {
    switch (kind) {
    case WidgetKind::freeSpace:
        return FreeSpaceEntry::sample(now);
    case WidgetKind::keepAwake:
        return KeepAwakeEntry::sample(now);
    case WidgetKind::macState:
        return MacStateEntry::sample(now);
    case WidgetKind::overview:
        return OverviewEntry::sample(now);
    }
    return KeepAwakeEntry::sample(now);
}

WidgetProviders::Clock::time_point WidgetProviders::date(const AnyWidgetEntry& entry) {
    // The generic lambda is compiled for every alternative, so each entry type needs a `date`
    // member, and all of them must have the same type.
    return std::visit([](const auto& held) { return held.date; }, entry);
}

} // namespace kestrane::widgets
