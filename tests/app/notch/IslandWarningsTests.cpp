#include "app/notch/IslandWarnings.h"
#include "tests/app/notch/VirtualClock.h"

#include <deque>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using Readings = IslandWarningWatch::Readings;
using W = IslandWarning;
constexpr std::int64_t GB = 1000000000;

// The watch on a virtual clock with readings the test hands out: each check's request waits in
// `requests` until the test answers it.
class WarningWatch : public ::testing::Test {
protected:
    struct Request {
        bool trash;
        std::function<void(Readings)> done;
    };

    WarningWatch() {
        watch.read = [this](bool trash, std::function<void(Readings)> done) {
            requests.push_back({trash, std::move(done)});
        };
        watch.pressureLevel = [this] { return pressure; };
        watch.now = [this] {
            return IslandWarningGate::Date() +
                   std::chrono::milliseconds(static_cast<long>(clock.now() * 1000));
        };
        watch.raised = [this](W w) { raised.push_back(w); };
    }

    void answer(Readings readings) {
        ASSERT_FALSE(requests.empty());
        auto request = std::move(requests.front());
        requests.pop_front();
        request.done(readings);
    }
    // Answers the oldest request with this free space (and a Trash size when it asked for one).
    void answerFree(double gigabytes, std::int64_t trash = 0) {
        const bool trashAsked = !requests.empty() && requests.front().trash;
        answer({static_cast<std::int64_t>(gigabytes * GB), trashAsked ? std::optional(trash) : std::nullopt,
                std::nullopt});
    }

    testing::VirtualClock clock;
    IslandWarnings warnings;
    IslandWarningWatch::Limits limits{true, 10 * GB, true, 2 * GB};
    IslandWarningWatch watch{warnings, clock, [this] { return limits; }};
    std::deque<Request> requests;
    std::optional<MemoryPressure> pressure = MemoryPressure::normal;
    std::vector<W> raised;
};

TEST_F(WarningWatch, LevelsHaveAHysteresisBand) {
    watch.start();
    struct LevelCase {
        double free, trash;
        bool diskActive, trashActive;
    };
    // Each row follows the one before it: a band reading keeps what was.
    const LevelCase cases[] = {
        {9.9, 2.1, true, true},    {10.5, 2.0, true, true},  {11, 1.8, false, false},
        {10.5, 1.9, false, false}, {9.99, 2.01, true, true},
    };
    for (const LevelCase& c : cases) {
        if (requests.empty()) watch.check(true);
        answer(
            {static_cast<std::int64_t>(c.free * GB), static_cast<std::int64_t>(c.trash * GB), std::nullopt});
        EXPECT_EQ(warnings.active().contains(W::lowDisk), c.diskActive) << c.free;
        EXPECT_EQ(warnings.active().contains(W::fullTrash), c.trashActive) << c.trash;
        EXPECT_EQ(warnings.value(W::lowDisk), static_cast<std::int64_t>(c.free * GB));
    }
}

TEST_F(WarningWatch, AWarningIsRaisedOncePerEpisodeAndAtMostEveryHalfHour) {
    watch.start();
    answerFree(9.9);
    EXPECT_EQ(raised, std::vector<W>{W::lowDisk});
    EXPECT_TRUE(warnings.unseen().contains(W::lowDisk));
    // Still low an hour later: no second alert.
    for (int tick = 0; tick < 12; ++tick) {
        clock.advance(IslandWarningWatch::interval);
        answerFree(9.9);
    }
    EXPECT_EQ(raised.size(), 1U);
    // Recovered, then low again: the next alert waits for 30 minutes after the first.
    watch.stop();
    raised.clear();
    clock.advance(1);
    watch.start();
    answerFree(9.0);
    EXPECT_EQ(raised, std::vector<W>{W::lowDisk}) << "a restart forgets everything";
    const double first = clock.now();
    clock.advance(IslandWarningWatch::interval);
    answerFree(11);
    EXPECT_FALSE(warnings.unseen().contains(W::lowDisk));
    std::vector<double> raisedAt;
    watch.raised = [&](W) { raisedAt.push_back(clock.now()); };
    while (clock.now() < first + 3600) {
        clock.advance(IslandWarningWatch::interval);
        answerFree(9.0);
    }
    ASSERT_EQ(raisedAt.size(), 1U);
    EXPECT_GE(raisedAt[0] - first, 1800);
    EXPECT_LT(raisedAt[0] - first, 1800 + IslandWarningWatch::interval);
}

TEST_F(WarningWatch, TheTrashIsMeasuredAtStartAndEveryThirdTickAcrossRestarts) {
    std::vector<bool> asked;
    const auto tick = [&] {
        clock.advance(IslandWarningWatch::interval);
        asked.push_back(requests.back().trash);
        requests.clear();
    };
    watch.start();
    asked.push_back(requests.back().trash);
    requests.clear();
    tick();
    tick();
    watch.stop();
    watch.start();
    asked.push_back(requests.back().trash);
    requests.clear();
    tick();
    tick();
    tick();
    EXPECT_EQ(asked, (std::vector<bool>{true, false, false, true, true, false, false}));
    // Switched off, the Trash is never measured.
    limits.warnsTrash = false;
    watch.check(true);
    EXPECT_FALSE(requests.back().trash);
}

TEST_F(WarningWatch, NothingIsRaisedWhileAlertsMayNotBeShown) {
    bool shown = false;
    watch.isShown = [&] { return shown; };
    watch.start();
    answer({9 * GB, 3 * GB, MemoryPressure::warning});
    EXPECT_EQ(warnings.active(), (IslandWarnings::Set{W::lowDisk, W::fullTrash, W::memoryPressure}));
    EXPECT_TRUE(raised.empty());
    EXPECT_TRUE(warnings.unseen().empty());
    // The gate was not consulted, so the first check that may show raises all three.
    shown = true;
    watch.check(true);
    answer({9 * GB, 3 * GB, MemoryPressure::warning});
    EXPECT_EQ(raised, (std::vector<W>{W::lowDisk, W::fullTrash, W::memoryPressure}));
}

TEST_F(WarningWatch, ASlowCheckFinishingAfterANewerReadingChangesNothing) {
    watch.start(); // free space, the Trash and the pressure: slow
    pressure = MemoryPressure::warning;
    clock.advance(IslandWarningWatch::pressurePoll);
    ASSERT_EQ(requests.size(), 2U) << "the pressure change starts a check of its own";
    ASSERT_TRUE(requests.front().trash);
    ASSERT_FALSE(requests.back().trash);
    // The later check answers first: plenty of space, pressure raised.
    auto quick = std::move(requests.back().done);
    requests.pop_back();
    quick({12 * GB, std::nullopt, MemoryPressure::warning});
    // The slow one's older readings must neither raise low disk nor clear the pressure; its Trash
    // size is the only one taken, so it counts.
    answer({9 * GB, 3 * GB, MemoryPressure::normal});
    EXPECT_EQ(warnings.active(), (IslandWarnings::Set{W::fullTrash, W::memoryPressure}));
    EXPECT_EQ(raised, (std::vector<W>{W::memoryPressure, W::fullTrash}));
    EXPECT_EQ(warnings.value(W::lowDisk), 12 * GB);
    // Readings that arrive after a stop are dropped.
    watch.check(false);
    watch.stop();
    answer({1, std::nullopt, MemoryPressure::critical});
    EXPECT_TRUE(warnings.active().empty());
}

} // namespace
} // namespace kestrane::ui
