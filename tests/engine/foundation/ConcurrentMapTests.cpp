#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

using kestrane::concurrentMap;
using kestrane::ConcurrentWork;

namespace {

// Counts how many transforms run at once.
struct Overlap {
    std::atomic<int> now{0};
    std::atomic<int> peak{0};
    void enter() {
        const int n = ++now;
        int p = peak.load();
        while (n > p && !peak.compare_exchange_weak(p, n)) {
        }
    }
    void leave() { --now; }
};

std::vector<int> range(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return v;
}

} // namespace

// Ten items, 2 workers, 4 per worker: batches 0-7 and 8-9, each a barrier with both workers busy.
TEST(ConcurrentMap, KeepsInputOrderAndRunsBatchesAsBarriers) {
    std::atomic<int> done{0};
    std::atomic<int> started{0};
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> doneWhenStarted(10, -1);
    Overlap overlap;

    auto result = concurrentMap(range(10), 2, 4, [&](const int& i) {
        overlap.enter();
        doneWhenStarted[static_cast<std::size_t>(i)] = done.load();
        {
            std::unique_lock lock(m);
            ++started;
            cv.notify_all();
            // The first item of each batch waits for a second one to start: only two workers do that.
            if (i == 0 || i == 8) {
                EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return started >= (i == 0 ? 2 : 10); }));
            }
        }
        overlap.leave();
        ++done;
        return std::make_unique<std::string>(std::to_string(i * i));
    });

    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(*(*result)[static_cast<std::size_t>(i)], std::to_string(i * i));
    EXPECT_EQ(overlap.peak.load(), 2);
    EXPECT_GE(doneWhenStarted[8], 8);
    EXPECT_GE(doneWhenStarted[9], 8);
}

TEST(ConcurrentMap, NonPositiveWorkersOrPerWorkerRunOneAtATime) {
    struct Case {
        int workers, perWorker;
    };
    for (auto c : {Case{0, 4}, Case{-3, 4}, Case{3, 0}, Case{3, -1}}) {
        Overlap overlap;
        auto result = concurrentMap(range(12), c.workers, c.perWorker, [&](const int& i) {
            overlap.enter();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            overlap.leave();
            return i + 1;
        });
        ASSERT_TRUE(result) << c.workers << "/" << c.perWorker;
        EXPECT_EQ(result->front(), 1);
        EXPECT_EQ(result->back(), 12);
        EXPECT_EQ(overlap.peak.load(), 1) << c.workers << "/" << c.perWorker;
    }
}

TEST(ConcurrentMap, EmptyInputAndStopBeforeTheCall) {
    EXPECT_EQ(concurrentMap(std::vector<int>{}, 2, 4, [](const int& i) { return i; }), std::vector<int>{});

    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(concurrentMap(
        std::vector<int>{}, 2, 4, [](const int& i) { return i; }, stop.get_token()));
    std::atomic<int> calls{0};
    EXPECT_FALSE(concurrentMap(
        range(5), 2, 4, [&](const int& i) { return ++calls + i; }, stop.get_token()));
    EXPECT_EQ(calls.load(), 0);
}

TEST(ConcurrentMap, StopDuringABatchFinishesThatBatchOnlyAndYieldsNothing) {
    // Stop in the first of three batches of 4: that batch completes, no later one starts.
    std::stop_source stop;
    std::atomic<int> calls{0};
    auto result = concurrentMap(
        range(12), 2, 2,
        [&](const int& i) {
            if (i == 0) stop.request_stop();
            return ++calls;
        },
        stop.get_token());
    EXPECT_FALSE(result);
    EXPECT_EQ(calls.load(), 4);

    // A stop during the last batch still gives nothing.
    std::stop_source late;
    calls = 0;
    EXPECT_FALSE(concurrentMap(
        range(6), 2, 2,
        [&](const int& i) {
            if (i == 5) late.request_stop();
            return ++calls;
        },
        late.get_token()));
    EXPECT_EQ(calls.load(), 6);
}

TEST(ConcurrentMap, TransformExceptionReachesTheCaller) {
    std::atomic<int> calls{0};
    EXPECT_THROW(concurrentMap(range(20), 2, 2,
                               [&](const int& i) {
                                   ++calls;
                                   if (i == 1) throw std::runtime_error("kaputt");
                                   return i;
                               }),
                 std::runtime_error);
    EXPECT_EQ(calls.load(), 4); // the batch with the failure ends, no further batch starts
}

TEST(ConcurrentWork, WorkerFormula) {
    const std::pair<long, int> cases[] = {{-1, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 4}, {10, 8}, {64, 8}};
    for (auto [processors, workers] : cases)
        EXPECT_EQ(ConcurrentWork::workersFor(processors), workers) << processors;
    EXPECT_EQ(ConcurrentWork::workers(), ConcurrentWork::workersFor(::sysconf(_SC_NPROCESSORS_ONLN)));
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
