/*
 * Checks the rules of a keep-awake session as plain calculations: its label and when that changes,
 * when the pointer is nudged, when the battery ends it, and how its end is moved or found. Times,
 * idle seconds and power states are passed in as arguments, so these tests neither wait nor depend
 * on the clock. The power state that feeds the battery rule is read from a made-up supply tree,
 * and once from the running machine.
 */
#include "engine/monitors/KeepAwake.h"
#include "engine/monitors/PowerState.h"
#include "tests/fixtures/EnvironmentVariable.h"
#include "tests/fixtures/KernelTree.h"

#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using Date = KeepAwake::Date;
using EndReason = KeepAwake::EndReason;

TEST(KeepAwakeTest, LabelShowsHoursAndMinutesLeftRoundedUp) {
    struct Case {
        double remaining;
        const char* label;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // Seconds are rounded up to whole minutes: 3661 s is 61 minutes and 1 s, so 62 minutes or
    // 1:02. Negative values and NaN give 0:00. The largest label is 2147483647 minutes, the
    // greatest 32-bit int: 35791394 × 60 + 7.
    const Case cases[] = {
        {-5, "0:00"},
        {0, "0:00"},
        {0.4, "0:01"},
        {59, "0:01"},
        {60, "0:01"},
        {61, "0:02"},
        {3599, "1:00"},
        {3600, "1:00"},
        {3661, "1:02"},
        {5400, "1:30"},
        {43200, "12:00"},
        {-infinity, "0:00"},
        {std::nan(""), "0:00"},
        // Counts beyond any session stop at the largest label rather than overflowing.
        {infinity, "35791394:07"},
        {1e300, "35791394:07"},
        {1e18, "35791394:07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepAwake::label(c.remaining), c.label) << c.remaining;
}

TEST(KeepAwakeTest, TheLabelChangesAtTheNextMinuteBoundary) {
    // At 125 s the label says 0:03 and turns to 0:02 when 120 s are left, 5 s later.
    EXPECT_EQ(KeepAwake::untilNextLabelChange(125), 5);
    EXPECT_EQ(KeepAwake::untilNextLabelChange(120), 60);
    // Less than half a second above a boundary counts as being on it, so a timer that fires
    // slightly early waits a full minute instead of firing again at once; 0.6 s above is still
    // waited out.
    EXPECT_EQ(KeepAwake::untilNextLabelChange(120.4), 60);
    EXPECT_NEAR(KeepAwake::untilNextLabelChange(120.6), 0.6, 1e-9);
    EXPECT_EQ(KeepAwake::untilNextLabelChange(59), 59);
    // Values that are not finite fall back to one minute, which keeps the result usable as a timer
    // delay.
    EXPECT_EQ(KeepAwake::untilNextLabelChange(std::numeric_limits<double>::infinity()), 60);
    EXPECT_EQ(KeepAwake::untilNextLabelChange(std::nan("")), 60);
}

TEST(KeepAwakeTest, PointerNudgesFollowIdleTimeThenTheInterval) {
    const KeepAwake::PointerNudge standard;
    EXPECT_EQ(standard, (KeepAwake::PointerNudge{10, 60}));
    // The arguments are the idle seconds and the seconds since the last nudge, if there was one.
    // Half a second of tolerance applies to both limits: 59.6 passes for 60, and 9.6 for 10.
    EXPECT_TRUE(standard.isDue(59.6, std::nullopt));
    EXPECT_FALSE(standard.isDue(59.4, std::nullopt));
    EXPECT_TRUE(standard.isDue(9.6, 9.6));
    // Idle for 3 s although the nudge was 9.6 s ago means there was input in between, so the
    // longer idle limit applies again.
    EXPECT_FALSE(standard.isDue(3, 9.6)) << "the person was back: the idle rule needs 59.5 s";
}

TEST(KeepAwakeTest, BatteryLimitEndsOnLowChargeAndOnUnplugging) {
    KeepAwake::BatteryLimit limit{true, 20, false, false};
    const auto off = [](double level) { return PowerState{level, false}; };
    // The level is a fraction and the limit a percentage; the charge must be below it, so 0.19
    // ends the session and exactly 0.20 does not. An unknown level ends nothing.
    EXPECT_EQ(limit.endReason(off(0.19), std::nullopt), EndReason::lowBattery);
    EXPECT_EQ(limit.endReason(off(0.20), std::nullopt), std::nullopt);
    EXPECT_EQ(limit.endReason(PowerState{std::nullopt, false}, true), std::nullopt);

    limit.ignoresOnAdapter = true;
    EXPECT_EQ(limit.endReason(PowerState{0.05, true}, std::nullopt), std::nullopt);

    limit.endsOnUnplug = true;
    // The second argument is whether the adapter was connected at the previous reading. Only the
    // change from true to false is an unplugging; a machine already on battery stays awake.
    EXPECT_EQ(limit.endReason(off(1.0), true), EndReason::unplugged);
    EXPECT_EQ(limit.endReason(off(1.0), std::nullopt), std::nullopt) << "no kept state: the first reading";
    EXPECT_EQ(limit.endReason(off(1.0), false), std::nullopt);

    limit.isOn = false;
    // Both rules would apply here, low charge and unplugging, but the main switch overrides them.
    EXPECT_EQ(limit.endReason(off(0.01), true), std::nullopt);
    EXPECT_EQ(KeepAwake::BatteryLimit{}, (KeepAwake::BatteryLimit{false, 10, true, false}));
    EXPECT_FALSE(KeepAwake::notifies(EndReason::byPerson));
    EXPECT_FALSE(KeepAwake::notifies(EndReason::timeUp));
    EXPECT_TRUE(KeepAwake::notifies(EndReason::unplugged));
}

TEST(KeepAwakeTest, TimedSessionsLengthenFromTheLaterOfTheirEndAndNow) {
    const Date at = Date(1700000000s);
    const KeepAwake::Session ended{KeepAwake::Until{at - 10min}, at - 1h, true};
    // The session ended ten minutes ago, so the 30 minutes count from now; the running one below
    // has 5 minutes left and gets 5 + 30.
    EXPECT_EQ(ended.extended(30, at).end(), at + 30min);
    EXPECT_EQ(ended.remaining(at), 0.0);
    const KeepAwake::Session running{KeepAwake::Until{at + 5min}, at, false};
    EXPECT_EQ(running.extended(30, at).end(), at + 35min);
    EXPECT_EQ(running.remaining(at), 300.0);
    // The end itself already counts as over.
    EXPECT_TRUE(running.isOver(at + 5min));
    EXPECT_FALSE(running.isOver(at + 4min));
    const KeepAwake::Session endless{KeepAwake::Indefinite{}, at, false};
    // A session without an end has nothing to lengthen and comes back unchanged.
    EXPECT_EQ(endless.extended(30, at), endless);
    EXPECT_EQ(endless.remaining(at), std::nullopt);
    EXPECT_FALSE(endless.isOver(at + 1000h));
}

TEST(KeepAwakeTest, NextFindsTheWallClockTimeTodayOrTomorrow) {
    // In UTC the wall clock follows directly from the seconds since 1970, with no daylight saving;
    // tzset makes the C library take up the new zone.
    const testing::EnvironmentVariable zone("TZ", "UTC");
    ::tzset();
    // Taking off the remainder of a day gives midnight, to which 14:30 is added.
    const Date afternoon = Date(1700000000s) - (1700000000s % 86400s) + 14h + 30min; // 14:30 UTC
    // Nine o'clock has passed at 14:30, so tomorrow's is meant; at 08:00, in the next check, it is
    // still today's.
    EXPECT_EQ(KeepAwake::next(9, 0, afternoon), afternoon - 5h - 30min + 24h);
    EXPECT_EQ(KeepAwake::next(9, 0, afternoon - 6h - 30min), afternoon - 5h - 30min);
}

TEST(PowerStateTest, ReadsTheAdapterAndTheMachinesBattery) {
    testing::KernelTree tree;
    // Made before any supply exists, so each read has to look at the tree anew.
    const SystemReadings readings(tree.proc(), tree.sys());
    EXPECT_EQ(PowerState::read(readings), (PowerState{std::nullopt, true})) << "no supply: no information";
    tree.supply("macsmc-battery", "type=Battery\ncapacity=80\nstatus=Discharging");
    tree.supply("macsmc-ac", "type=Mains\nonline=0");
    EXPECT_EQ(PowerState::read(readings), (PowerState{0.8, false}));
    tree.supply("macsmc-ac", "online=1");
    // The battery still says Discharging; the adapter's online value decides.
    EXPECT_EQ(PowerState::read(readings), (PowerState{0.8, true}));
}

TEST(PowerStateTest, ThisMachineRunsOnItsAdapterWithoutABattery) {
    if (!std::filesystem::is_empty("/sys/class/power_supply"))
        GTEST_SKIP() << "this machine reports supplies";
    EXPECT_EQ(PowerState::read(), (PowerState{std::nullopt, true}));
}

} // namespace
} // namespace kestrane
