/*
 * Runs real tools through ToolProcess, many of them short scripts for /bin/sh, and checks how each
 * run ended and what it wrote. After each test the fixture's TearDown looks in /proc for children
 * of this process, so a run that does not reap its tool fails even when its result is right. The
 * tests go from plain exits through time limits and cancellation to runs that never start. They
 * need /proc and measure real time, so the upper time bounds are loose.
 */
#include "engine/foundation/SystemChangeGuard.h"
#include "engine/foundation/ToolProcess.h"
#include "tests/fixtures/TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kestrane {

// Readable failure messages for endings.
void PrintTo(const ToolProcess::Ending& ending, std::ostream* out) {
    // The texts are indexed by the number of the kind, so their order has to match the enum's. The
    // function sits in the namespace of ToolProcess because the test library finds it through the
    // argument's type.
    static const char* const kinds[] = {"exited", "timedOut", "notStarted", "cancelled"};
    *out << kinds[static_cast<int>(ending.kind)] << "(" << ending.exitCode << ending.launchError << ")";
}

namespace {

using EndingKind = ToolProcess::Ending::Kind;

// The last field stays false here; the guard test sets it on /bin/true and expects a refusal.
ToolCommand shell(const std::string& script) {
    return {"/bin/sh", {"-c", script}, {}, {}, "/dev/null", false};
}

// Children of this process (running or not yet reaped), read from /proc.
std::vector<int> childrenOfThisProcess() {
    std::vector<int> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read, so an unreadable stat file is
        // skipped and not reported.
        if (!std::getline(stat, line)) continue;
        // The parent id is the second field after the command name in parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == getpid()) children.push_back(std::stoi(name));
    }
    return children;
}

class ToolProcessTest : public ::testing::Test {
protected:
    // Every run, however it ended, leaves no child behind.
    void TearDown() override { EXPECT_TRUE(childrenOfThisProcess().empty()); }
};

TEST_F(ToolProcessTest, ReportsExitCodesAndOutput) {
    struct Case {
        std::string script;
        bool mergeErrors;
        int exitCode;
        std::string text;
    };
    // A death by signal is reported as 128 plus the signal number: 143 for TERM (15) and 137 for
    // KILL (9). Octal 377 is the byte 0xFF, invalid in UTF-8, which text() turns into the
    // replacement character EF BF BD. That literal is split because an a right after xBD would be
    // read as one more hex digit.
    const Case cases[] = {
        {"printf ab; exit 3", false, 3, "ab"},
        {"printf out; printf err >&2", false, 0, "out"},
        {"printf out; printf err >&2", true, 0, "outerr"},
        {"printf x; kill -TERM $$", false, 143, "x"},
        {"kill -KILL $$", false, 137, ""},
        {"printf '\\377a\\n'", false, 0,
         "\xEF\xBF\xBD"
         "a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ToolProcess tool(shell(c.script), c.mergeErrors);
        const auto result = tool.run(10s);
        EXPECT_EQ(result.ending, ToolProcess::Ending::exited(c.exitCode));
        EXPECT_EQ(result.text(), c.text);
        EXPECT_EQ(result.succeeded(), c.exitCode == 0);
    }
}

TEST_F(ToolProcessTest, CollectsOutputLargerThanThePipeHolds) {
    // 4 MiB of a repeating pattern, far beyond the 64 KiB a pipe buffers.
    ToolProcess tool({"/usr/bin/head", {"-c", "4194304", "/dev/zero"}});
    const auto result = tool.run(30s);
    EXPECT_EQ(result.ending, ToolProcess::Ending::exited(0));
    EXPECT_EQ(result.output.size(), 4194304u);

    // The 20000 lines make 208890 bytes, more than the pipe holds, so the shell would block before
    // reaching exit 5 if its output were not read while it runs. The check of the last line shows
    // that the tail is not lost.
    ToolProcess mixed(shell("i=0; while [ $i -lt 20000 ]; do echo line-$i; i=$((i+1)); done; exit 5"));
    const auto lines = mixed.run(30s);
    EXPECT_EQ(lines.ending, ToolProcess::Ending::exited(5));
    const std::string text = lines.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20000);
    EXPECT_TRUE(text.ends_with("line-19999\n"));
}

TEST_F(ToolProcessTest, PassesEnvironmentWorkingDirectoryAndInput) {
    testing::TempDir dir;
    std::ofstream(dir / "input") << "from-file";
    ToolCommand command = shell(R"(printf '%s|%s|' "$ONLY" "$PWD"; cat)");
    command.environment = std::map<std::string, std::string>{{"ONLY", "set"}};
    command.workingDirectory = dir.path();
    command.standardInput = dir / "input";
    const auto result = ToolProcess(command).run(10s);
    EXPECT_EQ(result.ending, ToolProcess::Ending::exited(0));
    EXPECT_EQ(result.text(), "set|" + dir.path().string() + "|from-file");
}

TEST_F(ToolProcessTest, InputIsTheNullDeviceWhateverThisProcessReads) {
    // This process's own standard input holds text that no tool may read.
    int ends[2];
    // Seven bytes fit into the pipe and its write end is closed, so a tool that did read this
    // input would print caller and end instead of hanging.
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "caller\n", 7), 7);
    ::close(ends[1]);
    // Saved so that the input can be put back right after the run, before its result is checked;
    // later tests then find the usual input whatever the checks say.
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    const auto result = ToolProcess(shell("/bin/cat; /usr/bin/readlink /proc/self/fd/0")).run(10s);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(result.ending, ToolProcess::Ending::exited(0));
    EXPECT_EQ(result.text(), "/dev/null\n");
}

TEST_F(ToolProcessTest, TimeLimitSignalsThenKills) {
    // Honours the signal: ends with it at once.
    const auto start = std::chrono::steady_clock::now();
    // exec puts sleep in the shell's place, so the signal reaches it directly and the status 143
    // is its own.
    ToolProcess polite(shell("printf started; exec sleep 30"));
    const auto politeResult = polite.run(1s);
    EXPECT_EQ(politeResult.ending, ToolProcess::Ending::timedOut(143));
    EXPECT_EQ(politeResult.text(), "started");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(politeResult.succeeded());

    // Ignores the signal: killed two seconds later, still a time-out.
    const auto stubbornStart = std::chrono::steady_clock::now();
    ToolProcess stubborn(shell("trap '' TERM; while :; do sleep 0.1; done"));
    const auto stubbornResult = stubborn.run(1s);
    const auto took = std::chrono::steady_clock::now() - stubbornStart;
    EXPECT_EQ(stubbornResult.ending, ToolProcess::Ending::timedOut(137));
    // One second of limit and two of grace make 3 s; the lower bound leaves 100 ms for imprecise
    // timing.
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 8s);

    // A limit of zero signals in the first cycle.
    ToolProcess immediate(shell("exec sleep 30"), false, SIGKILL);
    EXPECT_EQ(immediate.run(0s).ending, ToolProcess::Ending::timedOut(137));
}

// The script sleeps in short steps because a shell runs a trap after the current command has
// finished; one long sleep would hold the answer back.
TEST_F(ToolProcessTest, TimedOutRunIsNeverSuccessEvenWhenTheToolExitsCleanly) {
    // The tool answers the signal with status 0; the run still reports the time-out.
    ToolProcess tool(shell("trap 'exit 0' TERM; while :; do sleep 0.1; done"));
    const auto result = tool.run(300ms);
    EXPECT_EQ(result.ending, ToolProcess::Ending::timedOut(0));
    EXPECT_FALSE(result.succeeded());
}

TEST_F(ToolProcessTest, CancelBeforeStartStartsNothing) {
    testing::TempDir dir;
    const fs::path marker = dir / "started";
    const ToolCommand command = shell("touch '" + marker.string() + "'");

    ToolProcess cancelled(command);
    // Cancelling is remembered: the later run sees it and does not start the tool. A stop token
    // requested beforehand has the same effect below, and the marker file is checked after both
    // runs.
    cancelled.cancel();
    const auto byCancel = cancelled.run(10s);
    EXPECT_EQ(byCancel.ending, ToolProcess::Ending::cancelled());
    EXPECT_TRUE(byCancel.output.empty());

    std::stop_source source;
    source.request_stop();
    ToolProcess stopped(command);
    EXPECT_EQ(stopped.run(10s, source.get_token()).ending, ToolProcess::Ending::cancelled());

    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ToolProcessTest, CancelWhileRunningEndsWithTheSignal) {
    ToolProcess tool(shell("printf partial; exec sleep 30"));
    // Declared after the tool, so the thread is joined before the tool it uses is destroyed.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(500ms);
        tool.cancel();
    });
    const auto result = tool.run();
    // A tool that was already running ends as exited with its signal status; the cancelled ending
    // appears in these tests for runs that never started.
    EXPECT_EQ(result.ending, ToolProcess::Ending::exited(143));
    EXPECT_EQ(result.text(), "partial");
}

// Gone, or a zombie no one collects: either way no longer running.
bool hasEnded(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    rest >> state;
    return state == "Z" || state == "X";
}

TEST_F(ToolProcessTest, EndingATimedOutOrCancelledToolEndsWhatItStarted) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "timed out");
        testing::TempDir dir;
        const fs::path pidFile = dir / "grandchild";
        // The ampersand makes sleep a grandchild and $! gives its id. wait keeps the shell alive,
        // so the end of the run has to come from the limit or the cancel.
        ToolProcess tool(shell("sleep 30 & echo $! > '" + pidFile.string() + "'; wait"));
        std::jthread canceller;
        if (cancelled)
            canceller = std::jthread([&] {
                std::this_thread::sleep_for(500ms);
                tool.cancel();
            });
        const auto result = tool.run(cancelled ? std::nullopt : std::optional(500ms));
        EXPECT_FALSE(result.succeeded());
        int grandchild = 0;
        std::ifstream(pidFile) >> grandchild;
        ASSERT_GT(grandchild, 0);
        // This process cannot wait for a grandchild, so its end is polled for, 5 s at most.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!hasEnded(grandchild) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(hasEnded(grandchild));
        if (!hasEnded(grandchild)) ::kill(grandchild, SIGKILL);
    }
}

TEST_F(ToolProcessTest, LimitAfterCancellationIsNoTimeOut) {
    // The stop request signals first; the tool ignores it, outlives the limit and is killed.
    std::stop_source source;
    ToolProcess tool(shell("trap '' TERM; while :; do sleep 0.1; done"));
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        source.request_stop();
    });
    // The first cause decides the ending. The stop comes at 200 ms, before the limit at 500 ms, so
    // the result is exited and not timedOut, although the killed tool gives 137 either way.
    const auto result = tool.run(500ms, source.get_token());
    EXPECT_EQ(result.ending, ToolProcess::Ending::exited(137));
}

TEST_F(ToolProcessTest, CheckpointsComeInOrder) {
    std::vector<ToolProcess::Checkpoint> seen;
    ToolProcess tool(shell("exec sleep 30"), false, SIGTERM,
                     [&](ToolProcess::Checkpoint c) { seen.push_back(c); });
    EXPECT_EQ(tool.run(0s).ending, ToolProcess::Ending::timedOut(143));
    EXPECT_EQ(seen, (std::vector{ToolProcess::Checkpoint::beforeEndCheck,
                                 ToolProcess::Checkpoint::beforeLimitCheck}));
}

TEST_F(ToolProcessTest, MissingToolOrInputIsNotStarted) {
    ToolProcess missing({"/nonexistent/kestrane-tool", {"--version"}});
    const auto result = missing.run(5s);
    EXPECT_EQ(result.ending.kind, EndingKind::notStarted);
    // The reason is German, as every result the user reads.
    EXPECT_EQ(result.ending.launchError,
              "„/nonexistent/kestrane-tool“ konnte nicht gestartet werden: Die Datei gibt es nicht.");
    EXPECT_TRUE(result.output.empty());

    ToolCommand noInput = shell("true");
    noInput.standardInput = "/nonexistent/input";
    EXPECT_EQ(ToolProcess(noInput).run(5s).ending.kind, EndingKind::notStarted);
}

TEST_F(ToolProcessTest, GuardRefusesSystemChangesButRunsRemovalInTempFolder) {
    // The first three commands reach outside a temporary folder: directly, through another tool,
    // and from within a shell script. The fourth is a harmless program refused for its last field
    // alone. A refusal is an ordinary notStarted ending with a fixed message.
    const ToolCommand refused[] = {
        {"/bin/rm", {"-rf", "/kestrane-guard-probe/outside"}},
        {"/usr/bin/docker", {"system", "prune", "-f"}},
        shell("rm -rf /kestrane-guard-probe/outside"),
        {"/bin/true", {}, {}, {}, "/dev/null", true},
    };
    for (const ToolCommand& command : refused) {
        SCOPED_TRACE(command.executable.string() +
                     (command.arguments.empty() ? "" : " " + command.arguments.back()));
        const auto result = ToolProcess(command).run(5s);
        EXPECT_EQ(result.ending, ToolProcess::Ending::notStarted(SystemChangeGuard::refusalMessage()));
    }

    // The same rm with the same flag runs when its target lies in a temporary folder, so the guard
    // has to look at the path and not just at the tool.
    testing::TempDir dir;
    fs::create_directories(dir / "doomed/inner");
    const auto removal = ToolProcess({"/bin/rm", {"-rf", (dir / "doomed").string()}}).run(10s);
    EXPECT_EQ(removal.ending, ToolProcess::Ending::exited(0));
    EXPECT_FALSE(fs::exists(dir / "doomed"));
}

} // namespace
} // namespace kestrane
