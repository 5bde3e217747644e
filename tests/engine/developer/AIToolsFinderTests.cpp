/*
 * Checks which run folders of the AI tools are offered for cleanup while processes and sessions
 * may still need them. A finder takes its view of the machine from an Activity value, which some
 * tests fill by hand and others build from a process table laid out in a temporary folder. In the
 * second case runningProcesses reads the table, Activity::of turns the result into a snapshot, and
 * the finder or isOpen is asked about paths. An unreadable table is kept apart from an empty one,
 * because not knowing what runs must end in no offer.
 */
#include "engine/developer/AIToolsFinder.h"
#include "engine/foundation/CanonicalPath.h"
#include "tests/fixtures/FixtureProcess.h"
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

// Run folders are recognised by a UUID as their name; the fixture's "not-a-uuid" folder is the
// counterexample.
constexpr const char* uuidA = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* uuidB = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// A temporary root with one old and one fresh run folder of the project "-work".
struct Runs {
    // Must stay the first member: the initialisers of the paths below create folders through it,
    // and members are initialised in the order of declaration.
    MacTree tree;
    fs::path root = tree.folder("claude-0");
    fs::path old = tree.folder(std::string("claude-0/-work/") + uuidA);
    fs::path fresh = tree.folder(std::string("claude-0/-work/") + uuidB);

    Runs() {
        // The folder is aged last, because creating a file in it renews its modification time. The
        // folder of uuidB is left alone and so stays fresh.
        tree.file(std::string("claude-0/-work/") + uuidA + "/out.txt", "x");
        tree.age(std::string("claude-0/-work/") + uuidA + "/out.txt", 3);
        tree.age(std::string("claude-0/-work/") + uuidA, 3);
        // As old as the run that is offered, so only its name can keep it out of the offer.
        tree.file("claude-0/-work/not-a-uuid/x");
        tree.age("claude-0/-work/not-a-uuid", 3);
    }

    // The caller decides what is running; home and temporary root come from the fixture, so
    // nothing of the machine's own folders is looked at.
    AIToolsFinder finder(AIToolsFinder::Activity activity) const {
        return AIToolsFinder{.home = tree.root(),
                             .macCacheFolder = std::nullopt,
                             .claudeTempRoot = root,
                             .activity = std::move(activity),
                             .now = Clock::now()};
    }
};

// The baseline under which the old run is offered. Each test spoils one field of a copy, so an
// empty offer can be put down to that field.
AIToolsFinder::Activity quiet() {
    AIToolsFinder::Activity activity;
    activity.processesKnown = true;
    activity.sessionsReadable = true;
    activity.runningExecutables = {"/usr/bin/bash"};
    return activity;
}

TEST(AIToolsFinderTests, OffersOnlyQuietRunFolders) {
    const Runs runs;
    // Of the three folders below the project, the fresh one drops out by its age and "not-a-uuid"
    // by its name.
    EXPECT_EQ(runs.finder(quiet()).offeredPaths(), std::set<std::string>{CanonicalPath::of(runs.old)});

    AIToolsFinder::Activity open = quiet();
    // The open path is a file inside the run, not the run itself: a folder is in use as soon as
    // something below it is.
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
    // The link leads to the root that does offer a run in the test above, so the empty result is
    // due to the link alone.
    const fs::path link = other.symlink("claude-0", runs.root);
    AIToolsFinder finder = runs.finder(quiet());
    finder.claudeTempRoot = link;
    EXPECT_TRUE(finder.offeredPaths().empty());
    finder.claudeTempRoot = other / "missing";
    EXPECT_TRUE(finder.offeredPaths().empty());
}

TEST(AIToolsFinderTests, ActivityOfAProcessTable) {
    MacTree proc;
    // The working folder has to exist on the machine, hence the test's own; it is what isOpen is
    // asked about further down.
    testing::addOwnProcess(
        proc.root(), 4242,
        {.program = "/usr/bin/worker", .name = "worker", .workingFolder = fs::current_path()});
    const auto processes = AIToolsFinder::Activity::runningProcesses(proc.root());
    ASSERT_TRUE(processes);
    EXPECT_FALSE(processes->empty());
    const auto activity = AIToolsFinder::Activity::of("/", processes);
    EXPECT_TRUE(activity.processesKnown);
    // The table's one process holds its working folder.
    EXPECT_TRUE(activity.isOpen(fs::current_path()));
    // A missing process list is passed on as "not known". An empty list would claim that nothing
    // runs, and folders in use could then be offered.
    EXPECT_FALSE(AIToolsFinder::Activity::of("/", std::nullopt).processesKnown);
    EXPECT_FALSE(AIToolsFinder::Activity::runningProcesses("/nonexistent/proc"));
}

TEST(AIToolsFinderTests, ProcessOneNeverCountsAsTheUsersOwn) {
    // Run as root, the system's first process shares the app's user; here it hides its program
    // and files.
    MacTree proc;
    testing::addOwnProcess(proc.root(), 1, {.program = "/sbin/init", .name = "init", .hidden = true});
    using Activity = AIToolsFinder::Activity;
    const auto processes = Activity::runningProcesses(proc.root());
    ASSERT_TRUE(processes);
    // Listed like another user's process: without a known program, not at all.
    EXPECT_TRUE(processes->empty());
    // The answer is an empty PathsInUse and not a missing one: the table was read, it just holds
    // nothing that counts.
    EXPECT_EQ(Activity::pathsInUse(processes, 99), PathsInUse{});
    // A process with hidden files can make paths count as open. Process 1 must not, or a run as
    // root would never offer anything.
    EXPECT_FALSE(Activity::of("/", processes).isOpen("/srv/data"));
}

TEST(AIToolsFinderTests, AProcessThatHidesItsFilesHoldsTheToolsFoldersOnlyWhenItMayBeOne) {
    using Activity = AIToolsFinder::Activity;
    const Runs runs;
    struct Case {
        const char* what;
        testing::OwnProcess process;
        // Expected both of isOpen for the old run and of the empty offer, so the two answers
        // cannot drift apart.
        bool holdsEverything;
    };
    // The tools are told by different signs: an interpreter that may run one, a program name, a
    // version folder, argument 0 behind a neutral process name, or the name of a helper. The
    // ssh-agent and the kernel thread show none of them.
    const std::vector<Case> cases{
        {"the user's ssh-agent",
         {.program = "/usr/bin/ssh-agent",
          .name = "ssh-agent",
          .arguments = {"/usr/bin/ssh-agent", "-D", "-a", "/run/user/1000/ssh-agent.socket"},
          .hidden = true},
         false},
        {"a kernel thread", {.program = "", .name = "kdevtmpfs", .hidden = true}, false},
        {"an interpreter", {.program = "/usr/bin/node", .name = "node", .hidden = true}, true},
        {"a tool by name", {.program = "/usr/bin/codex", .name = "codex", .hidden = true}, true},
        {"Claude by its version",
         {.program = "/h/.local/share/claude/versions/2.0.14", .name = "2.0.14", .hidden = true},
         true},
        {"a tool by its command",
         {.program = "/x/agent-bin",
          .name = "MainThread",
          .arguments = {"/h/.local/share/cursor-agent/versions/2025.09.18-7ae6800/cursor-agent"},
          .hidden = true},
         true},
        {"a desktop app's helper", {.program = "/x/helper", .name = "Claude Helper", .hidden = true}, true},
    };
    for (const Case& c : cases) {
        // A new table for each case, so the single process in it is the only cause of the result.
        const MacTree proc;
        testing::addOwnProcess(proc.root(), 40, c.process);
        const auto processes = Activity::runningProcesses(proc.root());
        ASSERT_TRUE(processes) << c.what;
        ASSERT_EQ(processes->size(), 1u) << c.what;
        // The fixture must really hide the files; otherwise the cases expecting no hold would pass
        // without testing anything.
        EXPECT_TRUE(processes->front().openPathsUnknown) << c.what;
        const Activity activity = Activity::of(runs.tree.root(), processes);
        EXPECT_EQ(activity.isOpen(runs.old), c.holdsEverything) << c.what;
        EXPECT_EQ(runs.finder(activity).offeredPaths().empty(), c.holdsEverything) << c.what;
    }

    // The in-use rules learn which hidden processes there are by their program (argument 0 where
    // the program cannot be read) and name; a kernel thread is none of them.
    const MacTree proc;
    // The agent and the thread from the cases above, next to a shell whose files can be read, show
    // what each kind adds to the lists.
    testing::addOwnProcess(proc.root(), 40, cases[0].process);
    testing::addOwnProcess(proc.root(), 41, cases[1].process);
    testing::addOwnProcess(proc.root(), 42,
                           {.program = "/usr/bin/bash", .name = "bash", .openFiles = {"/o"}});
    const auto inUse = Activity::pathsInUse(Activity::runningProcesses(proc.root()), 99);
    ASSERT_TRUE(inUse);
    // The agent's path appears once although it is both program and argument 0. Of its arguments
    // "-D" and "-a" are no absolute paths and drop out, while the socket stays. The kernel thread
    // adds nothing.
    EXPECT_EQ(inUse->paths, (std::vector<std::string>{"/usr/bin/ssh-agent", "/run/user/1000/ssh-agent.socket",
                                                      "/usr/bin/bash", "/", "/o"}));
    // The shell is missing here because its files are known, the kernel thread because it is never
    // listed as hidden.
    EXPECT_EQ(inUse->hidden, (std::vector<PathsInUse::HiddenProcess>{{"/usr/bin/ssh-agent", "ssh-agent"}}));
    // No table gives no value at all, unlike the empty PathsInUse of a table without countable
    // processes.
    EXPECT_FALSE(Activity::pathsInUse(Activity::runningProcesses(proc.root() / "missing"), 99));
}

} // namespace
} // namespace kestrane
