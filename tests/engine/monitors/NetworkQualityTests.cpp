/*
 * Checks how a network quality tool is run and how its JSON becomes a rated result. The verdict
 * and the parser are tested on plain values; running the tool is tested with small shell scripts
 * that answer, fail or hang. A measurement either returns a result or throws an error whose kind
 * tells a failure from a cancellation.
 */
#include "engine/monitors/NetworkQuality.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using Verdict = NetworkQualityResult::Verdict;

TEST(NetworkQualityTest, VerdictsFollowTheFiguresAndNeedALatencyForTheBestTwo) {
    struct Case {
        double down, up;
        std::optional<double> latency;
        Verdict verdict;
    };
    // The weakest figure decides. An upload of 2000000 holds a fast line at basic, and so does a
    // latency of 200 or a missing one; a download of 999999 is slow whatever the rest says, and so
    // is NaN.
    const Case cases[] = {
        {15000000, 3800000, 100, Verdict::veryGood},
        {20000000, 5000000, 120, Verdict::good},
        {20000000, 5000000, 200, Verdict::basic},
        {20000000, 2000000, 40, Verdict::basic},
        {999999, 9e9, 1, Verdict::slow},
        {20000000, 5000000, std::nullopt, Verdict::basic},
        {std::nan(""), 1, 1, Verdict::slow},
    };
    for (const Case& c : cases)
        EXPECT_EQ((NetworkQualityResult{c.down, c.up, c.latency}.verdict()), c.verdict)
            << c.down << " " << c.up;
    // The latency may be missing, but both throughputs must be there as numbers.
    EXPECT_EQ(NetworkQuality::parse(R"({"dl_throughput":1e7,"ul_throughput":2e6})"),
              (NetworkQualityResult{1e7, 2e6, std::nullopt}));
    EXPECT_EQ(NetworkQuality::parse(R"({"dl_throughput":"fast","ul_throughput":2e6})"), std::nullopt);
    EXPECT_EQ(NetworkQuality::parse("[]"), std::nullopt);
}

// A stand-in for the tool: a shell script with the given body.
fs::path substitute(const testing::TempDir& folder, const std::string& body) {
    // The path is the same at each call, so a new script replaces the former one; a script has to
    // be used before the next is made.
    const fs::path tool = folder / "networkQuality";
    testing::writeText(tool, "#!/bin/sh\n" + body + "\n");
    fs::permissions(tool, fs::perms::owner_all);
    return tool;
}

// The message of the failure a run gives.
std::string failureOf(const fs::path& tool, std::chrono::duration<double> within = std::chrono::seconds(10)) {
    try {
        // An empty stop token can never ask for a stop, so only the tool or the time limit ends
        // the run.
        NetworkQuality::measure({}, tool, within);
    } catch (const NetworkQualityError& error) {
        return error.kind() == NetworkQualityError::Kind::failed ? error.what() : "cancelled";
    }
    return "a result";
}

TEST(NetworkQualityTest, SubstituteToolsAnswerAsTheRealOneCould) {
    const testing::TempDir folder("quality");
    EXPECT_FALSE(NetworkQuality::isAvailable());
    const auto reporting = substitute(
        folder,
        R"(echo "warning: interface changed"; echo '{"dl_throughput":2e7,"ul_throughput":5e6,"base_rtt":30}')");
    EXPECT_TRUE(NetworkQuality::isAvailable(reporting));
    EXPECT_EQ(NetworkQuality::measure({}, reporting), (NetworkQualityResult{2e7, 5e6, 30}));

    EXPECT_EQ(failureOf(substitute(folder, "exit 0")), "Keine Antwort vom Testserver.");
    // The script writes 500 zeros to its error output, with two blanks on either side. The message
    // is trimmed first and then cut to 200 characters; the other way round it would have 198
    // zeros.
    EXPECT_EQ(failureOf(substitute(folder, "printf '  %0500d  ' 0 >&2; exit 1")), std::string(200, '0'));
    const auto start = std::chrono::steady_clock::now();
    // With exec, sleep takes the shell's place, so the process that was started is the one that
    // hangs, with no grandchild left to outlive it.
    EXPECT_EQ(failureOf(substitute(folder, "exec sleep 30"), std::chrono::milliseconds(300)),
              "Der Test hat zu lange gedauert.");
    // Well under the script's 30 s, which shows that the limit ended the run.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(failureOf(folder / "missing"), "a result");
    // No child is left behind.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(NetworkQualityTest, StoppingTheTestEndsTheTool) {
    const testing::TempDir folder("quality");
    const auto hanging = substitute(folder, "exec sleep 30");
    std::stop_source stop;
    // measure blocks the calling thread, so the stop has to come from another one; the delay gives
    // the tool time to start.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    try {
        NetworkQuality::measure(stop.get_token(), hanging);
        // Records the failure without leaving the test, so the join below is still reached;
        // destroying a thread that was not joined would end the whole program.
        ADD_FAILURE() << "a hanging tool gave a result";
    } catch (const NetworkQualityError& error) {
        EXPECT_EQ(error.kind(), NetworkQualityError::Kind::cancelled);
    }
    stopper.join();
}

} // namespace
} // namespace kestrane
