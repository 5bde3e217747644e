/*
 * Pins down which running processes of app extensions count as stale and that those, and no
 * others, are ended. The first test feeds hand-made candidates, extensions and places to the
 * rules, with small numbers standing in for times. The second launches real processes, then
 * rewrites, trashes or deletes their programs and lets `end` and afterwards `endRunning` work on
 * them. A process start is weighed against a program's write date, so both count nanoseconds on
 * the wall clock.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/maintenance/StaleExtensionProcesses.h"
#include "tests/fixtures/ExtensionProcessFixture.h"
#include "tests/fixtures/TempDir.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::endingSignal;
using testing::launchExtension;
using testing::sleepingAppex;
using testing::TempDir;
using Self = StaleExtensionProcesses;
constexpr std::int64_t second = 1000000000LL;

// Uses the system clock because the result becomes a file's write date and the `now` it is weighed
// against; a steady clock has another zero point.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Splits the count as timespec needs it: 1500000000 becomes 1 s and 500000000 ns. Access and write
// time get the same value. A failing assertion here leaves only this helper, and the calling test
// runs on.
void setWritten(const fs::path& file, std::int64_t ns) {
    const timespec times[2] = {{ns / second, ns % second}, {ns / second, ns % second}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(StaleExtensionProcessesTests, NameRuleAndStalenessRules) {
    // The process name holds just the first 15 characters, as Linux keeps them, so it matches the
    // longer program name. "Kestrane" has 8 and cannot be a name cut at 15, so being a prefix is
    // not enough.
    EXPECT_TRUE(Self::nameMatches("KestraneWidgetE", "KestraneWidgetExtension"));
    EXPECT_TRUE(Self::nameMatches("Short", "Short"));
    EXPECT_FALSE(Self::nameMatches("Kestrane", "KestraneWidgetExtension"));

    // Both names begin with the same 15 characters, so a process called "KestraneWidgetE" fits
    // either one. Both programs were written at time 100.
    const std::vector<Self::Extension> extensions = {
        {"KestraneWidgetExtension", "/app/W/KestraneWidgetExtension", 100},
        {"KestraneWidgetExtras", "/app/X/KestraneWidgetExtras", 100}};
    const Self::Places places{"/home/u", "/home/u/.local/share/Trash", 1000, "/home/u/.cache/id/Updates/",
                              200};
    // Each call varies only owner, path and start time. A path of nullopt is what a process whose
    // program file was deleted has.
    const auto stale = [&](std::optional<std::string> path, std::int64_t start, bool own = true) {
        return Self::isStale(Self::Candidate{"KestraneWidgetE", own, std::move(path), start}, extensions,
                             places);
    };
    // A start at 500 lies after the write date 100, so in the cases with 500 the path alone must
    // make the process stale.
    EXPECT_TRUE(stale(std::nullopt, 500));
    EXPECT_FALSE(stale(std::nullopt, 50, false)); // another user's process: never
    EXPECT_TRUE(stale("/home/u/.local/share/Trash/files/W/KestraneWidgetExtension", 500));
    EXPECT_TRUE(stale("/media/stick/.Trash-1000/files/W/KestraneWidgetExtension", 500));
    EXPECT_TRUE(stale("/media/stick/.Trash/1000/files/W/KestraneWidgetExtension", 500));
    // Trash folders on volumes carry a user id; 1001 is not the 1000 in `places`, so even a start
    // before the write date does not count.
    EXPECT_FALSE(stale("/media/stick/.Trash-1001/files/W/KestraneWidgetExtension", 50));
    EXPECT_TRUE(stale("/home/u/.cache/id/Updates/W/KestraneWidgetExtension", 500));
    // Started at 50 and written at 100: the process still runs the old program. At 150 it started
    // from the new one.
    EXPECT_TRUE(stale("/app/W/KestraneWidgetExtension", 50));
    EXPECT_FALSE(stale("/app/W/KestraneWidgetExtension", 150));
    // The write date is compared only for the listed program's own path, so an early start
    // elsewhere means nothing.
    EXPECT_FALSE(stale("/elsewhere/KestraneWidgetExtension", 50));
    // The first matching extension decides staleness; a running copy may be of any.
    const Self::Candidate copy{"KestraneWidgetE", true, "/app/X/KestraneWidgetExtras", 50};
    EXPECT_FALSE(Self::isStale(copy, extensions, places));
    EXPECT_TRUE(Self::isRunningCopy(copy, extensions));
    // A write date after `now` leaves the process alone.
    Self::Places earlier = places;
    earlier.now = 90;
    EXPECT_FALSE(Self::isStale(Self::Candidate{"KestraneWidgetE", true, "/app/W/KestraneWidgetExtension", 50},
                               extensions, earlier));

    EXPECT_TRUE(Self::extensions("/does/not/exist").empty());
    EXPECT_TRUE(Self::end("/does/not/exist", places).empty());
    EXPECT_TRUE(Self::endRunning("/does/not/exist").empty());
}

TEST(StaleExtensionProcessesTests, RealProcessesOfFixtureExtensions) {
    TempDir root("stale");
    const fs::path plugIns = root / "Kestrane/PlugIns";
    const fs::path widget = sleepingAppex(plugIns, "Widget", "KestraneWidgetExtension");
    const fs::path helper = sleepingAppex(plugIns, "Helper", "KestraneHelperExtension");
    // A plain folder among the bundles; the listing below must still have two entries.
    fs::create_directories(plugIns / "NotABundle");
    const fs::path trash = root / "home/.local/share/Trash";
    fs::create_directories(trash / "files");
    fs::copy_file(widget, trash / "files/KestraneWidgetExtension");
    fs::create_directories(root / "gone");
    fs::copy_file(widget, root / "gone/KestraneWidgetExtension");
    // Dated a minute back so that the helper's process starts after its program was written and
    // stays out of the stale ones.
    setWritten(helper, nowNs() - 60 * second);

    const pid_t rewritten = launchExtension(widget);
    const pid_t fromTrash = launchExtension(trash / "files/KestraneWidgetExtension");
    const pid_t deleted = launchExtension(root / "gone/KestraneWidgetExtension");
    const pid_t current = launchExtension(helper);
    // Removed only after the launch, since the process must already run when its program
    // disappears.
    fs::remove(root / "gone/KestraneWidgetExtension");
    ::usleep(100000);
    setWritten(widget, nowNs()); // rewritten after the process started

    const auto listed = Self::extensions(plugIns);
    ASSERT_EQ(listed.size(), 2U);
    // Helper comes first although it was created second, so the checks by index rely on the
    // listing's order.
    EXPECT_EQ(listed[0].name, "KestraneHelperExtension");
    EXPECT_EQ(listed[1].path, CanonicalPath::of(widget));
    const auto gone = Self::candidate(deleted, listed);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->path, std::nullopt);
    EXPECT_EQ(Self::candidate(1, listed), std::nullopt);

    // `now` is read after the widget was rewritten; an earlier value would put that write date in
    // the future and spare the process.
    const Self::Places places{CanonicalPath::of(root / "home"), CanonicalPath::of(trash), ::getuid(),
                              std::nullopt, nowNs()};
    auto ended = Self::end(plugIns, places);
    // Both lists are sorted, so the order in which processes are ended does not matter here.
    std::ranges::sort(ended);
    std::vector<pid_t> expected = {rewritten, fromTrash, deleted};
    std::ranges::sort(expected);
    EXPECT_EQ(ended, expected);
    for (const pid_t pid : expected)
        EXPECT_EQ(endingSignal(pid), SIGTERM);

    // Before an update every running copy ends, stale or not.
    EXPECT_EQ(Self::endRunning(plugIns), std::vector<pid_t>{current});
    EXPECT_EQ(endingSignal(current), SIGTERM);
}

} // namespace
} // namespace kestrane
