#include "engine/monitors/SystemMonitor.h"
#include "platform/Machine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <thread>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using Date = SystemMonitor::Date;

// The monitor's world in one place: the next readings the probes give, a timer the test fires by
// hand and an executor that queues what is posted until the test runs it.
class SystemMonitorFixture : public ::testing::Test {
protected:
    SystemMonitor::Readers readers() {
        SystemMonitor::Readers r;
        r.cpuTicks = [this] { return ticks; };
        r.network = [this] { return network; };
        r.memory = [this] { return memory; };
        r.physicalMemory = [] { return std::uint64_t{64} << 30; };
        r.disk = [] { return DiskUsage{1000, 50}; };
        r.battery = [] { return std::nullopt; };
        r.pressure = [] { return MemoryPressure::normal; };
        r.swap = [] { return SwapUsage{0, 0}; };
        r.bootTime = [] { return std::nullopt; };
        r.now = [this] { return now; };
        return r;
    }

    std::unique_ptr<SystemMonitor> monitor() {
        auto made = std::make_unique<SystemMonitor>(
            [this](std::function<void()> work) { posted.push_back(std::move(work)); },
            [this](std::chrono::milliseconds interval, std::chrono::milliseconds tolerance,
                   std::function<void()> ticking) -> SystemMonitor::CancelTimer {
                EXPECT_EQ(interval, 2000ms);
                EXPECT_EQ(tolerance, 500ms);
                tick = std::move(ticking);
                ++timersStarted;
                return [this] { ++timersCancelled; };
            },
            readers());
        made->setOnSnapshotChanged([this] { ++changes; });
        return made;
    }

    // Fires the timer and runs what it posted.
    void fire() {
        ASSERT_TRUE(tick);
        tick();
        while (!posted.empty()) {
            auto work = std::move(posted.front());
            posted.pop_front();
            work();
        }
    }

    static NetworkCounters eth0(std::uint32_t received, std::uint32_t sent) {
        return {{{"eth0", {2, {received, 1}, {sent, 1}}}}, "eth0"};
    }

    std::optional<CPUTicks> ticks = CPUTicks{1000, 1000};
    NetworkCounters network = eth0(0, 0);
    std::optional<MemoryUsage> memory = MemoryUsage{100, 40};
    Date now = Date(1700000000s);
    std::function<void()> tick;
    std::deque<std::function<void()>> posted;
    int timersStarted = 0;
    int timersCancelled = 0;
    int changes = 0;
};

TEST_F(SystemMonitorFixture, TheSecondReadingTurnsCountersIntoShareAndRates) {
    const auto watched = monitor();
    EXPECT_FALSE(watched->snapshot());
    watched->start();
    ASSERT_TRUE(watched->snapshot());
    EXPECT_TRUE(watched->isRunning());
    EXPECT_EQ(watched->snapshot()->cpuUsage, 0.0);
    EXPECT_EQ(watched->snapshot()->bytesInPerSecond, 0.0);
    EXPECT_EQ(watched->snapshot()->memory, (MemoryUsage{100, 40}));
    EXPECT_EQ(watched->snapshot()->pressure, MemoryPressure::normal);

    ticks = CPUTicks{1050, 1150};
    network = eth0(4000, 1000);
    now += 2s;
    fire();
    EXPECT_EQ(watched->snapshot()->cpuUsage, 0.25);
    EXPECT_EQ(watched->snapshot()->bytesInPerSecond, 2000.0);
    EXPECT_EQ(watched->snapshot()->bytesOutPerSecond, 500.0);

    // Ticks that went back, and a clock that went back.
    ticks = CPUTicks{10, 10};
    network = eth0(8000, 2000);
    now -= 1s;
    fire();
    EXPECT_EQ(watched->snapshot()->cpuUsage, 0.0);
    EXPECT_EQ(watched->snapshot()->bytesInPerSecond, 0.0);
    // The time of that reading counts for the next one.
    network = eth0(10000, 2000);
    now += 1s;
    fire();
    EXPECT_EQ(watched->snapshot()->bytesInPerSecond, 2000.0);
}

TEST_F(SystemMonitorFixture, OnlyAChangedSnapshotIsAnnounced) {
    const auto watched = monitor();
    watched->sample(now);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(watched->snapshot()->cpuMeasured) << "one reading of the ticks measures no share";
    // The second reading measures the processor's share, even where it stays 0.
    now += 2s;
    watched->sample(now);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(watched->snapshot()->cpuMeasured);
    now += 2s;
    watched->sample(now); // nothing moved
    EXPECT_EQ(changes, 2);
    memory = MemoryUsage{100, 41};
    watched->sample(now + 2s);
    EXPECT_EQ(changes, 3);

    watched->setDemo(false);
    EXPECT_TRUE(watched->snapshot());
    watched->setDemo(true);
    EXPECT_FALSE(watched->snapshot());
    EXPECT_EQ(changes, 4);
}

TEST_F(SystemMonitorFixture, AFailedMemoryProbeFallsBackToPhysicalMemoryThenToTheLastReading) {
    memory.reset();
    const auto watched = monitor();
    watched->sample(now);
    EXPECT_EQ(watched->snapshot()->memory, (MemoryUsage{std::uint64_t{64} << 30, 0}));
    memory = MemoryUsage{100, 40};
    watched->sample(now + 2s);
    memory.reset();
    watched->sample(now + 4s);
    EXPECT_EQ(watched->snapshot()->memory, (MemoryUsage{100, 40}));
}

TEST_F(SystemMonitorFixture, StopKeepsTheSnapshotAndForgetsThePreviousReading) {
    const auto watched = monitor();
    watched->start();
    watched->start();
    EXPECT_EQ(timersStarted, 1) << "a second start is ignored";
    ticks = CPUTicks{1050, 1150};
    now += 2s;
    fire();
    EXPECT_EQ(watched->snapshot()->cpuUsage, 0.25);

    watched->stop();
    EXPECT_EQ(timersCancelled, 1);
    EXPECT_FALSE(watched->isRunning());
    EXPECT_EQ(watched->snapshot()->cpuUsage, 0.25);
    ticks = CPUTicks{2000, 2000};
    watched->start();
    EXPECT_EQ(watched->snapshot()->cpuUsage, 0.0) << "the first reading after stop has no share";
}

TEST_F(SystemMonitorFixture, ReleasingTheMonitorCancelsItsTimerAndDropsTicksInFlight) {
    auto watched = monitor();
    watched->start();
    tick(); // posted, not yet run
    watched.reset();
    EXPECT_EQ(timersCancelled, 1);
    ASSERT_EQ(posted.size(), 1U);
    posted.front()(); // finds the monitor gone
}

TEST_F(SystemMonitorFixture, DiskIsLowBelowATenthFree) {
    SystemSnapshot snapshot;
    EXPECT_FALSE(snapshot.isDiskLow());
    snapshot.disk = DiskUsage{0, 0};
    EXPECT_FALSE(snapshot.isDiskLow());
    snapshot.disk = DiskUsage{1000, 100};
    EXPECT_FALSE(snapshot.isDiskLow());
    snapshot.disk = DiskUsage{1000, 99};
    EXPECT_TRUE(snapshot.isDiskLow());
}

// The numbers of a command's output line that starts with `label`.
std::vector<double> figures(const std::string& command, const std::string& label) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(label, 0) != 0) continue;
        std::istringstream words(line.substr(label.size()));
        std::vector<double> found;
        std::string word;
        while (words >> word) {
            try {
                found.push_back(std::stod(word));
            } catch (const std::exception&) {
            }
        }
        return found;
    }
    return {};
}

// The memory in use by free's own columns, as the monitor counts it: the total less what is free
// and less the file pages. free's "used" column is the total less its estimate of available
// memory, which the monitor does not follow. Its "buff/cache" column also holds the reclaimable
// slab, which the monitor counts as used, and shared memory, which the kernel keeps among the
// anonymous pages: the monitor's figure lies between the two bounds.
struct FreeBounds {
    double low = 0;
    double high = 0;
};
std::optional<FreeBounds> freeBounds() {
    const auto columns = figures("free -b", "Mem:"); // total used free shared buff/cache available
    const auto slab = figures("grep '^SReclaimable:' /proc/meminfo", "SReclaimable:");
    const auto shared = figures("grep '^Shmem:' /proc/meminfo", "Shmem:");
    if (columns.size() < 5 || slab.empty() || shared.empty()) return std::nullopt;
    const double low = columns[0] - columns[2] - columns[4] + slab[0] * 1024;
    return FreeBounds{low, low + shared[0] * 1024};
}

TEST(SystemMonitorLive, MemoryAndStartupVolumeAgreeWithFreeAndDf) {
    SystemMonitor watched([](std::function<void()> work) { work(); },
                          [](auto, auto, auto) -> SystemMonitor::CancelTimer { return [] {}; });
    const auto freeMemory = figures("free -b", "Mem:");
    ASSERT_GE(freeMemory.size(), 2U);
    // Memory in use moves by hundreds of megabytes a second on a busy machine: the monitor's
    // reading must lie within 1 % of free's readings taken just before and just after it, in one
    // of a few tries.
    bool agreed = false;
    double used = 0;
    FreeBounds before, after;
    for (int attempt = 0; attempt < 5 && !agreed; ++attempt) {
        const auto first = freeBounds();
        watched.sample(std::chrono::system_clock::now());
        const auto second = freeBounds();
        ASSERT_TRUE(first && second && watched.snapshot());
        used = static_cast<double>(watched.snapshot()->memory.used);
        before = *first;
        after = *second;
        const double slack = freeMemory[0] * 0.01;
        agreed = used >= std::min(before.low, after.low) - slack &&
                 used <= std::max(before.high, after.high) + slack;
    }
    EXPECT_TRUE(agreed) << "monitor " << used << ", free " << before.low << "–" << before.high << " and "
                        << after.low << "–" << after.high;
    const auto& snapshot = *watched.snapshot();
    EXPECT_NEAR(static_cast<double>(snapshot.memory.total), freeMemory[0], freeMemory[0] * 0.01);
    ASSERT_TRUE(snapshot.disk);
    const auto sizes = figures("df -B1 --output=size,avail / | tail -n1", "");
    ASSERT_EQ(sizes.size(), 2U);
    EXPECT_NEAR(static_cast<double>(snapshot.disk->total), sizes[0], sizes[0] * 0.01);
    EXPECT_NEAR(static_cast<double>(snapshot.disk->available), sizes[1], sizes[0] * 0.01);
    EXPECT_TRUE(snapshot.bootTime);
    EXPECT_TRUE(snapshot.swap);
}

TEST(SystemMonitorLive, OneBusyCoreShowsInTheShareOfATwoSecondInterval) {
    SystemMonitor watched([](std::function<void()> work) { work(); },
                          [](auto, auto, auto) -> SystemMonitor::CancelTimer { return [] {}; });
    std::atomic<bool> done = false;
    std::thread busy([&] {
        volatile std::uint64_t spin = 0;
        while (!done.load(std::memory_order_relaxed))
            spin = spin + 1;
    });
    watched.sample(std::chrono::system_clock::now());
    std::this_thread::sleep_for(2s);
    watched.sample(std::chrono::system_clock::now());
    done = true;
    busy.join();
    // A little below one core's share: the kernel counts ticks, and the start falls between two.
    EXPECT_GE(watched.snapshot()->cpuUsage, 0.95 / Machine::onlineProcessors());
}

} // namespace
} // namespace kestrane
