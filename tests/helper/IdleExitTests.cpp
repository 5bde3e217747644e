#include "helper/IdleExit.h"

#include <gtest/gtest.h>
#include <thread>

using kestrane::IdleExit;
using namespace std::chrono_literals;

namespace {
constexpr auto idleTime = 200ms;
const auto later = [] { return IdleExit::Clock::now() + idleTime + 50ms; };
} // namespace

TEST(HelperIdleExit, TheHelperWaitsThirtySeconds) {
    EXPECT_EQ(IdleExit::helperIdle, 30s);
}

TEST(HelperIdleExit, EndsOnlyAfterTheIdleTimeSinceTheLastEvent) {
    IdleExit exit(idleTime);
    exit.schedule(0);
    EXPECT_FALSE(exit.isDue(IdleExit::Clock::now())) << "due before its time";
    EXPECT_TRUE(exit.isDue(later()));

    // A request that began and ended moves the check to idle after its end.
    IdleExit afterRequest(idleTime);
    afterRequest.schedule(0);
    afterRequest.begin();
    const long generation = afterRequest.end();
    EXPECT_EQ(generation, 2) << "every start and end moves the generation";
    std::this_thread::sleep_for(idleTime / 2);
    afterRequest.schedule(generation);
    const auto firstCheck = IdleExit::Clock::now() + idleTime / 2 + 20ms;
    EXPECT_FALSE(afterRequest.isDue(firstCheck - 40ms));
    EXPECT_TRUE(afterRequest.isDue(later()));
}

TEST(HelperIdleExit, NeverEndsWhileARequestRuns) {
    IdleExit exit(idleTime);
    exit.schedule(0);
    exit.begin(); // a job that has not finished
    EXPECT_FALSE(exit.isDue(later()));
    EXPECT_FALSE(exit.nextCheck()) << "the failed check is dropped; the request's end schedules the next";

    // Two overlapping requests: the first one's end does not end the helper while the second runs.
    exit.begin();
    exit.schedule(exit.end());
    EXPECT_EQ(exit.running(), 1);
    EXPECT_FALSE(exit.isDue(later()));
    exit.schedule(exit.end());
    EXPECT_EQ(exit.running(), 0);
    EXPECT_TRUE(exit.isDue(later()));
}

TEST(HelperIdleExit, OnlyTheCheckOfTheLatestEventCounts) {
    IdleExit exit(idleTime);
    exit.begin();
    const long first = exit.end();
    exit.begin();
    const long second = exit.end();
    exit.schedule(second);
    exit.schedule(first); // arrives late: it must not replace the newer check
    const auto check = exit.nextCheck();
    ASSERT_TRUE(check);
    EXPECT_TRUE(exit.isDue(later()));
    EXPECT_EQ(exit.generation(), 4);
}
