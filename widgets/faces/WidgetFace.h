#pragma once

#include "widgets/providers/WidgetProviders.h"

#include <QStringList>
#include <QVariantMap>
#include <chrono>

namespace kestrane::widgets {

// What a widget shows for one entry at one moment: its texts, symbols, marks and bar, as a map
// the views draw from. "texts" lists every shown text in reading order; "tick" says how often the
// face changes while the entry stays ("second" for a countdown, "minute" for relative dates,
// "none").
class WidgetFace {
public:
    using Clock = std::chrono::system_clock;

    WidgetFace() = delete;

    static QVariantMap of(WidgetKind kind, WidgetFamily family, const AnyWidgetEntry& entry,
                          Clock::time_point now);

    // The parts the widgets share, each with its texts in reading order under "texts".
    static QVariantMap keepAwakeState(const std::optional<KeepAwakeSnapshot::Session>& session, bool large,
                                      Clock::time_point now);
    // The restart advice follows the entry's date; the uptime text is that of `now`.
    static QVariantList macStateRows(const MacStateEntry& entry, bool compact, Clock::time_point now);
    static QVariantMap freeSpacePart(const FreeSpaceEntry& entry);
    static QVariantMap lastCleanupPart(const FreeSpaceEntry& entry, Clock::time_point now);
};

} // namespace kestrane::widgets
