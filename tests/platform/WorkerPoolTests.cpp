#include "platform/DedicatedThread.h"
#include "platform/WorkerPool.h"
#include "tests/fixtures/Overlap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using kestrane::DedicatedThread;
using kestrane::WorkerPool;

namespace {

constexpr auto patience = std::chrono::seconds(20);

using kestrane::testing::Overlap;

// A count that can be waited for.
struct Counter {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t value = 0;
    void add() {
        std::lock_guard guard(lock);
        ++value;
        changed.notify_all();
    }
    bool waitFor(std::size_t wanted) {
        std::unique_lock held(lock);
        return changed.wait_for(held, patience, [&] { return value >= wanted; });
    }
};

} // namespace

TEST(WorkerPool, RunsEveryItemOnceWithinItsWidth) {
    struct Case {
        std::size_t threads, count, width;
        int widest; // the most items that may run at once
    };
    for (const auto& c : {Case{4, 100, 0, 5}, Case{4, 100, 2, 2}, Case{1, 30, 0, 2}, Case{3, 1, 0, 1},
                          Case{8, 5, 1, 1}, Case{2, 0, 0, 0}}) {
        WorkerPool pool(c.threads);
        std::vector<std::atomic<int>> runs(c.count);
        Overlap overlap;
        const bool whole = pool.forEach(
            c.count,
            [&](std::size_t i) {
                overlap.enter();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ++runs[i];
                overlap.leave();
            },
            {}, c.width);
        EXPECT_TRUE(whole) << c.threads << "/" << c.count << "/" << c.width;
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << "item " << i << " of " << c.count;
        EXPECT_LE(overlap.peak.load(), c.widest) << c.threads << "/" << c.count << "/" << c.width;
    }
}

// One slow item holds up no other: the first item waits until every other item is done, which
// only happens when the other threads go on taking items while it runs.
TEST(WorkerPool, ASlowItemHoldsUpNoOtherItem) {
    for (const std::size_t width : {std::size_t{2}, std::size_t{4}}) {
        WorkerPool pool(4);
        constexpr std::size_t count = 64;
        Counter done;
        std::atomic<bool> othersFinishedFirst{false};
        pool.forEach(
            count,
            [&](std::size_t i) {
                if (i == 0) othersFinishedFirst = done.waitFor(count - 1);
                done.add();
            },
            {}, width);
        EXPECT_TRUE(othersFinishedFirst) << width;
        EXPECT_EQ(done.value, count);
    }
}

// Every thread of a small pool runs an item that starts a forEach of its own, and two outside
// callers run theirs at the same time: all of it ends.
TEST(WorkerPool, NestedAndConcurrentForEachEnd) {
    WorkerPool pool(2);
    std::atomic<int> inner{0};
    auto nested = [&] {
        pool.forEach(6, [&](std::size_t) { pool.forEach(6, [&](std::size_t) { ++inner; }); });
    };
    std::thread other(nested);
    nested();
    other.join();
    EXPECT_EQ(inner.load(), 2 * 6 * 6);

    // Work submitted to the pool that itself runs a forEach on every thread of the pool.
    auto a = pool.submit([&] { nested(); });
    auto b = pool.submit([&] { nested(); });
    ASSERT_EQ(a.wait_for(patience), std::future_status::ready);
    ASSERT_EQ(b.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(inner.load(), 4 * 6 * 6);
}

TEST(WorkerPool, AStopOrAFailurePassesOverTheItemsNotBegun) {
    WorkerPool pool(3);
    std::stop_source stop;
    std::atomic<int> calls{0};
    const bool whole = pool.forEach(
        1000,
        [&](std::size_t i) {
            ++calls;
            if (i == 0) stop.request_stop();
        },
        stop.get_token(), 1);
    EXPECT_FALSE(whole);
    EXPECT_EQ(calls.load(), 1);

    std::stop_source already;
    already.request_stop();
    calls = 0;
    EXPECT_FALSE(pool.forEach(
        5, [&](std::size_t) { ++calls; }, already.get_token()));
    EXPECT_EQ(calls.load(), 0);

    calls = 0;
    EXPECT_THROW(pool.forEach(
                     1000,
                     [&](std::size_t i) {
                         ++calls;
                         if (i == 1) throw std::runtime_error("kaputt");
                     },
                     {}, 1),
                 std::runtime_error);
    EXPECT_EQ(calls.load(), 2);
}

TEST(WorkerPool, SubmittedWorkHandsBackItsValueStopAndFailure) {
    WorkerPool pool(2);
    EXPECT_EQ(pool.submit([] { return std::string("fertig"); }).get(), "fertig");

    // A stop requested while the work runs reaches it; the work's value still comes back.
    std::stop_source caller;
    std::promise<void> running;
    auto runningNow = running.get_future();
    auto handle = pool.submit(
        [&running](std::stop_token stop) {
            running.set_value();
            const auto deadline = std::chrono::steady_clock::now() + patience;
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return stop.stop_requested();
        },
        caller.get_token());
    runningNow.wait();
    caller.request_stop();
    EXPECT_TRUE(handle.get());

    EXPECT_THROW(pool.submit([]() -> int { throw std::runtime_error("x"); }).get(), std::runtime_error);
}

// Work queued before the pool ends still runs: nothing handed to it is dropped.
TEST(WorkerPool, EndingThePoolRunsWhatIsQueued) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(1);
        std::promise<void> release;
        auto held = release.get_future().share();
        pool.post([held] { held.wait(); });
        for (int k = 0; k < 10; ++k)
            pool.post([&] { ++ran; });
        release.set_value();
    }
    EXPECT_EQ(ran.load(), 10);
}

// A process forked while the pool's threads wait (as the history's writers in a test that records
// from two processes) has none of them: its work must still run, on a pool of its own.
TEST(WorkerPool, AForkedChildRunsItsWorkOnAPoolOfItsOwn) {
    WorkerPool& parent = WorkerPool::process();
    parent.forEach(parent.threads() * 4, [](std::size_t) {});
    // The threads go back to waiting first: the sanitizers' allocator, unlike the C library's, is not
    // made safe across a fork, so a thread still freeing its task could leave it locked in the child.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20); // a hang ends the child with a signal instead of holding up the run
        std::atomic<std::size_t> ran{0};
        WorkerPool& own = WorkerPool::process();
        own.forEach(64, [&](std::size_t) { ++ran; });
        own.submit([](std::stop_token) { return 1; }).get();
        ::_exit(ran == 64 && &own != &parent ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(WorkerPool, CountsItsWorkersByOneRuleForEachUse) {
    const std::pair<unsigned, std::size_t> pools[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {16, 16}};
    for (auto [hardware, threads] : pools)
        EXPECT_EQ(WorkerPool::processThreadsFor(hardware), threads) << hardware;
    const std::pair<long, int> walks[] = {{-1, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 4}, {10, 8}, {64, 8}};
    for (auto [processors, workers] : walks)
        EXPECT_EQ(WorkerPool::walkWorkersFor(processors), workers) << processors;
    EXPECT_EQ(WorkerPool::walkWorkers(), WorkerPool::walkWorkersFor(::sysconf(_SC_NPROCESSORS_ONLN)));
    cpu_set_t usable;
    ASSERT_EQ(::sched_getaffinity(0, sizeof usable, &usable), 0);
    EXPECT_EQ(WorkerPool::contentReaders(), std::min(CPU_COUNT(&usable), 8));
}

TEST(DedicatedThread, EndsWithAStopAndNamesWhy) {
    std::atomic<bool> sawStop{false};
    {
        DedicatedThread thread(DedicatedThread::Why::alertTimer, [&](std::stop_token stop) {
            while (!stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawStop = true;
        });
        EXPECT_EQ(thread.why(), DedicatedThread::Why::alertTimer);
        EXPECT_TRUE(thread.joinable());
    }
    EXPECT_TRUE(sawStop);

    std::promise<int> value;
    auto got = value.get_future();
    DedicatedThread::detached(DedicatedThread::Why::blockingClose, [&value] { value.set_value(7); });
    EXPECT_EQ(got.get(), 7);
}

// A group's owner waits for its own tasks only: one already running is waited for, and those the
// pool has not begun (its one thread is held by other work) are run by the waiting owner.
TEST(TaskGroup, WaitsForItsTasksWithoutWaitingBehindOthers) {
    WorkerPool pool(1);
    std::promise<void> release;
    auto held = release.get_future().share();
    std::promise<void> holding;
    pool.post([&holding, held] {
        holding.set_value();
        held.wait();
    });
    holding.get_future().wait();
    std::atomic<int> ran{0};
    {
        kestrane::TaskGroup group(pool);
        for (int k = 0; k < 5; ++k)
            group.start([&] { ++ran; });
        group.wait();
        EXPECT_EQ(ran.load(), 5);
        group.start([&] { ++ran; });
    } // the group's end waits too
    EXPECT_EQ(ran.load(), 6);
    release.set_value();

    // A task running on the pool when the owner waits is waited for.
    kestrane::TaskGroup group(pool);
    std::atomic<bool> finished{false};
    std::promise<void> begun;
    group.start([&] {
        begun.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    begun.get_future().wait();
    group.wait();
    EXPECT_TRUE(finished);
}
