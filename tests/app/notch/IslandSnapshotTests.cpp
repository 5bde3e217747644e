/*
 * Checks how the difference between two successive snapshots becomes a list of peeks and alerts.
 * Each test fills plain snapshots and passes them to events() as previous and current, so the
 * argument order gives the direction of the change. A default snapshot as the first argument
 * stands for the state before anything ran.
 */
#include "app/notch/IslandSnapshot.h"

#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using Event = IslandSnapshot::Event;
using Kind = IslandPeek::Kind;

// An empty `remaining` makes a session without an end, which is not the same as no session.
IslandSnapshot awake(std::optional<double> remaining) {
    IslandSnapshot s;
    s.keepsAwake = true;
    s.keepAwakeRemaining = remaining;
    return s;
}

TEST(IslandSnapshotTest, KeepAwakePeeksWhenASessionStartsOrCrossesFiveMinutes) {
    const std::optional<double> none;
    struct RemainingCase {
        IslandSnapshot previous, current;
        bool peeks;
    };
    // 301 to 300 peeks because the mark is reached; 300 to 299 does not, as it was reached before.
    // A jump from 301 to 0 stays silent, and so does a running session that gains or loses its
    // end. A session that starts peeks even with only 100 s left.
    const RemainingCase cases[] = {
        {awake(301), awake(300), true},   {awake(300), awake(299), false},  {awake(301), awake(0), false},
        {awake(600), awake(none), false}, {awake(none), awake(200), false}, {{}, awake(100), true},
        {{}, awake(none), true},          {awake(400), awake(400), false},
    };
    for (const RemainingCase& c : cases) {
        const auto events = IslandSnapshot::events(c.previous, c.current);
        EXPECT_EQ(events == std::vector<Event>{Kind::keepAwake}, c.peeks)
            << c.previous.keepAwakeRemaining.value_or(-1) << " -> "
            << c.current.keepAwakeRemaining.value_or(-1);
        // The comparison above would also fail to match a list with some other event, so a silent
        // case must be empty too.
        if (!c.peeks) {
            EXPECT_TRUE(events.empty());
        }
    }
}

TEST(IslandSnapshotTest, ScansAndCleanUpsGiveTheirPeeksAndAlerts) {
    IslandSnapshot running;
    running.scans = true;
    running.completedAreas = 2;
    IslandSnapshot further = running;
    further.completedAreas = 3;
    EXPECT_EQ(IslandSnapshot::events({}, running), std::vector<Event>{Kind::scan});
    EXPECT_EQ(IslandSnapshot::events(running, further), std::vector<Event>{Kind::scan});
    // Fewer completed areas than before is no progress and gives no peek.
    EXPECT_TRUE(IslandSnapshot::events(further, running).empty());

    IslandSnapshot ended;
    ended.scanEnd = 1;
    ended.scanCompleted = true;
    ended.junkFound = 4096;
    EXPECT_EQ(IslandSnapshot::events({}, ended),
              std::vector<Event>{IslandAlert::Kind{IslandAlert::ScanDone{4096}}});
    IslandSnapshot cancelled = ended;
    cancelled.scanEnd = 2;
    // A new end number alone is not enough for an alert; the scan must have completed as well.
    cancelled.scanCompleted = false;
    EXPECT_TRUE(IslandSnapshot::events(ended, cancelled).empty());
    // The same end with another outcome is no new end.
    IslandSnapshot sameEnd = cancelled;
    sameEnd.scanCompleted = true;
    EXPECT_TRUE(IslandSnapshot::events(cancelled, sameEnd).empty());

    IslandSnapshot nothingFreed;
    nothingFreed.cleanup = QUuid::createUuid();
    // A new clean-up id with nothing freed stays silent, while the next id with 512 bytes raises
    // the alert.
    EXPECT_TRUE(IslandSnapshot::events({}, nothingFreed).empty());
    IslandSnapshot freed = nothingFreed;
    freed.cleanup = QUuid::createUuid();
    freed.freed = 512;
    EXPECT_EQ(IslandSnapshot::events(nothingFreed, freed),
              std::vector<Event>{IslandAlert::Kind{IslandAlert::Cleaned{512}}});
    EXPECT_TRUE(IslandSnapshot::events(freed, freed).empty());
}

TEST(IslandSnapshotTest, SeveralChangesAtOnceComeInTheirOrder) {
    IslandSnapshot all = awake(1000);
    all.scans = true;
    all.scanEnd = 3;
    all.scanCompleted = true;
    all.cleans = true;
    all.cleanup = QUuid::createUuid();
    all.freed = 7;
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments. ScanDone stays at its default because the snapshot sets no junk.
    EXPECT_EQ(IslandSnapshot::events({}, all),
              (std::vector<Event>{Kind::keepAwake, Kind::scan, IslandAlert::Kind{IslandAlert::ScanDone{}},
                                  Kind::cleaning, IslandAlert::Kind{IslandAlert::Cleaned{7}}}));
}

} // namespace
} // namespace kestrane::ui
