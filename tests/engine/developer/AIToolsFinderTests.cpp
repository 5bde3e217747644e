#include "engine/developer/AIToolsFinder.h"
#include "engine/foundation/CanonicalPath.h"
#include "tests/fixtures/MacTree.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;
using Clock = std::chrono::system_clock;

constexpr const char* uuidA = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* uuidB = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// A temporary root with one old and one fresh run folder of the project "-work".
struct Runs {
    MacTree tree;
    fs::path root = tree.folder("claude-0");
    fs::path old = tree.folder(std::string("claude-0/-work/") + uuidA);
    fs::path fresh = tree.folder(std::string("claude-0/-work/") + uuidB);

    Runs() {
        tree.file(std::string("claude-0/-work/") + uuidA + "/out.txt", "x");
        tree.age(std::string("claude-0/-work/") + uuidA + "/out.txt", 3);
        tree.age(std::string("claude-0/-work/") + uuidA, 3);
        tree.file("claude-0/-work/not-a-uuid/x");
        tree.age("claude-0/-work/not-a-uuid", 3);
    }

    AIToolsFinder finder(AIToolsFinder::Activity activity) const {
        return AIToolsFinder{.home = tree.root(),
                             .macCacheFolder = std::nullopt,
                             .claudeTempRoot = root,
                             .activity = std::move(activity),
                             .now = Clock::now()};
    }
};

AIToolsFinder::Activity quiet() {
    AIToolsFinder::Activity activity;
    activity.processesKnown = true;
    activity.sessionsReadable = true;
    activity.runningExecutables = {"/usr/bin/bash"};
    return activity;
}

TEST(AIToolsFinderTests, OffersOnlyQuietRunFolders) {
    const Runs runs;
    EXPECT_EQ(runs.finder(quiet()).offeredPaths(), std::set<std::string>{CanonicalPath::of(runs.old)});

    AIToolsFinder::Activity open = quiet();
    open.openPaths = {CanonicalPath::of(runs.old / "out.txt")};
    EXPECT_TRUE(runs.finder(open).offeredPaths().empty());

    AIToolsFinder::Activity unknown = quiet();
    unknown.processesKnown = false;
    EXPECT_TRUE(runs.finder(unknown).offeredPaths().empty());

    // A session whose start is unknown may be missing: nothing of the run folders is offered.
    AIToolsFinder::Activity unreadable = quiet();
    unreadable.sessionsReadable = false;
    EXPECT_TRUE(runs.finder(unreadable).offeredPaths().empty());

    // Files of an own process that cannot be read might be anywhere.
    AIToolsFinder::Activity hidden = quiet();
    hidden.openPathsUnknown = true;
    EXPECT_TRUE(runs.finder(hidden).offeredPaths().empty());
}

TEST(AIToolsFinderTests, UntrustedRootOffersNothing) {
    const Runs runs;
    MacTree other;
    const fs::path link = other.symlink("claude-0", runs.root);
    AIToolsFinder finder = runs.finder(quiet());
    finder.claudeTempRoot = link;
    EXPECT_TRUE(finder.offeredPaths().empty());
    finder.claudeTempRoot = other / "missing";
    EXPECT_TRUE(finder.offeredPaths().empty());
}

TEST(AIToolsFinderTests, ActivityOfThisMachine) {
    const auto processes = AIToolsFinder::Activity::runningProcesses();
    ASSERT_TRUE(processes);
    EXPECT_FALSE(processes->empty());
    const auto activity = AIToolsFinder::Activity::live("/", processes);
    EXPECT_TRUE(activity.processesKnown);
    // This test binary is running and holds its own working folder.
    EXPECT_TRUE(activity.isOpen(fs::current_path()));
    EXPECT_FALSE(AIToolsFinder::Activity::live("/", std::nullopt).processesKnown);
    EXPECT_FALSE(AIToolsFinder::Activity::runningProcesses("/nonexistent/proc"));
}

TEST(AIToolsFinderTests, ProcessOneNeverCountsAsTheUsersOwn) {
    // Run as root, the system's first process shares the app's user; here it hides its files.
    MacTree proc;
    const std::string uid = std::to_string(::getuid());
    const auto hiding = [&](int pid) {
        const std::string folder = std::to_string(pid);
        proc.file(folder + "/status", "Uid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\n");
        proc.file(folder + "/comm", "init\n");
        proc.symlink(folder + "/cwd", "/srv");
        proc.file(folder + "/fd", "descriptors that cannot be read");
    };
    using Activity = AIToolsFinder::Activity;
    hiding(1);
    auto processes = Activity::runningProcesses(proc.root());
    ASSERT_TRUE(processes);
    // Listed like another user's process: without a known program, not at all.
    EXPECT_TRUE(processes->empty());
    EXPECT_EQ(Activity::pathsInUse(processes, 99), std::vector<std::string>{});
    EXPECT_FALSE(Activity::live("/", processes).isOpen("/srv/data"));

    // Any other own process that hides its files still leaves everything unknown.
    hiding(5);
    processes = Activity::runningProcesses(proc.root());
    ASSERT_TRUE(processes);
    ASSERT_EQ(processes->size(), 1u);
    EXPECT_TRUE(processes->front().openPathsUnknown);
    EXPECT_FALSE(Activity::pathsInUse(processes, 99));
    EXPECT_TRUE(Activity::live("/", processes).isOpen("/srv/data"));
}

} // namespace
} // namespace kestrane
