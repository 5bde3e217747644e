/*
 * Drives the island's state machine with posted alerts, peeks, clicks and pointer moves, and
 * compares the logged presentation changes with expected times. Time moves only when a test
 * advances the virtual clock, so delays are exact and nothing sleeps. The model shows one
 * presentation at a time: alerts that cannot show yet wait in a queue, while peeks that cannot
 * show are lost. The log holds changes only, so an input that leaves the presentation as it was
 * adds no entry.
 */
#include "app/notch/NotchIslandModel.h"
#include "tests/app/notch/VirtualClock.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrane::ui {
namespace {

using Shown = IslandPresentation::Case;
using Kind = IslandPeek::Kind;

// The count decides the display time: none or 0 gives 3 s, a positive count 5 s.
IslandAlert scanDone(std::optional<std::int64_t> found = std::nullopt) {
    return IslandAlert::make(IslandAlert::ScanDone{found});
}
IslandAlert cleaned(std::int64_t freed = 1000) {
    return IslandAlert::make(IslandAlert::Cleaned{freed});
}
IslandAlert warning(IslandWarning w) {
    return IslandAlert::make(IslandAlert::Warning{w, std::nullopt});
}

// The model on a virtual clock, with every presentation change written down with its time.
class IslandModel : public ::testing::Test {
protected:
    IslandModel() {
        // The model must call this after it has stored the new presentation, and only for a real
        // change. Both are checked on each call, so every test of this fixture covers them.
        model.onChange = [this](const IslandPresentation& old, const IslandPresentation& now) {
            EXPECT_FALSE(old == now);
            EXPECT_EQ(model.presentation(), now);
            changes.push_back({clock.now(), now});
        };
    }

    // "kind@time" for each change, e.g. "alert@0.4".
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        for (const auto& [at, p] : changes) {
            char time[32];
            // %g keeps six significant digits and drops trailing zeros, so a floating sum such as
            // 0.15 + 0.4 still reads "0.55" and the strings can be compared exactly.
            std::snprintf(time, sizeof time, "%g", at);
            lines.push_back(p.kindName().toStdString() + "@" + time);
        }
        return lines;
    }

    // Declared before the model, which is built on it and must be destroyed first.
    testing::VirtualClock clock;
    NotchIslandModel model{clock};
    std::vector<std::pair<double, IslandPresentation>> changes;
};

TEST_F(IslandModel, AlertsWaitingBehindTheOpenIslandFollowOldestFirstWithGaps) {
    model.click();
    const IslandAlert scan = scanDone(), pressure = warning(IslandWarning::memoryPressure);
    model.post(cleaned(1));
    model.post(scan);
    model.post(pressure);
    const IslandAlert later = cleaned(2);
    model.post(later);
    // One alert per slot: the later clean-up replaced the earlier one and went to the end.
    ASSERT_EQ(model.queue().size(), 3U);
    EXPECT_EQ(model.queue()[0], scan);
    EXPECT_EQ(model.queue()[2], later);

    // A click opens the island without starting a close. Only the pointer leaving does that, so
    // the test lets it enter and leave once.
    model.pointerEntered();
    model.pointerExited();
    clock.advance(60);
    // Rest 0.15 s after leaving; each alert after 0.4 s of rest, for its own display time
    // (scan done without junk and cleaned 3 s, memory pressure 3 s).
    EXPECT_EQ(log(), (std::vector<std::string>{"open@0", "rest@0.15", "alert@0.55", "rest@3.55", "alert@3.95",
                                               "rest@6.95", "alert@7.35", "rest@10.35"}));
    // Entries 0 and 1 are the opening and the first rest, so the alerts sit at the even places
    // from 2 on.
    EXPECT_EQ(changes[2].second.alert, scan);
    EXPECT_EQ(changes[4].second.alert, pressure);
    EXPECT_EQ(changes[6].second.alert, later);
    EXPECT_TRUE(model.queue().empty());
}

TEST_F(IslandModel, AnAlertOfTheSameSlotReplacesTheShownOneWithItsFullTime) {
    model.post(scanDone());
    clock.advance(2);
    // The replacement comes at 2 s with a display time of 5 s, so it ends at 7 s. The first
    // alert's end at 3 s must be cancelled, or it would cut the new one short.
    model.post(scanDone(5));
    clock.advance(4.9);
    EXPECT_EQ(model.presentation().which, Shown::alert);
    clock.advance(0.2);
    EXPECT_EQ(log(), (std::vector<std::string>{"alert@0", "alert@2", "rest@7"}));
    // An alert of another slot waits behind the shown one and follows after the gap.
    model.post(cleaned());
    model.post(scanDone());
    EXPECT_EQ(model.queue().size(), 1U);
    clock.advance(10);
    // The clean-up starts at 7.1 s and ends at 10.1 s. After the 0.4 s gap the scan shows from
    // 10.5 s to 13.5 s.
    EXPECT_EQ(log().back(), "rest@13.5");
}

TEST_F(IslandModel, PeeksAreRefreshedOrLostButNeverQueued) {
    model.showPeek(Kind::keepAwake);
    const qint64 serial = model.presentation().peek.serial;
    clock.advance(3);
    // The same kind again keeps the serial and restarts the 3.5 s: refreshed at 3 s, the peek ends
    // at 6.5 s and not at 3.5 s.
    model.showPeek(Kind::keepAwake);
    EXPECT_EQ(model.presentation().peek.serial, serial);
    clock.advance(3.4);
    EXPECT_EQ(model.presentation().which, Shown::peek);
    clock.advance(0.2);
    EXPECT_EQ(log(), (std::vector<std::string>{"peek@0", "rest@6.5"}));

    // A peek of another kind replaces a peek with a new serial; its end is its own.
    model.showPeek(Kind::scan);
    clock.advance(1);
    model.showPeek(Kind::cleaning);
    EXPECT_EQ(model.presentation().peek, (IslandPeek{Kind::cleaning, serial + 2}));
    // The scan peek began at 6.6 s and would have ended at 10.1 s. The clock now reads 10.6 s, so
    // only the second peek's own end, at 11.1 s, may count.
    clock.advance(3);
    EXPECT_EQ(model.presentation().which, Shown::peek);

    // Lost while an alert, the open island or the intro shows.
    for (auto into :
         {+[](NotchIslandModel& m) { m.post(cleaned()); }, +[](NotchIslandModel& m) { m.click(); },
          +[](NotchIslandModel& m) { m.beginIntro(); }}) {
        into(model);
        const IslandPresentation before = model.presentation();
        model.showPeek(Kind::scan);
        EXPECT_EQ(model.presentation(), before);
        // Goes back to rest, so that the next case starts from there.
        model.dismissAll();
    }
}

TEST_F(IslandModel, APeekDuringTheGapShowsAndTheQueueResumesAfterIt) {
    model.click();
    model.post(cleaned());
    model.post(scanDone());
    model.collapse();
    clock.advance(0.2);
    // The waiting alert was due at 0.4 s. The peek takes its place until 3.7 s, and then a whole
    // new gap of 0.4 s runs before the alert, not the remaining 0.2 s.
    model.showPeek(Kind::scan);
    clock.advance(20);
    EXPECT_EQ(log(), (std::vector<std::string>{"open@0", "rest@0", "peek@0.2", "rest@3.7", "alert@4.1",
                                               "rest@7.1", "alert@7.5", "rest@10.5"}));
}

TEST_F(IslandModel, TheDisplayTimeFollowsTheStyle) {
    const std::pair<IslandAlert, double> cases[] = {
        {scanDone(), 3},
        {scanDone(0), 3},
        {scanDone(1), 5},
        {cleaned(), 3},
        {warning(IslandWarning::memoryPressure), 3},
        {warning(IslandWarning::lowDisk), 5},
        {warning(IslandWarning::fullTrash), 5},
        {IslandAlert::make(IslandAlert::Sample{}), 2},
    };
    for (const auto& [alert, time] : cases)
        EXPECT_EQ(alert.displayTime(), time) << alert.kindName().toStdString();
}

TEST_F(IslandModel, AnAlertWhoseTimeRanOutUnderThePointerWaitsForItToLeave) {
    model.post(cleaned());
    model.pointerEntered();
    clock.advance(5);
    EXPECT_EQ(model.presentation().which, Shown::alert);
    // The 3 s ran out under the pointer, so leaving starts a grace of 1 s. Coming back at 5.5 s
    // cancels the end due at 6 s, and leaving again at 6.1 s sets it to 7.1 s.
    model.pointerExited();
    clock.advance(0.5);
    model.pointerEntered();
    clock.advance(0.6);
    EXPECT_EQ(model.presentation().which, Shown::alert);
    model.pointerExited();
    clock.advance(1.0);
    EXPECT_EQ(log(), (std::vector<std::string>{"alert@0", "rest@7.1"}));
}

TEST_F(IslandModel, ThePointerNudgesOpensAndClosesTheIsland) {
    model.pointerEntered();
    // The second entry is ignored: the log shows one nudge, and the opening stays at 0.25 s.
    model.pointerEntered();
    // An alert while the pointer is over the nudged island waits.
    model.post(cleaned());
    EXPECT_EQ(model.queue().size(), 1U);
    clock.advance(0.3);
    EXPECT_EQ(model.presentation().which, Shown::open);
    model.click();
    model.pointerExited();
    clock.advance(0.1);
    // Coming back at 0.4 s cancels the close due at 0.45 s. The new exit at the same moment closes
    // at 0.55 s.
    model.pointerEntered();
    model.pointerExited();
    clock.advance(0.6);
    EXPECT_EQ(log(), (std::vector<std::string>{"nudged@0", "open@0.25", "rest@0.55", "alert@0.95"}));

    // Kept open while an accessibility action asks for it.
    model.dismissAll();
    // Asked when the island would close, this must hold it open however long the pointer has been
    // away.
    model.keepsOpen = [] { return true; };
    model.click();
    model.pointerEntered();
    model.pointerExited();
    clock.advance(100);
    EXPECT_EQ(model.presentation().which, Shown::open);
}

TEST_F(IslandModel, AnAlertWhileTheNudgedIslandClosesIsShownAtOnce) {
    model.pointerEntered();
    model.pointerExited();
    clock.advance(0.1);
    const IslandAlert alert = cleaned();
    model.post(alert);
    EXPECT_EQ(model.presentation(), IslandPresentation::showing(alert));
    // The nudge's close was due at 0.15 s. It must not take away the alert that replaced the nudge
    // at 0.1 s.
    clock.advance(1);
    EXPECT_EQ(model.presentation().which, Shown::alert);
}

TEST_F(IslandModel, DismissingAtRestChangesNothingAndTheIntroEndsToRest) {
    model.dismissAll();
    EXPECT_TRUE(changes.empty());
    model.click();
    model.post(cleaned());
    model.beginIntro();
    // A click during the intro is ignored. The alert queued while the island was open outlives the
    // intro and follows the usual gap after it.
    model.click();
    EXPECT_EQ(model.presentation().which, Shown::intro);
    model.endIntro();
    clock.advance(0.4);
    EXPECT_EQ(log(), (std::vector<std::string>{"open@0", "intro@0", "rest@0", "alert@0.4"}));
}

} // namespace
} // namespace kestrane::ui
