/*
 * Runs the purge program as a real child process and checks its exit code, its two output streams
 * and the notes it leaves in a file. Each Tool owns a temporary folder for these three texts and
 * builds the environment that scripts the system's answers. A test either calls run, which forks
 * and waits in one go, or calls start, polls the notes until the tool has begun, ends a process by
 * signal and then waits. The output streams are read after the child has ended, the notes also
 * while it runs.
 */
#include "tests/fixtures/TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A file that can't be opened reads as empty, so the notes can be polled before the tool has
// created them.
std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Starts the tool as a real child with its output in files; only async-signal-safe calls
// between fork and exec.
class Tool {
public:
    Tool(const char* program, std::vector<std::string> arguments, std::vector<std::string> environment = {})
        : program_(program), arguments_(std::move(arguments)), environment_(std::move(environment)) {
        // The child gets this list alone and inherits nothing of the test's own environment, so
        // whatever it needs must be added here.
        environment_.push_back("KESTRANE_PURGE_NOTES=" + (folder_ / "notes").string());
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                environment_.push_back(std::string(name) + "=" + value);
        }
    }

    // Forks the tool from here, or (orphanable) from an intermediate child that then waits.
    pid_t start(bool throughIntermediate = false) {
        // Both arrays are filled before the fork, because growing a vector may allocate. They
        // point into the member strings, which must not change until exec.
        std::vector<char*> argv{const_cast<char*>(program_)};
        for (std::string& argument : arguments_)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment_)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string out = (folder_ / "out").string(), err = (folder_ / "err").string();
        // Doesn't return: execve replaces the process, and if it fails the child leaves with 126
        // instead of running on as a second copy of the tests.
        const auto exec = [&] {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::execve(program_, argv.data(), envp.data());
            ::_exit(126);
        };
        const pid_t child = ::fork();
        if (child == 0) {
            // In the intermediate case the pid returned is that of the pausing child, not the
            // tool's, and that child stays until a signal ends it.
            if (!throughIntermediate) exec();
            if (::fork() == 0) exec();
            for (;;)
                ::pause();
        }
        return child;
    }

    int run() { return wait(start()); }

    // Blocks until the child ends. A death by signal gives 128 plus its number, so SIGKILL (9)
    // gives 137, and a failed waitpid gives -1.
    static int wait(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string out() const { return read(folder_ / "out"); }
    std::string err() const { return read(folder_ / "err"); }
    std::string notes() const { return read(folder_ / "notes"); }
    bool waitForNote(const std::string& line) const {
        // A thousand turns of 10 ms allow about ten seconds before the wait is given up.
        for (int i = 0; i < 1000; ++i) {
            if (notes().find(line) != std::string::npos) return true;
            ::usleep(10000);
        }
        return false;
    }

private:
    TempDir folder_{"purge"};
    const char* program_;
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
};

TEST(PurgeToolTests, ArgumentVolumeAndOverflowFailuresLeaveStdoutEmpty) {
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string line;
    };
    const std::string usage = "usage: KestranePurge <volume> <bytes>\n";
    // In the last case 1000 bytes are free, but 9223372036854775000 leaves only 807 up to the
    // largest 64-bit value, so the sum would overflow.
    const std::vector<Case> cases = {
        {{}, 2, usage},
        {{"/"}, 2, usage},
        {{"/", "5", "6"}, 2, usage},
        {{"/", "0"}, 2, usage},
        {{"/", "-10"}, 2, usage},
        {{"", "100"}, 2, usage},
        {{"/does/not/exist", "100"}, 4, "/does/not/exist names no free space\n"},
        {{"/", "9223372036854775000"}, 2, "9223372036854775000 bytes beside 1000 free do not fit\n"},
    };
    for (const Case& each : cases) {
        Tool tool(KESTRANE_SCRIPTED_PURGE, each.arguments, {"KESTRANE_PURGE_AVAILABLE=1000"});
        EXPECT_EQ(tool.run(), each.code);
        EXPECT_EQ(tool.err(), each.line);
        EXPECT_EQ(tool.out(), "");
    }
}

TEST(PurgeToolTests, AnswersPrintFreedBytesOrTheSystemsError) {
    Tool freed(KESTRANE_SCRIPTED_PURGE, {"/", "100"},
               {"KESTRANE_PURGE_AVAILABLE=1000", "KESTRANE_PURGE_ANSWER=value:1500"});
    EXPECT_EQ(freed.run(), 0);
    EXPECT_EQ(freed.out(), "500\n");
    EXPECT_EQ(freed.err(), "");

    // 10 bytes after 1000 would be -990 freed; the tool prints 0 and still succeeds.
    Tool shrank(KESTRANE_SCRIPTED_PURGE, {"/", "100"},
                {"KESTRANE_PURGE_AVAILABLE=1000", "KESTRANE_PURGE_ANSWER=value:10"});
    EXPECT_EQ(shrank.run(), 0);
    EXPECT_EQ(shrank.out(), "0\n");

    Tool error(KESTRANE_SCRIPTED_PURGE, {"/", "100"}, {"KESTRANE_PURGE_ANSWER=error:disk busy"});
    EXPECT_EQ(error.run(), 1);
    EXPECT_EQ(error.err(), "disk busy\n");
    EXPECT_EQ(error.out(), "");

    // No answer is scripted, so the limit ends the run. The message shows whole seconds, which
    // turns 0.2 into 0.
    Tool slow(KESTRANE_SCRIPTED_PURGE, {"/", "100"}, {"KESTRANE_PURGE_LIMIT=0.2"});
    EXPECT_EQ(slow.run(), 6);
    EXPECT_EQ(slow.err(), "macOS did not answer within 0 s\n");
    EXPECT_EQ(slow.notes(), "started\ncancel token-1\n");
}

TEST(PurgeToolTests, SigtermWhileStartedCancelsOnceAndExitsFive) {
    Tool tool(KESTRANE_SCRIPTED_PURGE, {"/", "100"});
    const pid_t pid = tool.start();
    // A signal sent before exec would kill the child by default and give 143 (128 + 15) instead of
    // 5.
    ASSERT_TRUE(tool.waitForNote("started"));
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Tool::wait(pid), 5);
    EXPECT_EQ(tool.err(), "cancelled\n");
    EXPECT_EQ(tool.out(), "");
    EXPECT_EQ(tool.notes(), "started\ncancel token-1\n");
}

TEST(PurgeToolTests, TheStartersEndEndsTheToolWithSeven) {
    // This process adopts the orphaned tool, so that it can read its exit.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Tool tool(KESTRANE_SCRIPTED_PURGE, {"/", "100"});
    const pid_t starter = tool.start(true);
    ASSERT_TRUE(tool.waitForNote("started"));
    const std::string notesBefore = tool.notes();
    ::kill(starter, SIGKILL);
    // The starter is reaped by its pid first, or the waitpid for any child could return it in
    // place of the tool.
    Tool::wait(starter);
    // The tool is now this process's child; any of its children will do.
    int status = 0;
    const pid_t adopted = ::waitpid(-1, &status, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_GT(adopted, 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 7);
    EXPECT_EQ(tool.err(), "the starting process ended\n");
    EXPECT_EQ(tool.notes(), notesBefore + "cancel token-1\n");
}

TEST(PurgeToolTests, TheLiveToolFindsNoRecoveryHere) {
    Tool live(KESTRANE_PURGE, {"/", "100"});
    EXPECT_EQ(live.run(), 3);
    EXPECT_EQ(live.err(), "CSDiskSpaceStartRecovery is missing on this macOS\n");
    EXPECT_EQ(live.out(), "");
    // Arguments are checked before the recovery function is looked for: this gives 2, not 3.
    Tool wrong(KESTRANE_PURGE, {"/"});
    EXPECT_EQ(wrong.run(), 2);
}

} // namespace
} // namespace kestrane
