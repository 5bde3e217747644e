/*
 * Checks how BundleProcesses tells which processes run from an app bundle, which files they hold
 * open and who started them, as read from /proc. Child starts real processes for the live checks,
 * and processFolderOf narrows /proc to chosen pids. One test writes a process folder of its own to
 * reach states that are hard to produce live. An empty optional means that the facts could not be
 * read, unlike an empty list, which means that nothing was found.
 */
#include "engine/uninstaller/BundleProcesses.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/Unprivileged.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using kestrane::BundleProcesses;
using kestrane::testing::MacTree;

namespace {

// A child that optionally holds a file open, then becomes the given program ("sleep 30").
class Child {
public:
    explicit Child(const fs::path& program, const std::optional<fs::path>& held = std::nullopt) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (held && ::open(held->c_str(), O_RDONLY) < 0) ::_exit(126); // kept open across exec
            const std::string path = program.string();
            char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
            ::execv(path.c_str(), argv);
            ::_exit(127);
        }
        // Wait until the exec happened, so /proc shows the program and not the test binary.
        const std::string expected = fs::canonical(program).string();
        // The kernel names a program with links resolved, hence the canonical path. 500 rounds of
        // 10 ms wait about 5 s at most; after that the constructor returns all the same.
        for (int i = 0; i < 500 && BundleProcesses::program(pid_) != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Child() {
        ::kill(pid_, SIGKILL);
        // A killed child stays a zombie until it is waited for; after an earlier reap this does
        // nothing.
        reap();
    }
    // Returns the wait status. The negated pid_ marks the child as waited for, so a second call
    // returns 0 at once, while pid() still gives the old number.
    int reap() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -pid_;
        return status;
    }
    pid_t pid() const { return pid_ < 0 ? -pid_ : pid_; }

private:
    pid_t pid_ = -1;
};

// A process folder that shows only the given processes of the live one, so a reading over it does
// not depend on what else runs on the machine (some of root's own processes here are unreadable).
fs::path processFolderOf(MacTree& tree, const std::vector<pid_t>& pids) {
    const fs::path folder = tree.folder("proc");
    for (pid_t pid : pids)
        fs::create_directory_symlink("/proc/" + std::to_string(pid), folder / std::to_string(pid));
    return folder;
}

// The program is copied, not linked, since /proc shows the resolved file and a link would place
// the process outside the bundle. copy_file needs Contents/MacOS to exist, so the app is made
// first.
fs::path sleepingApp(MacTree& tree, const std::string& name, const std::string& id) {
    const fs::path bundle = tree.app("Applications", name, id);
    const fs::path program = bundle / "Contents/MacOS/sleep";
    fs::copy_file("/bin/sleep", program);
    return bundle;
}

} // namespace

TEST(BundleProcessesTests, ChildStartedFromAnAppBundleIsFoundWithItsBundleAndEndedOnRequest) {
    MacTree tree;
    const fs::path bundle = sleepingApp(tree, "Fixture Sleeper", "app.test.FixtureSleeper");
    tree.folder("Applications/Fixture SleeperExtra.app");
    Child child(bundle / "Contents/MacOS/sleep");

    const auto listed = BundleProcesses::listed(bundle);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().pid, child.pid());
    EXPECT_TRUE(BundleProcesses::listed(tree / "Applications/Fixture SleeperExtra.app")->empty());

    const auto apps =
        BundleProcesses::runningApps(processFolderOf(tree, {::getpid(), child.pid()}), ::getuid());
    ASSERT_TRUE(apps);
    const auto app =
        std::find_if(apps->begin(), apps->end(), [&](const auto& a) { return a.bundle == bundle; });
    ASSERT_NE(app, apps->end());
    EXPECT_EQ(app->bundleID, "app.test.FixtureSleeper");
    EXPECT_EQ(app->name, "Fixture Sleeper");

    const auto paths = BundleProcesses::listedPaths();
    ASSERT_TRUE(paths);
    EXPECT_TRUE(BundleProcesses::runs(bundle, *paths));
    EXPECT_TRUE(BundleProcesses::commandNames()->contains("sleep"));
    const auto parents = BundleProcesses::parents();
    ASSERT_TRUE(parents);
    EXPECT_TRUE(BundleProcesses::descends(child.pid(), {::getpid()}, *parents));

    // Not inside another bundle, and pid 1 is never signalled.
    EXPECT_FALSE(
        BundleProcesses::askToEnd(child.pid(), tree / "Applications/Fixture SleeperExtra.app", false));
    // The bundle "/" contains every absolute path and so does not shield pid 1; the pid itself has
    // to.
    EXPECT_FALSE(BundleProcesses::askToEnd(1, "/", true));
    EXPECT_TRUE(BundleProcesses::askToEnd(child.pid(), bundle, false));
    // Without a signal the child would end by itself after 30 s with a normal exit, so the check
    // for SIGTERM would fail rather than hang.
    const int status = child.reap();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(BundleProcessesTests, InsideTestIgnoresCaseFollowsLinksAndNeedsAComponentBelowTheBundle) {
    MacTree tree;
    const fs::path bundle = tree.app("Applications", "Viewer", "app.test.Viewer");
    const fs::path link = tree.symlink("Linked.app", bundle);
    const std::string exe = (bundle / "Contents/MacOS/Viewer").string();
    struct Case {
        std::string path;
        fs::path bundle;
        bool inside;
    };
    std::string upper = exe;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // ViewerPro.app is refused although its name starts with Viewer. The upper-case path names no
    // file on a case-sensitive disk and still matches.
    const std::vector<Case> cases{
        {exe, bundle, true},
        {upper, bundle, true},
        {bundle.string(), bundle, false},
        {(tree / "Applications/ViewerPro.app/Contents/MacOS/Viewer").string(), bundle, false},
        {exe, link, true},
        {(link / "Contents/MacOS/Viewer").string(), link, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BundleProcesses::liesInside(c.path, c.bundle), c.inside) << c.path;

    // A daemon of another user about to be stopped does not count; the user's own copy does.
    const std::vector<std::string> paths{exe};
    // The third argument outweighs the fourth: a path in the fourth alone is left out, one in both
    // counts.
    EXPECT_FALSE(BundleProcesses::runs(bundle, paths, {}, {exe}));
    EXPECT_TRUE(BundleProcesses::runs(bundle, paths, {exe}, {exe}));
    EXPECT_FALSE(BundleProcesses::runs(bundle, {}));
}

TEST(BundleProcessesTests, AppBundleOfAnExecutableIsTheInnermostApp) {
    // An app is named only for a file directly in its Contents/MacOS. The nested H.app wins over
    // the A.app around it, while the MacOS folder itself and a tool in Resources give none.
    const std::vector<std::pair<std::string, std::optional<fs::path>>> cases{
        {"/Applications/A.app/Contents/MacOS/A", fs::path("/Applications/A.app")},
        {"/Applications/A.app/Contents/Frameworks/H.app/Contents/MacOS/H",
         fs::path("/Applications/A.app/Contents/Frameworks/H.app")},
        {"/Applications/A.app/Contents/MacOS", std::nullopt},
        {"/Applications/A.app/Contents/Resources/tool", std::nullopt},
        {"/usr/bin/sleep", std::nullopt},
    };
    for (const auto& [exe, bundle] : cases)
        EXPECT_EQ(BundleProcesses::appBundle(exe), bundle) << exe;
}

TEST(BundleProcessesTests, OpenFilesOfAChildHoldingAFile) {
    MacTree tree;
    const fs::path held = tree.file("Library/Caches/Foo/db", "data");
    Child child("/bin/sleep", held);

    const auto own = BundleProcesses::openFiles(child.pid());
    ASSERT_TRUE(own);
    EXPECT_NE(std::find(own->begin(), own->end(), held.string()), own->end());
    const auto all = BundleProcesses::openFiles(processFolderOf(tree, {::getpid(), child.pid()}), ::getuid());
    ASSERT_TRUE(all);
    EXPECT_NE(std::find(all->begin(), all->end(), held.string()), all->end());
}

// A descriptor closed between listing and reading is simply gone: the reading stays known.
TEST(BundleProcessesTests, DescriptorsClosingDuringTheReadingLeaveItKnown) {
    MacTree tree;
    const fs::path file = tree.file("churn", "x");
    std::atomic<bool> stop = false;
    std::thread churn([&] {
        // Above every other descriptor, so it is the listing's last entry.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        while (!stop) {
            // Takes the lowest free descriptor from 900 up and closes it at once, so a reading may
            // list it and then find it gone.
            const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 900);
            if (high >= 0) ::close(high);
        }
        ::close(fd);
    });
    int unknown = 0;
    // Counting instead of asserting lets the loop run to its end: leaving the test before join
    // would destroy a running thread, which ends the whole program.
    for (int i = 0; i < 2000; ++i)
        if (!BundleProcesses::openFiles(::getpid())) ++unknown;
    stop = true;
    churn.join();
    EXPECT_EQ(unknown, 0);
}

TEST(BundleProcessesTests, UnreadableFactsOfOwnProcessesAreUnknownOthersAreSkipped) {
    MacTree proc;
    const fs::path app = proc.app("Applications", "Mine", "app.test.Mine");
    // Writes one process as /proc would show it. The real and effective user are uid, the saved
    // and file system ones 0, so reading the wrong column would give root.
    const auto process = [&](int pid, int uid, bool exe, bool fdReadable) {
        const fs::path dir = proc.folder(std::to_string(pid));
        proc.file(std::to_string(pid) + "/status",
                  "Name:\tx\nUid:\t" + std::to_string(uid) + "\t" + std::to_string(uid) + "\t0\t0\n");
        if (exe) proc.symlink(std::to_string(pid) + "/exe", app / "Contents/MacOS/Mine");
        if (fdReadable) {
            proc.folder(std::to_string(pid) + "/fd");
            proc.symlink(std::to_string(pid) + "/fd/3", "/tmp/held-" + std::to_string(pid));
            proc.symlink(std::to_string(pid) + "/fd/4", "socket:[123]");
        } else {
            // A file in the folder's place cannot be listed even by root, whom permissions would
            // not stop.
            proc.file(std::to_string(pid) + "/fd", "not a folder");
        }
    };
    process(10, 501, true, true);
    process(11, 502, true, false); // another user's: unreadable, but not ours to know
    process(12, 501, false, true); // a kernel thread or zombie: no executable

    auto apps = BundleProcesses::runningApps(proc.root(), 501);
    ASSERT_TRUE(apps);
    ASSERT_EQ(apps->size(), 1u);
    EXPECT_EQ(apps->front().bundleID, "app.test.Mine");
    auto files = BundleProcesses::openFiles(proc.root(), 501);
    ASSERT_TRUE(files);
    // Process 12 counts here: having no executable keeps it out of the running apps, not out of
    // the open files.
    EXPECT_EQ(*files, (std::vector<std::string>{"/tmp/held-10", "/tmp/held-12"}));

    // The same unreadable fd as in 11, now under user 501, makes the whole answer unknown.
    process(13, 501, true, false);
    EXPECT_FALSE(BundleProcesses::openFiles(proc.root(), 501));
    // A regular file cannot be read as a link, which is an error, while the missing exe of 12
    // merely means that there is no program.
    proc.file("14/status", "Uid:\t501\t501\t0\t0\n");
    proc.file("14/exe", "a file where the link should be");
    EXPECT_FALSE(BundleProcesses::runningApps(proc.root(), 501));
    EXPECT_FALSE(BundleProcesses::openFiles(proc.root() / "missing", 501));
}

TEST(BundleProcessesTests, DescriptorsOfAnotherOwnProcessThatCannotBeReadMakeOpenFilesUnknownAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    // After giving up root, the process and its children are not dumpable: their /proc files
    // belong to root, so a sibling running as the same user cannot read their descriptors.
    const auto status = kestrane::testing::runAsNobody([] {
        if (::getuid() == 0) return 3;
        const pid_t sibling = ::fork();
        if (sibling == 0) {
            ::pause();
            ::_exit(0);
        }
        // The answers are stored before they are judged, so the paused sibling is ended whatever
        // they are.
        const auto files = BundleProcesses::openFiles();
        const bool siblingUnknown = !BundleProcesses::openFiles(sibling);
        const bool selfKnown = BundleProcesses::openFiles(::getpid()).has_value();
        ::kill(sibling, SIGKILL);
        ::waitpid(sibling, nullptr, 0);
        return !files && siblingUnknown && selfKnown ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(BundleProcessesTests, DescendsStopsAtLaunchdSelfParentsAnd64Generations) {
    std::map<std::int32_t, std::int32_t> chain;
    // Gives 101 the parent 100 and so on up to 200. From 164 it takes 64 steps to reach 100, the
    // last distance accepted; 165 needs 65.
    for (std::int32_t pid = 100; pid < 200; ++pid)
        chain[pid + 1] = pid;
    EXPECT_TRUE(BundleProcesses::descends(164, {100}, chain));
    EXPECT_FALSE(BundleProcesses::descends(165, {100}, chain));
    // Pid 1 is no ancestor even when asked for. A process that is its own parent, and one without
    // a known parent, end the climb with no.
    EXPECT_FALSE(BundleProcesses::descends(5, {1}, {{5, 1}}));
    EXPECT_FALSE(BundleProcesses::descends(5, {7}, {{5, 5}}));
    EXPECT_FALSE(BundleProcesses::descends(5, {7}, {}));
    EXPECT_FALSE(kestrane::Responsibility::pid(::getpid()));
    // There is no responsible pid for the test process, and listed then keeps the pid itself.
    EXPECT_EQ(BundleProcesses::listed(std::set<std::int32_t>{::getpid()}, kestrane::Responsibility::pid),
              std::vector<std::int32_t>{::getpid()});
}
