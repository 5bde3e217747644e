#pragma once

#include "app/notch/IslandPresentation.h"

#include <QUuid>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kestrane::ui {

// What the island reads of the app on one decision pass: keep-awake, the Vezod Edav run and the
// system-junk clean-up. Compared with the previous pass's reading it gives the island's events.
struct IslandSnapshot {
    bool keepsAwake = false;
    std::optional<double> keepAwakeRemaining;
    bool scans = false;
    std::int64_t completedAreas = 0;
    std::int64_t scanEnd = 0;
    bool scanCompleted = false;
    std::optional<std::int64_t> junkFound;
    bool cleans = false;
    std::optional<QUuid> cleanup;
    std::int64_t freed = 0;

    bool operator==(const IslandSnapshot&) const = default;

    // A peek or an alert to hand to the island.
    using Event = std::variant<IslandPeek::Kind, IslandAlert::Kind>;

    // The events of the change from `previous` to `current`, in the order keep-awake peek, scan
    // peek, scan alert, cleaning peek, cleaned alert.
    static std::vector<Event> events(const IslandSnapshot& previous, const IslandSnapshot& current);
};

} // namespace kestrane::ui
