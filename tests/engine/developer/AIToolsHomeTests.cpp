// The AI-tool finder over a fixture home with real processes, read through a process table that
// holds only them: running copies of a tool, session files naming live and dead processes, files
// held open, and processes that hide their files.
#include "engine/developer/AIToolsFinder.h"
#include "engine/foundation/CanonicalPath.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/Unprivileged.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;
using Clock = std::chrono::system_clock;
using Process = AIToolsFinder::Activity::Process;

// Each ID plays one part: a run nobody needs, a run some process works in, the session of a
// running process, the session of an ended one, and a run in the project the live session works
// on.
constexpr const char* uuidOld = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* uuidHeld = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
constexpr const char* uuidLive = "16FD2706-8BAF-433B-82EB-8C7FADA847DA";
constexpr const char* uuidDead = "886313E1-3B8A-4372-9B90-0C9AEE199E5D";
constexpr const char* uuidWorked = "A8098C1A-F86E-41D5-A2E8-3F4A1C7B3C11";

fs::path processEntry(pid_t pid) {
    return fs::path("/proc") / std::to_string(pid);
}

// A process started for one test and ended with it: `program` runs "sleep 60" under the given
// argument 0, in the given working folder.
class Child {
public:
    // Returns once the child shows its new executable or the wait is used up. A finder built too
    // early would still see the forked copy of the test program.
    Child(const fs::path& program, const std::string& argument0, const fs::path& folder) {
        pid_ = ::fork();
        if (pid_ == 0) {
            // _exit leaves the child at once, without running the exit handlers or flushing the
            // buffers it copied from the test process.
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            // Argument 0 is free text, independent of the file that runs: a copy of sleep in the
            // versions folder can pose as "claude" or as "rg".
            const char* argv[] = {argument0.c_str(), "60", nullptr};
            ::execv(program.c_str(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        // The process shows its new executable once exec is done.
        for (int i = 0; i < 200; ++i) {
            std::error_code error;
            // The link in /proc holds the resolved path, so a program named through a symbolic
            // link does not match. The loop then ends after 200 waits of 5 ms, about one second,
            // and the test goes on. The error code keeps an entry that cannot be read yet from
            // throwing.
            if (fs::read_symlink(processEntry(pid_) / "exe", error) == fs::path(program)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // A copy would kill and reap the same process ID a second time, when the number may already
    // belong to another process.
    Child(const Child&) = delete;
    // Killing alone would leave a zombie that still has an entry in /proc; waiting for it removes
    // the entry and frees the ID.
    ~Child() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The child has been waited for, so its ID belongs to no process when the function returns. The
// system may hand the number out again later.
pid_t endedPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Counts from the Unix epoch, the unit the session files use. For 48 hours the result lies
// 172,800,000 below the present value.
std::int64_t millisecondsAgo(std::chrono::hours hours) {
    return std::chrono::duration_cast<std::chrono::milliseconds>((Clock::now() - hours).time_since_epoch())
        .count();
}

struct Home {
    // Declared first, as the folders below are created through it while the members are
    // initialised.
    MacTree tree;
    fs::path home = fs::path(CanonicalPath::of(tree.folder("home")));
    fs::path temp = tree.folder("claude-0");
    fs::path versions = tree.folder("home/.local/share/claude/versions");

    Home() {
        // Real executables are needed, because tests start some of these versions as processes.
        // "latest" and "2.0.x" are no version numbers and must never be offered.
        for (const char* version : {"1.9.99", "2.0.8", "2.0.13", "2.0.14", "2.0.15", "latest", "2.0.x"})
            fs::copy_file("/bin/sleep", versions / version);
        tree.folder("home/.local/bin");
        // The link marks 2.0.14 as the version in use. Being relative, it is resolved from
        // .local/bin and not from the working folder.
        fs::create_symlink("../share/claude/versions/2.0.14", home / ".local/bin/claude");
        // A hard-linked copy is never offered.
        fs::create_hard_link(versions / "1.9.99", home / "1.9.99-copy");
        // With the second name gone, 1.9.99 has a link count of one again and can be offered.
        // 2.0.15 keeps its second name on the next line.
        fs::remove(home / "1.9.99-copy");
        fs::create_hard_link(versions / "2.0.15", home / "2.0.15-copy");

        for (const char* run : {uuidOld, uuidHeld, uuidLive})
            oldFile(fs::path("claude-0/-old") / run / "out.txt");
        // "-work-proj" is the folder name made from /work/proj, the working folder that the live
        // session reports.
        oldFile(fs::path("claude-0/-work-proj") / uuidWorked / "out.txt");
        // Debug logs carry the session's ID as their name, so one of these two equally old files
        // belongs to a live session and the other to an ended one.
        oldFile(std::string("home/.claude/debug/") + uuidLive + ".txt");
        oldFile(std::string("home/.claude/debug/") + uuidDead + ".txt");
        tree.file("home/.claude/cache/entry", "cache");
        tree.file("home/.cache/opencode/models.json", "{}");
        // Chats and memory are separate folders of one project, because the scan describes them
        // differently: memory counts as knowledge, chats do not.
        tree.file("home/.gemini/tmp/abc/chats/one.json", "{}");
        tree.file("home/.gemini/tmp/abc/memory/notes.md", "x");
    }

    // The parent folder is aged after the file, as creating the file sets the folder's time to
    // now. The path needs a parent below the tree, which is aged as well.
    void oldFile(const fs::path& rel) {
        tree.file(rel, "x");
        tree.age(rel, 3);
        tree.age(rel.parent_path(), 3);
    }

    // The JSON is put together without escaping, so name, ID and folder must hold no quotation
    // marks or backslashes. The start is always 48 hours back, older than the process that stands
    // for the session.
    void session(const std::string& name, pid_t pid, const std::string& id, const std::string& cwd) {
        tree.file("home/.claude/sessions/" + name,
                  "{\"pid\":" + std::to_string(pid) + ",\"sessionId\":\"" + id + "\",\"cwd\":\"" + cwd +
                      "\",\"startedAt\":" + std::to_string(millisecondsAgo(std::chrono::hours(48))) + "}");
    }

    // The finder reads a process table of only the processes the test started: links to their
    // entries in /proc, read as the scan reads the machine's. A tool that runs elsewhere on the
    // machine, or a process that hides its files, never changes what it sees.
    AIToolsFinder finder(std::initializer_list<const Child*> children = {}) const {
        // Rebuilt on every call, so a second finder does not see the children of the first.
        // remove_all deletes the links themselves and does not follow them into /proc.
        const fs::path table = tree / "proc";
        fs::remove_all(table);
        fs::create_directory(table);
        for (const Child* child : children)
            fs::create_symlink(processEntry(child->pid()), table / std::to_string(child->pid()));
        // The process table is read here, once. The children must be alive during this call; what
        // starts or ends later does not change the finder's snapshot.
        return AIToolsFinder{
            .home = home,
            .macCacheFolder = std::nullopt,
            .claudeTempRoot = temp,
            .activity = AIToolsFinder::Activity::of(home, AIToolsFinder::Activity::runningProcesses(table)),
            .now = Clock::now()};
    }
};

TEST(AIToolsHomeTests, OffersExactlyWhatNoLiveProcessOrSessionNeeds) {
    Home fixture;
    const fs::path& home = fixture.home;
    // Keeps version 2.0.13 by running it, and with argument 0 "claude" also counts as a Claude
    // process.
    const Child session(fixture.versions / "2.0.13", "claude", home);
    // Runs version 2.0.8 under the name of another program. That is no session, but the file is
    // being executed and must stay.
    const Child search(fixture.versions / "2.0.8", "rg", home);
    // Holds its run folder merely by working in it; no file inside is open and no session names
    // it.
    const Child holder("/bin/sleep", "sleep", fixture.temp / "-old" / uuidHeld);
    // Protects three things: the run and the debug log named after the session's ID, and the runs
    // of the project in /work/proj.
    fixture.session("live.json", session.pid(), uuidLive, "/work/proj");
    fixture.session("dead.json", endedPid(), uuidDead, "/elsewhere");

    const AIToolsFinder finder = fixture.finder({&session, &search, &holder});
    ASSERT_TRUE(finder.activity.processesKnown);
    EXPECT_TRUE(finder.activity.sessionsReadable);
    EXPECT_EQ(finder.activity.liveSessionIDs, std::set<std::string>{uuidLive});
    // The live session began two days ago, so the idle line moves back to its start.
    ASSERT_TRUE(finder.activity.oldestClaudeStart);
    // The session file says 48 hours; comparing with 47 leaves an hour for the time the test
    // itself takes.
    EXPECT_LT(*finder.activity.oldestClaudeStart, Clock::now() - std::chrono::hours(47));
    EXPECT_EQ(finder.cutoff(), *finder.activity.oldestClaudeStart);

    // Left out of the versions are 2.0.8 and 2.0.13 as running, 2.0.14 as linked, 2.0.15 for its
    // second hard link, and the two names without a version number. Of the runs, only the one
    // without process, session or project stays on offer.
    std::set<std::string> expected;
    for (const fs::path& path :
         {fixture.temp / "-old" / uuidOld, fixture.versions / "1.9.99",
          home / ".claude/debug" / (std::string(uuidDead) + ".txt"), home / ".claude/cache",
          home / ".cache/opencode", home / ".gemini/tmp/abc/chats", home / ".gemini/tmp/abc/memory"})
        expected.insert(CanonicalPath::of(path));
    EXPECT_EQ(finder.offeredPaths(), expected);

    const ScanCategory category = finder.scan();
    EXPECT_EQ(category.id(), "aiTools");
    EXPECT_EQ(category.title(), "KI-Werkzeuge");
    // The loop checks the items it meets and would pass without them; that both folders are
    // offered is settled by the comparison of paths above.
    for (const ScanItem& item : category.items) {
        if (item.url().filename() == "memory") {
            EXPECT_EQ(item.note(), "Projektgedächtnis von Gemini CLI");
            EXPECT_TRUE(item.holdsKnowledge());
        }
        if (item.url().filename() == "chats") {
            EXPECT_FALSE(item.holdsKnowledge());
        }
    }
}

TEST(AIToolsHomeTests, RecheckDropsWhatWasTouchedOrOpened) {
    Home fixture;
    const fs::path run = fixture.temp / "-old" / uuidOld;
    // The returned check is used after the temporary finder that made it is gone, so it must not
    // refer back to that finder.
    const auto offered = fixture.finder().offeredNow();
    ASSERT_TRUE(offered(run));
    ASSERT_TRUE(offered(fixture.home / ".claude/cache"));

    // The re-check builds a new finder: a fresh change and a newly opened cache are kept.
    fixture.tree.file(fs::path("claude-0/-old") / uuidOld / "new.txt", "y");
    // Working in the cache folder is enough to hold it; the process opens no file there.
    const Child reader("/bin/sleep", "sleep", fixture.home / ".claude/cache");
    const auto now = fixture.finder({&reader}).offeredNow();
    EXPECT_FALSE(now(run));
    EXPECT_FALSE(now(fixture.home / ".claude/cache"));
    // Untouched by either change, it shows that the re-check refuses single paths and not the
    // whole offer.
    EXPECT_TRUE(now(fixture.home / ".cache/opencode"));
}

TEST(AIToolsHomeTests, UnreadableProcessTableOffersNothing) {
    Home fixture;
    AIToolsFinder finder = fixture.finder();
    // The path does not exist, so runningProcesses has no value to give, and that has to reach the
    // finder as "not known".
    finder.activity = AIToolsFinder::Activity::of(
        fixture.home, AIToolsFinder::Activity::runningProcesses(fixture.tree / "no-proc"));
    EXPECT_FALSE(finder.activity.processesKnown);
    EXPECT_TRUE(finder.candidates().empty());
    // The same cache is offered in the test above when the table can be read, so the refusal comes
    // from the table.
    EXPECT_FALSE(finder.offeredNow()(fixture.home / ".claude/cache"));
    EXPECT_FALSE(AIToolsFinder::Activity::pathsInUse(std::nullopt, 1));
}

TEST(AIToolsHomeTests, ProcessWithHiddenFilesHoldsTheToolsFoldersOnlyAsAToolAsRoot) {
    // Only root can switch to another user, which the check below needs.
    KESTRANE_REQUIRE_ROOT();
    MacTree tree;
    const fs::path folder = tree.folder("held");
    // The table holds the child alone, linked as nobody once it runs.
    const fs::path table = tree.folder("proc");
    ::chmod(tree.root().c_str(), 0755);
    ::chmod(folder.c_str(), 0777);
    ::chmod(table.c_str(), 0777);
    // As nobody: a child that is not dumpable hides its program, working folder and descriptors
    // even from its own user. Under the test's own name it is none of the tools and holds none
    // of their folders; named like a tool, it may hold any of them.
    const auto status = testing::runAsNobody([&] {
        // The result tells which step failed: 10 the pipe, 20 the process was not read as
        // expected, 30 a tool does not hold the folder, 40 a process that is no tool holds it, 50
        // the process is missing from the hidden ones.
        int result = 0;
        for (const char* name : {"", "codex"}) {
            // The child writes its byte only after it is hidden, named and in its folder. Reading
            // the table before that would catch it half prepared.
            int ready[2];
            if (::pipe(ready) != 0) return 10;
            const pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
                // The empty name leaves the child with the name of the test program, the case that
                // must hold nothing.
                if (*name) ::prctl(PR_SET_NAME, name, 0, 0, 0);
                if (::chdir(folder.c_str()) != 0) ::_exit(1);
                ::write(ready[1], "x", 1);
                ::pause();
                ::_exit(0);
            }
            char byte = 0;
            ::read(ready[0], &byte, 1);
            const fs::path entry = table / std::to_string(child);
            std::error_code linked;
            // The link is created as nobody, which is why the table was opened to everyone above.
            fs::create_symlink(processEntry(child), entry, linked);
            const auto processes = AIToolsFinder::Activity::runningProcesses(table);
            // Points into the list just read, so it is valid only as long as that list lives,
            // which is this round.
            const Process* hidden = nullptr;
            if (processes)
                for (const Process& process : *processes)
                    if (process.pid == child) hidden = &process;
            const bool tool = *name != '\0';
            // A kernel thread shows no program either, so the child must be told apart from one:
            // its own user's, without a path, with unknown files, and not marked as a thread.
            if (linked || !hidden || !hidden->isOwn || !hidden->openPathsUnknown || hidden->kernelThread ||
                hidden->path)
                result = 20;
            const auto activity = AIToolsFinder::Activity::of(folder, processes);
            // The path asked about need not exist. A tool with hidden files may hold anything in
            // its folders, so the answer has to be yes for "codex" and no for the plain name.
            if (result == 0 && activity.isOpen(folder / "anything") != tool) result = tool ? 30 : 40;
            const auto inUse = AIToolsFinder::Activity::pathsInUse(processes, ::getpid());
            // The test for 0 comes first for a reason: if the child was not found, the result is
            // already 20 and the null pointer is not followed.
            if (result == 0 &&
                (!inUse || std::none_of(inUse->hidden.begin(), inUse->hidden.end(),
                                        [&](const auto& process) { return process.name == hidden->name; })))
                result = 50;
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            // The entry goes before the next round, so the table again holds one child and a
            // reused ID cannot meet an old link.
            fs::remove(entry, linked);
            ::close(ready[0]);
            ::close(ready[1]);
            if (result != 0) return result;
        }
        return result;
    });
    EXPECT_EQ(status, 0);
}

TEST(AIToolsHomeTests, CountsClaudeProcessesAndReadsSessionFiles) {
    MacTree tree;
    const fs::path home = tree.root();
    const Clock::time_point early = Clock::now() - std::chrono::hours(72);
    // Only program, name and arguments vary between the cases. The start 72 hours ago gives each
    // process a time that would show up as the oldest Claude start if it were counted.
    auto own = [&](std::optional<std::string> path, std::string name, std::vector<std::string> arguments) {
        return Process{.pid = 1,
                       .path = std::move(path),
                       .name = std::move(name),
                       .start = early,
                       .isOwn = true,
                       .arguments = std::move(arguments),
                       .openPaths = {}};
    };
    struct Case {
        Process process;
        bool counted;
    };
    // A process without a readable program is still counted by its argument 0. One in the versions
    // folder is not when it runs as "rg", nor is the browser's native host, although its program
    // is named claude.
    const std::vector<Case> cases{
        {own("/h/.local/share/claude/versions/2.0.1", "2.0.1", {"claude"}), true},
        {own("/x/bin/claude", "claude", {}), true},
        {own(std::nullopt, "2.0.1", {"claude"}), true},
        {own("/h/.local/share/claude/versions/2.0.1", "rg", {"/usr/bin/rg", "-n"}), false},
        {own("/x/claude", "claude", {"claude", "--chrome-native-host"}), false},
        {own("/usr/bin/node", "node", {"node"}), false},
    };
    for (const Case& c : cases) {
        // No session file exists yet, so the start can come from the process alone. That is why
        // the files are written after this loop.
        const auto activity = AIToolsFinder::Activity::of(home, std::vector<Process>{c.process});
        EXPECT_EQ(activity.oldestClaudeStart.has_value(), c.counted) << c.process.name;
    }

    // Session files: a malformed one makes the snapshot incomplete; milliseconds are read as such.
    tree.file(".claude/sessions/bad.json", "{\"pid\":\"12\",\"sessionId\":\"x\"}");
    // 2147483648 is one more than a signed 32-bit number can hold, so it cannot be taken as a
    // process ID; in the file before, the ID is text instead of a number.
    tree.file(".claude/sessions/big.json", "{\"pid\":2147483648,\"sessionId\":\"x\"}");
    tree.file(".claude/sessions/notes.txt", "not json");
    // The session belongs to the test process itself, which is certainly running while the
    // snapshot is made.
    tree.file(".claude/sessions/me.json",
              "{\"pid\":" + std::to_string(::getpid()) +
                  ",\"sessionId\":\"me\",\"cwd\":\"/my.proj\",\"startedAt\":1700000000000}");
    // The table lists the session's process (another user's, as far as the rest is concerned).
    Process me;
    me.pid = ::getpid();
    const auto activity = AIToolsFinder::Activity::of(home, std::vector<Process>{me});
    // The unreadable files mark the snapshot as incomplete but do not discard the session that
    // could be read.
    EXPECT_FALSE(activity.sessionsReadable);
    EXPECT_EQ(activity.liveSessionIDs, std::set<std::string>{"me"});
    // 1700000000000 milliseconds are 1700000000 seconds. Taken as seconds, the start would lie far
    // in the future.
    EXPECT_EQ(activity.oldestClaudeStart, Clock::time_point(std::chrono::seconds(1700000000)));
    // /my.proj becomes "-my-proj", and a folder name that continues it with "-sub" counts as the
    // same work, since it may stand for a subfolder.
    EXPECT_TRUE(activity.worksIn("-my-proj-sub"));
    EXPECT_FALSE(activity.worksIn("-other"));
}

TEST(AIToolsHomeTests, ASessionOfProcessIdZeroOrBelowCountsAsLive) {
    // A signal test over such an id reaches a process group, so the session is not taken for ended.
    for (const char* pid : {"0", "-1", "-2147483648"}) {
        MacTree tree;
        tree.file(".claude/sessions/group.json",
                  std::string("{\"pid\":") + pid + ",\"sessionId\":\"group\",\"cwd\":\"/g\"}");
        // The process list is known and empty, so the session is not live because of any entry in
        // it.
        const auto activity = AIToolsFinder::Activity::of(tree.root(), std::vector<Process>{});
        EXPECT_TRUE(activity.sessionsReadable) << pid;
        EXPECT_EQ(activity.liveSessionIDs, std::set<std::string>{"group"}) << pid;
        // The file names no start, so the earliest possible time stands in for it: nothing can be
        // older than that.
        EXPECT_EQ(activity.oldestClaudeStart, Clock::time_point::min()) << pid;
    }
}

TEST(AIToolsHomeTests, SmallReadersAsTables) {
    using V = std::vector<std::int64_t>;
    EXPECT_EQ(AIToolsFinder::versionNumber("2.0.14"), V({2, 0, 14}));
    // Each part is read as a signed number, so a leading plus or minus is accepted.
    EXPECT_EQ(AIToolsFinder::versionNumber("+1.-2"), V({1, -2}));
    // Empty parts and letters make the whole name invalid, not just the part. The last value has
    // twenty digits and exceeds 64 bits, which is refused rather than cut off.
    for (const char* bad : {"", "1..2", ".5", "2.0.x", "latest", "99999999999999999999"})
        EXPECT_FALSE(AIToolsFinder::versionNumber(bad)) << bad;
    EXPECT_EQ(AIToolsFinder::cursorVersion("2025.09.18-7ae6800"), V({2025, 9, 18}));
    // A date alone is not enough: there must be a hyphen and a hexadecimal suffix. "beta" fails by
    // its t, and "-abc" has no date in front.
    for (const char* bad : {"2025.09.18", "2025.09.18-beta", "latest-abc", "-abc"})
        EXPECT_FALSE(AIToolsFinder::cursorVersion(bad)) << bad;

    using Activity = AIToolsFinder::Activity;
    using W = std::vector<std::string>;
    // The command ends with the first argument that is not an option, here the script. "run"
    // belongs to the script and is dropped; if there are only options, all are kept.
    EXPECT_EQ(Activity::command({"node", "--inspect", "/x/cli.js", "run"}),
              W({"node", "--inspect", "/x/cli.js"}));
    EXPECT_EQ(Activity::command({"node", "--a", "--b"}), W({"node", "--a", "--b"}));
    EXPECT_EQ(Activity::projectName("/Users/a/my.proj"), "-Users-a-my-proj");
    // The hyphens are counted in UTF-16 units: one for the slash, one for the ä and two for the
    // emoji make four. Counting UTF-8 bytes would give seven.
    EXPECT_EQ(Activity::projectName("/ä😀"), "----");

    // The folder name is matched regardless of letter case.
    ASSERT_TRUE(AIToolsFinder::geminiNote("Memory"));
    EXPECT_EQ(AIToolsFinder::geminiNote("Memory")->text, "Projektgedächtnis von Gemini CLI");
    EXPECT_TRUE(AIToolsFinder::geminiNote("886313e1-3b8a-4372-9b90-0c9aee199e5d")->knowledge);
    EXPECT_FALSE(AIToolsFinder::geminiNote("other"));

    // Paths in use leave out this process and keep absolute arguments.
    std::vector<Process> processes{
        Process{.pid = 7,
                .path = "/bin/a",
                .isOwn = true,
                .arguments = W{"a", "/data/x", "rel"},
                .openPaths = {"/o"}},
        Process{.pid = 8, .path = "/bin/self", .isOwn = true, .openPaths = {"/mine"}},
        Process{.pid = 9, .path = "/bin/other", .isOwn = false}};
    // 8 is passed as the own process and left out, 9 belongs to another user. Of the arguments of
    // 7, "a" and "rel" are not absolute.
    EXPECT_EQ(Activity::pathsInUse(processes, 8), W({"/bin/a", "/data/x", "/o"}));
}

// Links lead to the versions of 18 September and 1 August. The older one draws the line, so 15
// August stays although no link leads to it, and only 1 July is replaced.
TEST(AIToolsHomeTests, ReplacedCursorVersionsFollowTheOldestLink) {
    MacTree tree;
    const fs::path home = fs::path(CanonicalPath::of(tree.root()));
    for (const char* version :
         {"2025.09.18-7ae6800", "2025.08.01-1a2b3c4", "2025.07.01-abc", "2025.08.15-def", "2024.01.01-beta"})
        tree.file(std::string(".local/share/cursor-agent/versions/") + version + "/cursor-agent", "x");
    tree.folder("elsewhere/2020.01.01-aaa");
    // By its date this one would be old enough, but it is a link to a folder elsewhere and not a
    // version folder itself.
    tree.symlink(".local/share/cursor-agent/versions/2025.06.01-fff", home / "elsewhere/2020.01.01-aaa");
    tree.folder(".local/bin");
    fs::create_symlink(home / ".local/share/cursor-agent/versions/2025.09.18-7ae6800/cursor-agent",
                       home / ".local/bin/cursor-agent");
    fs::create_symlink("../share/cursor-agent/versions/2025.08.01-1a2b3c4/cursor-agent",
                       home / ".local/bin/agent");
    AIToolsFinder finder{.home = home, .activity = {}, .now = Clock::now()};
    // An Activity made without values does not know the processes, and then nothing would be
    // offered at all.
    finder.activity.processesKnown = true;
    EXPECT_EQ(finder.staleCursorVersions(),
              std::vector<fs::path>{home / ".local/share/cursor-agent/versions/2025.07.01-abc"});
    // A process known only by this name could be running any of the versions, so none of them may
    // go.
    finder.activity.pathlessNames = {"agent"};
    EXPECT_TRUE(finder.staleCursorVersions().empty());
}

} // namespace
} // namespace kestrane
