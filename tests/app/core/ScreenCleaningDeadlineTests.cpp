// The screen-cleaning watchdog runs its release at the limit and its last resort after the grace,
// each once, unless it was disarmed first, also when the disarm comes before its timer was handed
// back.
#include "app/core/keepawake/ScreenCleaningDeadline.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A scheduler the test fires by hand.
struct ManualScheduler {
    std::mutex mutex;
    std::vector<std::pair<double, ScreenCleaningDeadline::Action>> pending;
    int cancelled = 0;

    ScreenCleaningDeadline::Scheduler scheduler() {
        return [this](double delay, ScreenCleaningDeadline::Action action) {
            std::lock_guard lock(mutex);
            pending.emplace_back(delay, std::move(action));
            return ScreenCleaningDeadline::Action([this] { ++cancelled; });
        };
    }
    void fire(std::size_t index) {
        ScreenCleaningDeadline::Action action;
        {
            std::lock_guard lock(mutex);
            action = pending.at(index).second;
        }
        action();
    }
};

TEST(ScreenCleaningDeadlineTest, EachStageRunsOnceUnlessDisarmedBefore) {
    {
        ManualScheduler timers;
        int released = 0, aborted = 0;
        ScreenCleaningDeadline deadline(
            129.5, 5.0, timers.scheduler(), [&] { ++released; }, [&] { ++aborted; });
        ASSERT_EQ(timers.pending.size(), 1u);
        EXPECT_EQ(timers.pending[0].first, 129.5);
        timers.fire(0);
        ASSERT_EQ(timers.pending.size(), 2u);
        EXPECT_EQ(timers.pending[1].first, 5.0);
        timers.fire(1);
        EXPECT_EQ(released, 1);
        EXPECT_EQ(aborted, 1);
    }
    {
        // Disarmed before the limit: the pending timer is cancelled, nothing runs even if it fires.
        ManualScheduler timers;
        int released = 0, aborted = 0;
        ScreenCleaningDeadline deadline(
            1, 1, timers.scheduler(), [&] { ++released; }, [&] { ++aborted; });
        deadline.disarm();
        deadline.disarm();
        EXPECT_EQ(timers.cancelled, 1);
        timers.fire(0);
        EXPECT_EQ(released, 0);
    }
    {
        // Disarmed between release and the grace: no last resort.
        ManualScheduler timers;
        int released = 0, aborted = 0;
        ScreenCleaningDeadline deadline(
            1, 1, timers.scheduler(), [&] { ++released; }, [&] { ++aborted; });
        timers.fire(0);
        deadline.disarm();
        EXPECT_EQ(timers.cancelled, 1);
        timers.fire(1);
        EXPECT_EQ(released, 1);
        EXPECT_EQ(aborted, 0);
    }
}

TEST(ScreenCleaningDeadlineTest, ADisarmBeforeTheCancelIsHandedBackCancelsAtOnce) {
    // The release disarms (the run ended meanwhile) before the scheduler hands back the grace
    // timer's cancel: that cancel runs as soon as it is handed back, and the stage does nothing.
    int cancels = 0;
    std::vector<ScreenCleaningDeadline::Action> stages;
    ScreenCleaningDeadline* self = nullptr;
    ScreenCleaningDeadline deadline(
        1, 1,
        [&](double, ScreenCleaningDeadline::Action action) {
            stages.push_back(std::move(action));
            return ScreenCleaningDeadline::Action([&] { ++cancels; });
        },
        [&] { self->disarm(); }, [] { FAIL() << "last resort after disarm"; });
    self = &deadline;
    stages.at(0)();
    // The pending first stage's cancel from the disarm, then the grace timer's as it came back.
    EXPECT_EQ(cancels, 2);
    stages.at(1)();
}

TEST(ScreenCleaningDeadlineTest, TheDefaultTimerFiresOnceWithinItsLeeway) {
    std::promise<Clock::time_point> released, aborted;
    std::atomic<int> releases = 0, aborts = 0;
    const auto start = Clock::now();
    ScreenCleaningDeadline deadline(
        0.2, 0.1, &ScreenCleaningDeadline::timer,
        [&] {
            if (releases++ == 0) released.set_value(Clock::now());
        },
        [&] {
            if (aborts++ == 0) aborted.set_value(Clock::now());
        });
    auto releasedAt = released.get_future();
    auto abortedAt = aborted.get_future();
    ASSERT_EQ(abortedAt.wait_for(5s), std::future_status::ready);
    const auto first = releasedAt.get() - start;
    EXPECT_GE(first, 200ms);
    EXPECT_LE(first, 300ms);
    const auto last = abortedAt.get() - start;
    EXPECT_GE(last, 300ms);
    EXPECT_LE(last, 400ms);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(aborts, 1);

    // A cancelled timer never fires.
    std::atomic<int> fired = 0;
    auto cancel = ScreenCleaningDeadline::timer(0.05, [&] { ++fired; });
    cancel();
    std::promise<void> later;
    ScreenCleaningDeadline::timer(0.1, [&] { later.set_value(); });
    ASSERT_EQ(later.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(fired, 0);
}

} // namespace
} // namespace kestrane
