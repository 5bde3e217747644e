/*
 * Checks when the island samples the system and what it keeps of the readings. The fixture
 * replaces both the readers and the clock, so advancing the virtual clock fires the sampling timer
 * and the number of samples is exact. Each sample feeds the histories, and some of them also send
 * a temperature request, which stays open until the test calls the stored callback.
 */
#include "app/notch/IslandSystemValues.h"
#include "tests/app/notch/VirtualClock.h"

#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

// The values over readings the test sets, on a virtual clock; every sample is counted, and the
// temperature requests wait until the test answers them.
class SystemValues : public ::testing::Test {
protected:
    // Both the timer and the time stamps must come from the same virtual clock, or the length of a
    // pause would not match the samples. The clock counts seconds, hence the factor of 1000 for
    // milliseconds.
    SystemValues() {
        values.now = [this] {
            return IslandSystemValues::Clock::time_point() +
                   std::chrono::milliseconds(static_cast<long>(clock.now() * 1000));
        };
        values.readTemperature = [this](std::function<void(std::optional<double>)> done) {
            // Notes the number of the sample that asked, which shows the rhythm of the requests.
            temperatureAsks.push_back(samples);
            pendingTemperature = std::move(done);
        };
    }

    SystemMonitor::Readers readers() {
        SystemMonitor::Readers r;
        r.cpuTicks = [] { return std::nullopt; };
        r.network = [] { return NetworkCounters{}; };
        // Memory is read once per sample, so this reader doubles as the sample counter.
        r.memory = [this] {
            ++samples;
            return std::optional(memory);
        };
        r.physicalMemory = [] { return std::uint64_t{0}; };
        r.disk = [this] { return disk; };
        r.battery = [] { return std::optional<BatteryState>(); };
        r.pressure = [] { return std::optional<MemoryPressure>(); };
        r.swap = [] { return std::optional<SwapUsage>(); };
        r.bootTime = [] { return std::optional<SystemMonitor::Date>(); };
        r.now = [] { return std::chrono::system_clock::now(); };
        return r;
    }

    testing::VirtualClock clock;
    int samples = 0;
    MemoryUsage memory{1000, 250};
    std::optional<DiskUsage> disk = DiskUsage{100, 40};
    std::vector<int> temperatureAsks;
    std::function<void(std::optional<double>)> pendingTemperature;
    // Declared last because it takes the clock and reads the members above; it is also destroyed
    // before them.
    IslandSystemValues values{clock, readers()};
};

TEST_F(SystemValues, SamplesOnlyWhileRunningAndStartsOnce) {
    clock.advance(10);
    EXPECT_EQ(samples, 0) << "an idle island reads nothing";
    values.start(false);
    values.start(false);
    EXPECT_EQ(samples, 1);
    clock.advance(2);
    // One sample at the start and four in 2 s make 5; a second timer from the repeated start would
    // give more.
    EXPECT_EQ(samples, 5) << "one timer, twice a second";
    values.stop();
    clock.advance(10);
    EXPECT_EQ(samples, 5);
    EXPECT_EQ(clock.pendingCount(), 0u);
    ASSERT_TRUE(values.latest().has_value());
    // 250 of 1000 used is 0.25; 40 of 100 available leaves 0.6 used.
    EXPECT_EQ(values.memory().back(), 0.25);
    EXPECT_DOUBLE_EQ(values.disk().back(), 0.6);
}

TEST_F(SystemValues, HistoriesKeepTheLast24AndSurviveAShortPause) {
    values.start(false);
    // The start and 29 ticks give 30 samples. The last 24 belong to i = 6 to 29, so the history
    // runs from 60/1000 to 290/1000.
    for (int i = 1; i < 30; ++i) {
        memory.used = static_cast<std::uint64_t>(i * 10);
        clock.advance(0.5);
    }
    ASSERT_EQ(values.memory().size(), 24u);
    EXPECT_DOUBLE_EQ(values.memory().front(), 0.06);
    EXPECT_DOUBLE_EQ(values.memory().back(), 0.29);
    values.stop();
    clock.advance(30);
    values.start(false);
    EXPECT_EQ(values.memory().size(), 24u) << "30 s closed keeps the sparklines";
    values.stop();
    clock.advance(61);
    memory = {0, 0};
    disk = DiskUsage{0, 0};
    values.start(false);
    EXPECT_EQ(values.memory(), IslandSystemValues::History{0.0})
        << "61 s closed starts afresh; no total is 0";
    EXPECT_TRUE(values.disk().empty()) << "a disk without a total adds nothing";
}

TEST_F(SystemValues, TemperatureEveryFourthSampleScaledFrom20To100Degrees) {
    values.start(false);
    clock.advance(4);
    // 4 s bring eight more samples after the first, nine in all, and the first, fifth and ninth
    // ask.
    EXPECT_EQ(temperatureAsks, (std::vector<int>{1, 5, 9}));
    struct Case {
        std::optional<double> celsius;
        std::optional<double> scaled;
    };
    // 60 degrees lie at (60 - 20) / 80 = 0.5; 110 and 10 are cut to 1 and 0. A missing reading
    // clears the current value but adds nothing to the history.
    for (const Case& c : {Case{60, 0.5}, Case{110, 1.0}, Case{10, 0.0}, Case{std::nullopt, std::nullopt}}) {
        const auto before = values.temperatures().size();
        pendingTemperature(c.celsius);
        EXPECT_EQ(values.temperature(), c.celsius);
        if (c.scaled) {
            ASSERT_EQ(values.temperatures().size(), before + 1);
            EXPECT_DOUBLE_EQ(values.temperatures().back(), *c.scaled);
        } else {
            EXPECT_EQ(values.temperatures().size(), before);
        }
    }
    // The rhythm counts samples since creation, across a stop.
    values.stop();
    // The restart takes sample 10, which does not ask; 1.5 s later sample 13 does.
    values.start(false);
    EXPECT_EQ(temperatureAsks.back(), 9);
    clock.advance(1.5);
    EXPECT_EQ(temperatureAsks.back(), 13);
}

} // namespace
} // namespace kestrane::ui
