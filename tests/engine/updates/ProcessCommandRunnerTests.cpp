/*
 * Runs ProcessCommandRunner on small shell scripts in a temporary folder and checks the exit code
 * and output it reports. A tool that ends by itself gives its own code and standard output, while
 * one that cannot start or is cancelled beforehand gives -1 and a message. A tool ended by the
 * limit or by a stop request gives 143 or 137, which is 128 plus the signal number. The runner is
 * built from its limit in seconds and the variables to add.
 */
#include "engine/updates/ProcessCommandRunner.h"
#include "tests/fixtures/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kestrane {
namespace {

class ProcessCommandRunnerTest : public ::testing::Test {
protected:
    fs::path script(const std::string& name, const std::string& body) {
        const fs::path file = dir_ / name;
        // The stream is a temporary and closes at the end of this statement. The script is then
        // fully written and no longer open for writing, which matters because Linux refuses to
        // execute a file that is.
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }

    testing::TempDir dir_{"runner"};
};

TEST_F(ProcessCommandRunnerTest, LaysItsEnvironmentOverThisProcesses) {
    ::setenv("KESTRANE_RUNNER_KEPT", "kept", 1);
    ::setenv("KESTRANE_RUNNER_REPLACED", "old", 1);
    // REPLACED is set on both sides and the runner's value has to win; KEPT comes from this
    // process alone and ADDED from the runner alone.
    const ProcessCommandRunner runner(10,
                                      {{"KESTRANE_RUNNER_REPLACED", "new"}, {"KESTRANE_RUNNER_ADDED", "1"}});
    const CommandResult result = runner.run(
        script("env", "echo \"$KESTRANE_RUNNER_KEPT $KESTRANE_RUNNER_REPLACED $KESTRANE_RUNNER_ADDED $1\""),
        {"a b"});
    EXPECT_EQ(result.exitCode, 0);
    // The argument arrives as one $1 with its blank, so it was not split into words on the way.
    EXPECT_EQ(result.output, "kept new 1 a b\n");
    ::unsetenv("KESTRANE_RUNNER_KEPT");
    ::unsetenv("KESTRANE_RUNNER_REPLACED");
}

TEST_F(ProcessCommandRunnerTest, KeepsOnlyStandardOutputAndTheCode) {
    const ProcessCommandRunner runner(10, {});
    const CommandResult result = runner.run(script("errors", "echo problem >&2; exit 1"), {});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "");

    // Here output holds a message and not the tool's own words; the code -1 marks the difference.
    const CommandResult missing = runner.run(dir_ / "no-such-tool", {});
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_FALSE(missing.output.empty());
}

TEST_F(ProcessCommandRunnerTest, APreCancelledRunStartsNothing) {
    const ProcessCommandRunner runner(10, {});
    std::stop_source stop;
    stop.request_stop();
    // $0 is the script's path, so a run would leave marks.ran beside it.
    const CommandResult result = runner.run(script("marks", "touch \"$0.ran\""), {}, stop.get_token());
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.output, "Abgebrochen");
    EXPECT_FALSE(fs::exists(dir_ / "marks.ran"));
}

// A tool cut off at its limit never reads as a success, whatever it returned.
TEST_F(ProcessCommandRunnerTest, AToolStoppedAtItsLimitReadsAsStoppedOrKilled) {
    const ProcessCommandRunner runner(0.5, {});
    auto started = std::chrono::steady_clock::now();
    // The script ignores TERM, so only KILL can end it: 128 + 9 = 137. What it printed before that
    // is kept.
    const CommandResult ignoring =
        runner.run(script("ignores", "trap '' TERM; echo partial; while :; do sleep 0.1; done"), {});
    const auto ignoringTook = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(ignoring.exitCode, 137);
    EXPECT_EQ(ignoring.output, "partial\n");
    // With a limit of 0.5 s, more than 2.3 s in all means that the tool had at least 1.8 s between
    // the limit and its end.
    EXPECT_GT(ignoringTook, 2300ms);
    EXPECT_LT(ignoringTook, 5s);

    started = std::chrono::steady_clock::now();
    const CommandResult polite =
        runner.run(script("polite", "trap 'exit 0' TERM; echo partial; while :; do sleep 0.1; done"), {});
    // The script answers TERM with exit 0, but the result is 128 + 15 = 143. The bound of 2 s
    // below shows that a tool that obeys is not made to wait out the grace time.
    EXPECT_EQ(polite.exitCode, 143);
    EXPECT_EQ(polite.output, "partial\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(ProcessCommandRunnerTest, AStopWhileRunningEndsTheToolAsStopped) {
    // The limit of 30 s lies far beyond the stop at 300 ms, so the 143 comes from the stop
    // request.
    const ProcessCommandRunner runner(30, {});
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    const CommandResult result =
        runner.run(script("polite", "trap 'exit 0' TERM; while :; do sleep 0.1; done"), {}, stop.get_token());
    EXPECT_EQ(result.exitCode, 143);
}

} // namespace
} // namespace kestrane
