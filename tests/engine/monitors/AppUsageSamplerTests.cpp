/*
 * Checks how counters of single processes become one row per app with processor share, memory and
 * watts, and how rows are ranked and offered for quitting. Readings come from `read` or `live` and
 * go into `sample`, which compares them with those of the call before, so a share needs two
 * samples at different times. Hand-made readings fix the arithmetic, a made-up proc folder fixes
 * the reading, and a real busy program checks both together. Times and processor counts are
 * nanoseconds.
 */
#include "engine/monitors/AppUsageSampler.h"
#include "platform/Machine.h"
#include "tests/fixtures/FixtureProcess.h"
#include "tests/fixtures/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using SampledReading = AppUsageSampler::Reading;
using testing::TempDir;

constexpr std::uint64_t second = 1000000000;

TEST(AppUsageSamplerTest, TheOutermostBundleKeepsItsExtensionAsWritten) {
    struct Case {
        const char* program;
        std::optional<std::string> bundle;
    };
    // The first bundle in the path wins, so a helper app counts for the app around it. A path that
    // ends at the bundle names no program inside it, and ".apps" is a different extension; both
    // give nothing.
    const Case cases[] = {
        {"/Applications/Foo.app/Contents/MacOS/Foo", "/Applications/Foo.app"},
        {"/Applications/Foo.APP/Contents/MacOS/Foo", "/Applications/Foo.APP"},
        {"/A/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/x", "/A/Outer.app"},
        {"/usr/bin/yes", std::nullopt},
        {"/Applications/Foo.app", std::nullopt},
        {"/Applications/Foo.apps/x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppUsageSampler::appBundle(c.program), c.bundle) << c.program;
}

// The rows of a sample by bundle path.
std::map<std::string, AppUsage> byBundle(const std::optional<std::vector<AppUsage>>& rows) {
    // A sample of nullopt turns into an empty map, so a later `at` throws and fails the test. Of
    // two rows with the same bundle only the first would be kept.
    std::map<std::string, AppUsage> found;
    if (rows)
        for (const AppUsage& row : *rows)
            found.emplace(row.bundle.string(), row);
    return found;
}

TEST(AppUsageSamplerTest, SharesComeFromTheDifferencesOfOneProgramUnderOnePid) {
    const std::string foo = "/Applications/Foo.app/Contents/MacOS/Foo";
    const std::string fooHelper = "/Applications/Foo.app/Contents/MacOS/Helper";
    const std::string bar = "/Applications/Bar.app/Contents/MacOS/Bar";
    // Two cores, so one core fully used is a share of 50 percent.
    AppUsageSampler sampler(2);

    auto first = byBundle(
        sampler.sample(std::vector<SampledReading>{{10, foo, std::nullopt, 1 * second, 100, std::nullopt},
                                                   {11, fooHelper, std::nullopt, 0, 50, std::nullopt},
                                                   {12, bar, std::nullopt, 5 * second, 7, std::nullopt},
                                                   {13, "/usr/bin/yes", std::nullopt, 0, 1, std::nullopt}},
                       100 * second));
    ASSERT_EQ(first.size(), 2U) << "a program outside any bundle counts nowhere";
    // Memory adds up over the app's processes, 100 + 50, and is known at once. The share is
    // nullopt since there is nothing to compare with yet.
    EXPECT_EQ(first.at("/Applications/Foo.app"),
              (AppUsage{"/Applications/Foo.app", "Foo", std::nullopt, 150, std::nullopt}));

    // Two seconds later: Foo used one core for a second, its helper half a second; pid 12 now runs
    // another program; a new process of Bar adds memory only.
    auto second2 = byBundle(sampler.sample(
        std::vector<SampledReading>{
            {10, foo, std::nullopt, 2 * second, 100, std::nullopt},
            {11, fooHelper, std::nullopt, second / 2, 60, std::nullopt},
            {12, "/Applications/Bar.app/Contents/MacOS/Other", std::nullopt, 9 * second, 7, std::nullopt},
            {14, bar, "/Applications/Foo.app/Contents/MacOS/Foo", 0, 3, std::nullopt}},
        102 * second));
    EXPECT_EQ(second2.at("/Applications/Foo.app").cpuPercent, 37.5); // 1.5 s over 2 s on 2 cores
    // 100 + 60 from pids 10 and 11. Pid 14 names Foo's program in its third field, yet its 3 bytes
    // count for Bar, where its own program lies.
    EXPECT_EQ(second2.at("/Applications/Foo.app").memoryBytes, 160U);
    EXPECT_EQ(second2.at("/Applications/Foo.app").watts, std::nullopt)
        << "no energy count: no watts, never 0";
    // The count of pid 12 rose from 5 s to 9 s, but under another program, so the difference is
    // dropped, and pid 14 has no earlier reading. The share is 0 and not nullopt because a
    // comparison did take place.
    EXPECT_EQ(second2.at("/Applications/Bar.app").cpuPercent, 0.0);
    EXPECT_EQ(second2.at("/Applications/Bar.app").memoryBytes, 10U);

    // No time passed: no shares. No readings: the baseline is gone.
    EXPECT_EQ(byBundle(sampler.sample(
                           std::vector<SampledReading>{{10, foo, std::nullopt, 3 * second, 1, std::nullopt}},
                           102 * second))
                  .at("/Applications/Foo.app")
                  .cpuPercent,
              std::nullopt);
    // Had the baseline of 3 s at time 102 survived this call, the next sample would show 1 s over
    // 4 s on 2 cores, 12.5 percent, instead of no share.
    EXPECT_EQ(sampler.sample(std::nullopt, 104 * second), std::nullopt);
    EXPECT_EQ(byBundle(sampler.sample(
                           std::vector<SampledReading>{{10, foo, std::nullopt, 4 * second, 1, std::nullopt}},
                           106 * second))
                  .at("/Applications/Foo.app")
                  .cpuPercent,
              std::nullopt);
}

TEST(AppUsageSamplerTest, EnergyCountsGiveWattsAndTheShareStopsAtAllCores) {
    const std::string foo = "/Applications/Foo.app/Contents/MacOS/Foo";
    AppUsageSampler sampler(0); // taken as one core
    sampler.sample(std::vector<SampledReading>{{10, foo, std::nullopt, 0, 1, 1000}}, second);
    // Three seconds of processor time within one second would be 300 percent of the single core
    // and is capped at 100. The energy count grows by 3000000000 in that second, and 3.0 watts
    // come out, so it counts nanojoules.
    const auto rows = byBundle(sampler.sample(
        std::vector<SampledReading>{{10, foo, std::nullopt, 3 * second, 1, 3000001000}}, 2 * second));
    EXPECT_EQ(rows.at("/Applications/Foo.app").cpuPercent, 100.0);
    EXPECT_EQ(rows.at("/Applications/Foo.app").watts, 3.0);
}

TEST(AppUsageSamplerTest, ReadsCountersOfProcessesWithAProgramAndMemoryOfTheirOwn) {
    const TempDir proc("proc");
    // Processor times in the proc folder are in clock ticks, whose rate depends on the system, so
    // the fixture is written in multiples of it.
    const long ticks = sysconf(_SC_CLK_TCK);
    testing::addFixtureProcess(proc.path(), 7, "/Applications/Foo.app/Contents/MacOS/Foo", 3 * ticks, ticks,
                               "RssAnon:\t  100 kB\nVmSwap:\t  20 kB\n");
    testing::addFixtureProcess(proc.path(), 2, "", 0, 0, ""); // a kernel thread
    testing::addFixtureProcess(proc.path(), 9, "/usr/bin/yes", 0, 0,
                               "VmSwap: 0 kB\n"); // no anonymous memory line
    testing::addFixtureProcess(proc.path(), 8, "/usr/bin/sleep", ticks, ticks,
                               "RssAnon:\t  64 kB\nVmSwap:\t  0 kB\n"); // in no app bundle
    const auto readings = AppUsageSampler::read(Processes(proc.path()));
    ASSERT_TRUE(readings);
    ASSERT_EQ(readings->size(), 1U);
    // The two times 3 * ticks and ticks add up to 4 s, and anonymous memory plus swap, 100 + 20
    // kB, gives 120 * 1024 bytes.
    EXPECT_EQ(readings->front(), (SampledReading{7, "/Applications/Foo.app/Contents/MacOS/Foo", std::nullopt,
                                                 4 * second, 120 * 1024, std::nullopt}));
    // A proc folder that cannot be read gives nullopt, so it is not mistaken for one without apps.
    EXPECT_EQ(AppUsageSampler::read(Processes(proc / "missing")), std::nullopt);
}

TEST(AppUsageSamplerTest, ABusyProgramInABundleShowsOneCoresShare) {
    const TempDir apps("apps");
    const fs::path program = apps / "Busy.app/Contents/MacOS/Busy";
    fs::create_directories(program.parent_path());
    // The copy gives the process a program path inside a bundle; started from /usr/bin it would
    // belong to no app.
    fs::copy_file("/usr/bin/yes", program);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The output is endless and goes to /dev/null. If exec fails, `_exit` ends the child at
        // once, so it never runs on as a second copy of the test.
        const int sink = ::open("/dev/null", O_WRONLY);
        ::dup2(sink, STDOUT_FILENO);
        ::execl(program.c_str(), "Busy", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto now = [] {
        // Uses the clock's raw count as nanoseconds, so it relies on a steady clock that ticks in
        // them.
        return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    };
    // The program's own processor clock, read beside each sample: on a busy machine it may get
    // less than a core, and the sample must show the share it really got.
    clockid_t clock{};
    ASSERT_EQ(::clock_getcpuclockid(child, &clock), 0);
    const auto cpuNanos = [clock] {
        timespec time{};
        ::clock_gettime(clock, &time);
        return static_cast<double>(time.tv_sec) * 1e9 + static_cast<double>(time.tv_nsec);
    };
    AppUsageSampler sampler(Machine::onlineProcessors());
    // Gives the child time to get through exec. Before that the pid still runs the test's own
    // program, and a baseline taken under another program is not compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The program's clock is read just before and just after each sample: the sampler reads the
    // program somewhere in between, so however long a busy machine holds the test up there, the
    // share it shows lies between the least and the most the program can have run.
    const std::uint64_t firstAt = now();
    const double beforeFirst = cpuNanos();
    sampler.sample(AppUsageSampler::live(), firstAt);
    const double afterFirst = cpuNanos();
    // The second sample waits until the program has had half a second of processor time, so clock
    // ticks stay a small part of its share however busy the machine is.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (cpuNanos() - afterFirst < 5e8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint64_t secondAt = now();
    const double beforeSecond = cpuNanos();
    const auto rows = byBundle(sampler.sample(AppUsageSampler::live(), secondAt));
    const double afterSecond = cpuNanos();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ASSERT_EQ(rows.count((apps / "Busy.app").string()), 1U);
    const AppUsage& busy = rows.at((apps / "Busy.app").string());
    EXPECT_EQ(busy.name, "Busy");
    // The share of one core among all processors: 25 percent on a machine with 4.
    const double oneCore = 100.0 / Machine::onlineProcessors();
    ASSERT_TRUE(busy.cpuPercent);
    ASSERT_GE(beforeSecond - afterFirst, 5e8) << "the program hardly ran";
    // Processor time is counted in clock ticks: a tick at each end widens the bounds.
    const double tick = 1e9 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    // Turns processor time into the sampler's unit, over the same two times the sampler was given.
    // Half a second of work within 1 s on 4 processors is 12.5 percent.
    const auto share = [&](double nanos) {
        return 100.0 * nanos / static_cast<double>(secondAt - firstAt) / Machine::onlineProcessors();
    };
    // The least it can have run is the time between the end of the first sample and the start of
    // the second.
    EXPECT_GE(*busy.cpuPercent, share(beforeSecond - afterFirst - 2 * tick));
    // The most it can have run reaches from before the first sample to after the second.
    EXPECT_LE(*busy.cpuPercent, share(afterSecond - beforeFirst + 2 * tick));
    // The program keeps one core busy at most; the tenth on top leaves room for the coarse ticks.
    EXPECT_LT(*busy.cpuPercent, oneCore * 1.1);
    EXPECT_GT(busy.memoryBytes, 0U);
    EXPECT_EQ(busy.watts, std::nullopt);
}

TEST(AppUsageTest, TopRanksRowsAboveTheFloorAndEqualKeysByName) {
    // Built so that each measure drops rows for its own reason: c is below the floor for processor
    // share and watts, d has no share and a has no watts.
    const std::vector<AppUsage> rows{{"/A/b.app", "b", 5.0, 2000000, 0.5},
                                     {"/A/a.app", "a", 5.0, 999999, std::nullopt},
                                     {"/A/c.app", "c", 0.05, 3000000, 0.005},
                                     {"/A/d.app", "d", std::nullopt, 1000000, 2.0}};
    const auto names = [](const std::vector<AppUsage>& ranked) {
        std::vector<std::string> found;
        for (const AppUsage& row : ranked)
            found.push_back(row.name);
        return found;
    };
    // a and b tie at 5.0, so the name decides, although b comes first in the input.
    EXPECT_EQ(names(AppUsage::top(rows, AppUsage::Measure::cpu, 5)), (std::vector<std::string>{"a", "b"}));
    // Four rows have memory, but the limit of 2 keeps only the largest, 3000000 and 2000000.
    EXPECT_EQ(names(AppUsage::top(rows, AppUsage::Measure::memory, 2)), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(names(AppUsage::top(rows, AppUsage::Measure::energy, 5)), (std::vector<std::string>{"d", "b"}));
}

TEST(AppUsageTest, QuitIsOfferedForRegularAppsOtherThanOursAndTheSystems) {
    const fs::path own = "/Applications/Kestrane.app";
    EXPECT_TRUE(AppUsage::offersQuit("/Applications/Foo.app", true, own));
    EXPECT_FALSE(AppUsage::offersQuit("/Applications/Foo.app", false, own));
    // The "./" must not hide that this is our own app, so the paths cannot be compared as plain
    // text.
    EXPECT_FALSE(AppUsage::offersQuit("/Applications/./Kestrane.app", true, own));
    EXPECT_FALSE(AppUsage::offersQuit("/System/Library/CoreServices/Finder.app", true, own));
    EXPECT_FALSE(AppUsage::offersQuit("/Library/Apple/System/X.app", true, own));

    struct Running {
        std::optional<fs::path> url;
        bool regular;
    };
    // Only the first may be chosen: its trailing slash does not matter. The others have no path,
    // are not regular, or belong to another app.
    const std::vector<Running> running{{"/Applications/Foo.app/", true},
                                       {std::nullopt, true},
                                       {"/Applications/Foo.app", false},
                                       {"/Applications/Bar.app", true}};
    const auto quit = AppUsage::toQuit<Running>(
        running, "/Applications/Foo.app", [](const Running& item) { return item.url; },
        [](const Running& item) { return item.regular; });
    ASSERT_EQ(quit.size(), 1U);
    // The item comes back as it was passed in, slash included.
    EXPECT_EQ(quit.front().url, fs::path("/Applications/Foo.app/"));
}

} // namespace
} // namespace kestrane
