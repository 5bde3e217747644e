#include "app/notch/IslandSnapshot.h"

namespace kestrane::ui {

std::vector<IslandSnapshot::Event> IslandSnapshot::events(const IslandSnapshot& previous,
                                                          const IslandSnapshot& current) {
    std::vector<Event> found;
    // Five minutes left: the session is about to end.
    const bool nearsEnd = previous.keepAwakeRemaining && current.keepAwakeRemaining &&
                          *previous.keepAwakeRemaining > 300 && *current.keepAwakeRemaining > 0 &&
                          *current.keepAwakeRemaining <= 300;
    if (current.keepsAwake && (!previous.keepsAwake || nearsEnd))
        found.emplace_back(IslandPeek::Kind::keepAwake);
    if (current.scans && (!previous.scans || previous.completedAreas < current.completedAreas))
        found.emplace_back(IslandPeek::Kind::scan);
    if (current.scanEnd != previous.scanEnd && current.scanCompleted)
        found.emplace_back(IslandAlert::Kind{IslandAlert::ScanDone{current.junkFound}});
    if (current.cleans && !previous.cleans) found.emplace_back(IslandPeek::Kind::cleaning);
    if (current.cleanup && current.cleanup != previous.cleanup && current.freed > 0)
        found.emplace_back(IslandAlert::Kind{IslandAlert::Cleaned{current.freed}});
    return found;
}

} // namespace kestrane::ui
