/*
 * Checks what the widget providers read and when they ask to be reloaded. `WidgetServices` is a
 * set of replaceable functions, and the fixture points them at a temporary folder and at fixed
 * readings. Providers take the current time as an argument, so entry dates and reload policies can
 * be compared exactly. One test puts the live functions back and works with a real child process.
 * The last ones cover link addresses and widget names on the command line, which need no sources.
 */
#include "shared/suitefiles/JsonText.h"
#include "tests/fixtures/TempDir.h"
#include "widgets/providers/FreeSpaceProvider.h"
#include "widgets/providers/KeepAwakeProvider.h"
#include "widgets/providers/MacStateProvider.h"
#include "widgets/providers/OverviewProvider.h"
#include "widgets/providers/WidgetArea.h"
#include "widgets/providers/WidgetChoice.h"
#include "widgets/providers/WidgetFiles.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kestrane;
using namespace kestrane::widgets;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

Clock::time_point providerDate(const char* iso) {
    return *JsonText::parseIsoDate(iso);
}

// Sources over a fixture folder and fixed readings; holders never run unless a test says so.
struct FixtureSources {
    kestrane::testing::TempDir dir{"widgets"};
    WidgetServices sources;
    FixtureSources() {
        // The function holds `this`, so a fixture must stay where it was built; a copy's `sources`
        // would still point to the first one's folder.
        sources.folder = [this] { return std::optional(dir.path()); };
        // Two hours before `T0` and one before the default session start, so sessions written by
        // `session()` count as begun since this boot.
        sources.bootTime = [] { return std::optional(providerDate("2030-01-01T08:00:00Z")); };
        sources.holderRuns = [](const KeepAwakeSnapshot::Holder&) { return false; };
        sources.startupVolume = [] { return std::optional(Mounts::Space{4096, 1000, 250, false}); };
        sources.memoryPressure = [] { return std::optional(MemoryPressure::warning); };
        sources.swap = [] { return std::optional(SwapUsage{100, 40}); };
        sources.battery = [] { return std::optional<BatteryState>(); };
    }
    void write(std::string_view name, const std::string& text) const {
        std::ofstream(dir / fs::path(name)) << text;
    }
    // Without `end` the session is open. The record names no holder, so its start compared with
    // the boot time decides whether it still runs.
    void session(std::optional<Clock::time_point> end,
                 Clock::time_point started = providerDate("2030-01-01T09:00:00Z")) const {
        KeepAwakeSnapshot snapshot{
            KeepAwakeSnapshot::Session{started, end, std::nullopt, false, true, true, std::nullopt}};
        snapshot.write(dir / KeepAwakeSnapshot::fileName);
    }
};

const auto T0 = providerDate("2030-01-01T10:00:00Z");

TEST(KeepAwakeProvider, TimelineFollowsTheRecord) {
    FixtureSources fixture;
    // No file providerDate all, and the idle record: one idle entry, no reload until the app asks.
    for (const bool idleFile : {false, true}) {
        // The first round must run before any file exists; the second writes the idle record and
        // expects the same result.
        if (idleFile) fixture.write(KeepAwakeSnapshot::fileName, "{}");
        const auto idle = KeepAwakeProvider::timeline(T0, fixture.sources);
        ASSERT_EQ(idle.entries.size(), 1u);
        EXPECT_FALSE(idle.entries[0].session);
        EXPECT_EQ(idle.policy, ReloadPolicy::never());
    }
    // With an end: an entry providerDate the end without the session, even after the reload date.
    for (const auto end : {T0 + 10min, T0 + 2h}) {
        // The reload is due at 10:15. An end at 10:10 comes before it and one at 12:00 long after,
        // yet both get their entry.
        fixture.session(end);
        const auto timeline = KeepAwakeProvider::timeline(T0, fixture.sources);
        ASSERT_EQ(timeline.entries.size(), 2u);
        EXPECT_EQ(timeline.entries[0].date, T0);
        EXPECT_TRUE(timeline.entries[0].session);
        EXPECT_EQ(timeline.entries[1].date, end);
        EXPECT_FALSE(timeline.entries[1].session);
        EXPECT_EQ(timeline.policy, ReloadPolicy::after(T0 + 900s));
    }
    // An open session has no end entry, but unlike the idle state it still asks for a reload.
    fixture.session(std::nullopt);
    const auto open = KeepAwakeProvider::timeline(T0, fixture.sources);
    EXPECT_EQ(open.entries.size(), 1u);
    EXPECT_EQ(open.policy, ReloadPolicy::after(T0 + 900s));
    // A session left from before the last boot is over.
    fixture.session(std::nullopt, providerDate("2030-01-01T07:59:59Z"));
    // 07:59:59 is one second before the fixture's boot time.
    EXPECT_FALSE(KeepAwakeProvider::timeline(T0, fixture.sources).entries[0].session);
}

TEST(KeepAwakeProvider, HostileRecordsReadAsAbsentAtOnce) {
    FixtureSources fixture;
    const fs::path file = fixture.dir / KeepAwakeSnapshot::fileName;
    const auto started = Clock::now();
    // Opening a FIFO for reading normally waits until somebody opens it for writing, and here
    // nobody does. The reader has to give up on it without waiting.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(WidgetFiles::keepAwakeSession(T0, fixture.sources));
    fs::remove(file);
    // This file never ends, so a reader that went on to the end would not return.
    fs::create_symlink("/dev/zero", file);
    EXPECT_FALSE(WidgetFiles::keepAwakeSession(T0, fixture.sources));
    // The link has to go first, or the next write would follow it to the device instead of
    // creating a file.
    fs::remove(file);
    // Ten megabytes of a valid-looking record with padding.
    std::string big = R"({"session":{"started":"2030-01-01T09:00:00Z","frontmostOnly":false,)"
                      R"("keepsDisplayAwake":false,"isHolding":true}})";
    // Trailing blanks are allowed in JSON, so the padding leaves the record well formed and adds
    // only size.
    big.append(10 * 1024 * 1024, ' ');
    fixture.write(KeepAwakeSnapshot::fileName, big);
    EXPECT_FALSE(WidgetFiles::keepAwakeSession(T0, fixture.sources));
    // The bound covers the FIFO, the link and the large file together.
    EXPECT_LT(Clock::now() - started, 1s);
    // And the same for the summary: a FIFO in place of widget.json.
    ASSERT_EQ(::mkfifo((fixture.dir / WidgetSummary::fileName).c_str(), 0600), 0);
    EXPECT_FALSE(WidgetFiles::summary(fixture.sources));
    // No folder providerDate all.
    fixture.sources.folder = [] { return std::optional<fs::path>(); };
    EXPECT_FALSE(WidgetFiles::keepAwakeSession(T0, fixture.sources));
    EXPECT_FALSE(WidgetFiles::summary(fixture.sources));
}

TEST(KeepAwakeProvider, HolderMustBeTheSameLiveProcess) {
    FixtureSources fixture;
    // Brings back the live boot time and holder check, which this test is about. Only the folder
    // is replaced again, so that the record still comes from the fixture.
    fixture.sources = WidgetServices();
    fixture.sources.folder = [&fixture] { return std::optional(fixture.dir.path()); };
    const pid_t child = ::fork();
    // The child must not return into the test code. `_exit` skips destructors, so even after a
    // failed `execl` the child does not remove the folder the parent is using.
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // The child has exec'd once its start time can be read; the start time does not change then.
    const auto start = KeepAwakeSnapshot::Holder::startTime(child);
    ASSERT_TRUE(start);
    const auto booted = *SystemReadings().bootTime();
    const auto live = Clock::now();
    // End, flags and file stay the same in every record; only holder and start differ, so each
    // result below comes down to those two.
    auto write = [&](KeepAwakeSnapshot::Holder holder, Clock::time_point started) {
        KeepAwakeSnapshot{
            KeepAwakeSnapshot::Session{started, live + 1h, std::nullopt, false, false, true, holder}}
            .write(fixture.dir / KeepAwakeSnapshot::fileName);
    };
    write({child, *start}, live - 1min);
    EXPECT_TRUE(WidgetFiles::keepAwakeSession(live, fixture.sources));
    // The right process id with another start time stands for a different process that was given
    // the same id.
    write({child, *start + 1}, live - 1min);
    EXPECT_FALSE(WidgetFiles::keepAwakeSession(live, fixture.sources)) << "start off by one";
    // A wall clock stepped forward puts the boot after the session's start; the holder's start,
    // counted from this boot, still shows the session runs.
    write({child, *start}, booted - 1s);
    EXPECT_TRUE(WidgetFiles::keepAwakeSession(live, fixture.sources)) << "clock stepped";
    // Writes the matching record again, so that the kill is the only thing that changes before the
    // last check.
    write({child, *start}, live - 1min);
    ::kill(child, SIGKILL);
    // A killed child keeps its process id until it is waited for, so the check has to come after
    // `waitpid`.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(WidgetFiles::keepAwakeSession(live, fixture.sources)) << "after kill";
}

TEST(OverviewProvider, EndEntryOnlyBeforeTheReload) {
    FixtureSources fixture;
    struct Case {
        std::optional<Clock::duration> endIn;
        std::size_t entries;
    };
    // The reload comes after 900 s. Only the end at 600 s falls before it and gets an entry; at
    // exactly 900 s or later the reloaded timeline shows the end. `KeepAwakeProvider` differs here
    // and adds the entry even for an end two hours away.
    for (const auto& c : {Case{std::nullopt, 1}, Case{600s, 2}, Case{900s, 1}, Case{2h, 1}}) {
        fixture.session(c.endIn ? std::optional(T0 + *c.endIn) : std::nullopt);
        const auto timeline = OverviewProvider::timeline(T0, fixture.sources);
        ASSERT_EQ(timeline.entries.size(), c.entries);
        EXPECT_EQ(timeline.policy, ReloadPolicy::after(T0 + 900s));
        EXPECT_TRUE(timeline.entries[0].keepAwake);
        if (c.entries == 2) {
            const auto& ended = timeline.entries[1];
            EXPECT_EQ(ended.date, T0 + *c.endIn);
            EXPECT_FALSE(ended.keepAwake);
            // The end entry repeats the readings of the first, since nothing newer is known for
            // that later moment. Only the session is gone.
            EXPECT_EQ(ended.space.free, timeline.entries[0].space.free);
            EXPECT_EQ(ended.state.swap, timeline.entries[0].state.swap);
        }
    }
}

TEST(FreeSpaceProvider, ReadsVolumeAndSummary) {
    FixtureSources fixture;
    fixture.write(WidgetSummary::fileName, R"({"lastCleanup":"2029-12-29T10:00:00Z","lastFreed":4200})");
    const auto timeline = FreeSpaceProvider::timeline(T0, fixture.sources);
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_EQ(timeline.policy, ReloadPolicy::after(T0 + 900s));
    const auto& entry = timeline.entries[0];
    // The volume reports blocks, the entry holds bytes: 250 blocks of 4096 make 1024000 bytes
    // free.
    EXPECT_EQ(entry.free, 250 * 4096);
    EXPECT_EQ(entry.total, 1000 * 4096);
    ASSERT_TRUE(entry.summary);
    EXPECT_EQ(entry.summary->lastFreed, 4200);
    // A volume that cannot be read leaves both figures out; huge counts stop providerDate the largest.
    fixture.sources.startupVolume = [] { return std::optional<Mounts::Space>(); };
    const auto unread = FreeSpaceProvider::read(T0, fixture.sources);
    EXPECT_FALSE(unread.free);
    EXPECT_FALSE(unread.total);
    // 2^40 bytes per block times 2^30 free blocks would be 2^70 bytes, far beyond a signed 64-bit
    // count.
    fixture.sources.startupVolume = [] {
        return std::optional(Mounts::Space{1ULL << 40, 1ULL << 40, 1ULL << 30, false});
    };
    const auto huge = FreeSpaceProvider::read(T0, fixture.sources);
    EXPECT_EQ(huge.free, std::numeric_limits<std::int64_t>::max());
}

TEST(FreeSpaceEntry, UsedShareAndLowSpace) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::optional<std::int64_t> free, total;
        std::optional<double> fraction;
        bool low;
    };
    // The share is 1 - free/total, and 2000 free of 1000 gives 0 rather than a negative share.
    // Space is low when ten times free is less than total: 100 of 1001 is low, 100 of 1000 is not.
    // `largest` ends in 7, so dividing by ten drops a remainder of 7: ten times `largest / 10`
    // falls 7 short and is low, while one more lands 3 above and is not.
    const Case cases[] = {
        {312000000000, 1000000000000, 0.688, false},
        {99, 1000, 0.901, true},
        {100, 1000, 0.9, false}, // exactly a tenth is not low
        {100, 1001, 1 - 100.0 / 1001, true},
        {2000, 1000, 0.0, false},
        {5, 0, std::nullopt, false},
        {std::nullopt, 1000, std::nullopt, false},
        // Ten times these would overflow: a tenth of the largest, just below, and just above it.
        {largest / 10, largest, 1 - double(largest / 10) / double(largest), true},
        {largest / 10 - 1, largest, 1 - double(largest / 10 - 1) / double(largest), true},
        {largest / 10 + 1, largest, 1 - double(largest / 10 + 1) / double(largest), false},
        {largest, largest, 0.0, false},
    };
    for (const auto& c : cases) {
        const FreeSpaceEntry entry{T0, c.free, c.total, std::nullopt};
        const auto fraction = entry.usedFraction();
        // Stops the test on a mismatch, so that the expected share is dereferenced below only when
        // there is one.
        ASSERT_EQ(fraction.has_value(), c.fraction.has_value()) << c.free.value_or(-1);
        if (fraction) {
            EXPECT_NEAR(*fraction, *c.fraction, 1e-9) << *c.free;
        }
        EXPECT_EQ(entry.isLow(), c.low) << c.free.value_or(-1) << " of " << c.total.value_or(-1);
    }
}

// A reading that is absent, here the battery, leaves its own field empty and does not hold back
// the entry or the other values.
TEST(MacStateProvider, ReadsEachValueOrLeavesItOut) {
    FixtureSources fixture;
    const auto timeline = MacStateProvider::timeline(T0, fixture.sources);
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_EQ(timeline.policy, ReloadPolicy::after(T0 + 900s));
    const auto& entry = timeline.entries[0];
    EXPECT_EQ(entry.pressure, MemoryPressure::warning);
    EXPECT_EQ(entry.swap, (SwapUsage{100, 40}));
    EXPECT_FALSE(entry.battery);
    EXPECT_EQ(entry.boot, providerDate("2030-01-01T08:00:00Z"));
}

TEST(WidgetLinks, AreasAndSchemes) {
    const nlohmann::json configured{{"KestraneURLScheme", "kestrane"}};
    EXPECT_EQ(areaUrl(WidgetArea::keepAwake, configured), "kestrane://open/keepAwake");
    EXPECT_EQ(areaUrl(WidgetArea::vezodEdav, configured), "kestrane://open/vezodEdav");
    EXPECT_EQ(areaUrl(WidgetArea::health, configured), "kestrane://open/health");
    // A missing key, a scheme that is a number and information that is not an object at all each
    // give no link instead of an exception.
    for (const auto& information : {nlohmann::json::object(), nlohmann::json{{"KestraneURLScheme", 7}},
                                    nlohmann::json{{"KestraneURLScheme", ""}}, nlohmann::json::array()})
        for (const auto area : {WidgetArea::vezodEdav, WidgetArea::keepAwake, WidgetArea::health})
            EXPECT_FALSE(areaUrl(area, information)) << information.dump();
    EXPECT_EQ(areaFromString("health"), WidgetArea::health);
    // Area names are matched with their exact case.
    EXPECT_FALSE(areaFromString("Health"));

    kestrane::testing::TempDir dir;
    // The file does not exist yet. A missing file and one holding a list both read as an empty
    // object, so looking up a key by `value()` works on the result either way.
    EXPECT_EQ(readInformation(dir / "Info.json"), nlohmann::json::object());
    std::ofstream(dir / "Info.json") << R"({"KestraneURLScheme":"kestrane-dev"})";
    EXPECT_EQ(readInformation(dir / "Info.json").value("KestraneURLScheme", ""), "kestrane-dev");
    std::ofstream(dir / "list.json") << "[1]";
    EXPECT_EQ(readInformation(dir / "list.json"), nlohmann::json::object());
}

TEST(WidgetChoice, CommandLineNamesWidgets) {
    // With nothing named, each kind appears once, and the order is part of the expectation.
    const auto all = WidgetChoice::list({});
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, (std::vector<WidgetChoice>{{WidgetKind::freeSpace, WidgetFamily::small},
                                               {WidgetKind::keepAwake, WidgetFamily::small},
                                               {WidgetKind::macState, WidgetFamily::small},
                                               {WidgetKind::overview, WidgetFamily::large}}));
    // A name without a family gets the small one.
    EXPECT_EQ(WidgetChoice::list({"FreeSpace:medium", "KeepAwake"}),
              (std::vector<WidgetChoice>{{WidgetKind::freeSpace, WidgetFamily::medium},
                                         {WidgetKind::keepAwake, WidgetFamily::small}}));
    // The overview goes by `MacOverview` here and does not come in small, nor `KeepAwake` in
    // large. Names must match in case, and a colon must be followed by a family.
    for (const char* wrong :
         {"Overview", "MacOverview:small", "KeepAwake:large", "keepawake", "FreeSpace:", ""})
        EXPECT_FALSE(WidgetChoice::parse(wrong)) << wrong;
    // One unknown name refuses the whole list; the valid one before it is not returned alone.
    EXPECT_FALSE(WidgetChoice::list({"MacState", "Nothing"}));
}

} // namespace
