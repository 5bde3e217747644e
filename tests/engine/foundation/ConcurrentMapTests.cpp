#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"
#include "tests/fixtures/Overlap.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <unistd.h>

using kestrane::concurrentMap;
using kestrane::ConcurrentWork;

namespace {

using kestrane::testing::Overlap;

std::vector<int> range(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return v;
}

} // namespace

// Results come in input order, at most `workers` transforms run at once, and one slow item holds
// up no other: the first item waits until every other item is done, which only happens when the
// other worker goes on taking items while it runs.
TEST(ConcurrentMap, KeepsInputOrderAndASlowItemHoldsUpNoOther) {
    for (const int workers : {2, 4}) {
        constexpr int count = 40;
        std::mutex m;
        std::condition_variable cv;
        int done = 0;
        bool othersFirst = false;
        Overlap overlap;
        auto result = concurrentMap(range(count), workers, [&](const int& i) {
            overlap.enter();
            {
                std::unique_lock lock(m);
                if (i == 0)
                    othersFirst =
                        cv.wait_for(lock, std::chrono::seconds(20), [&] { return done == count - 1; });
                ++done;
                cv.notify_all();
            }
            overlap.leave();
            return std::make_unique<std::string>(std::to_string(i * i));
        });
        ASSERT_TRUE(result);
        ASSERT_EQ(result->size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(*(*result)[static_cast<std::size_t>(i)], std::to_string(i * i));
        EXPECT_TRUE(othersFirst) << workers;
        EXPECT_LE(overlap.peak.load(), workers);
        EXPECT_GE(overlap.peak.load(), 2) << workers;
    }
}

TEST(ConcurrentMap, NonPositiveWorkersRunOneAtATime) {
    for (const int workers : {0, -3, 1}) {
        Overlap overlap;
        auto result = concurrentMap(range(12), workers, [&](const int& i) {
            overlap.enter();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            overlap.leave();
            return i + 1;
        });
        ASSERT_TRUE(result) << workers;
        EXPECT_EQ(result->front(), 1);
        EXPECT_EQ(result->back(), 12);
        EXPECT_EQ(overlap.peak.load(), 1) << workers;
    }
}

TEST(ConcurrentMap, EmptyInputAndStopBeforeTheCall) {
    EXPECT_EQ(concurrentMap(std::vector<int>{}, 2, [](const int& i) { return i; }), std::vector<int>{});

    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(concurrentMap(
        std::vector<int>{}, 2, [](const int& i) { return i; }, stop.get_token()));
    std::atomic<int> calls{0};
    EXPECT_FALSE(concurrentMap(
        range(5), 2, [&](const int& i) { return ++calls + i; }, stop.get_token()));
    EXPECT_EQ(calls.load(), 0);
}

TEST(ConcurrentMap, StopPassesOverTheItemsNotBegunAndYieldsNothing) {
    // One worker: the stop during the fourth item lets no fifth begin.
    std::stop_source stop;
    std::atomic<int> calls{0};
    EXPECT_FALSE(concurrentMap(
        range(12), 1,
        [&](const int& i) {
            if (i == 3) stop.request_stop();
            return ++calls;
        },
        stop.get_token()));
    EXPECT_EQ(calls.load(), 4);

    // A stop during the last item still gives nothing.
    std::stop_source late;
    calls = 0;
    EXPECT_FALSE(concurrentMap(
        range(6), 2,
        [&](const int& i) {
            if (i == 5) late.request_stop();
            return ++calls;
        },
        late.get_token()));
    EXPECT_EQ(calls.load(), 6);
}

TEST(ConcurrentMap, TransformExceptionReachesTheCaller) {
    std::atomic<int> calls{0};
    EXPECT_THROW(concurrentMap(range(20), 1,
                               [&](const int& i) {
                                   ++calls;
                                   if (i == 1) throw std::runtime_error("kaputt");
                                   return i;
                               }),
                 std::runtime_error);
    EXPECT_EQ(calls.load(), 2); // no item begins after the failure
}

// The count after each item reaches the caller's hook one call at a time and only grows.
TEST(ConcurrentMap, CountsEachItemDoneInOrder) {
    std::vector<std::size_t> seen;
    std::atomic<int> inside{0};
    bool overlapped = false;
    const auto result = concurrentMap(
        range(50), 4, [](const int& i) { return i; }, {},
        [&](std::size_t done) {
            if (++inside > 1) overlapped = true;
            seen.push_back(done);
            --inside;
        });
    ASSERT_TRUE(result);
    std::vector<std::size_t> expected(50);
    std::iota(expected.begin(), expected.end(), std::size_t{1});
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(overlapped);
}

TEST(RunDetached, ReturnsTheWorksValueAndForwardsTheCallersStop) {
    EXPECT_EQ(kestrane::runDetached([] { return 42; }).get(), 42);

    // A stop requested by the caller while the work runs reaches it; the work's value still comes back.
    std::stop_source caller;
    std::promise<void> running;
    auto runningNow = running.get_future();
    auto handle = kestrane::runDetached(
        [&running](std::stop_token stop) {
            running.set_value();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::string(stop.stop_requested() ? "gestoppt" : "Zeit abgelaufen");
        },
        caller.get_token());
    runningNow.wait();
    caller.request_stop();
    EXPECT_EQ(handle.get(), "gestoppt");

    // Already stopped: the work still runs, sees the stop, and its value is returned.
    auto stopped = kestrane::runDetached([](std::stop_token stop) { return stop.stop_requested() ? 1 : 0; },
                                         caller.get_token());
    EXPECT_EQ(stopped.get(), 1);

    auto failing = kestrane::runDetached([]() -> int { throw std::runtime_error("x"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}
