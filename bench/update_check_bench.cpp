// Checks 300 fixture apps whose appcast feeds a loopback server answers after 50 ms each, and
// fetches the same feed addresses with `curl --parallel --parallel-max 6` in the same run, then
// prints both wall times and their ratio (goal: the checker within 1.2 x of curl). curl also gets
// --parallel-immediate: without it, it waits for each connection to the one host to see whether
// transfers could share it, and fetches one feed after the other.
//
//   update_check_bench [--apps N] [--delay-ms N] [--curl PATH]
//
// Run it in a release build without sanitizers.
#include "bench/support/CommandLine.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/updates/CurlFetcher.h"
#include "engine/updates/ProcessCommandRunner.h"
#include "engine/updates/UpdateChecker.h"
#include "tests/support/LoopbackHttpServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kestrane::testing::LoopbackHttpServer;

namespace {

// The installed fixtures are at version 100, so the 200 item is newer and each app should yield
// one update, while the 100 item matches what is installed. The exit status depends on this
// pairing, so change these versions together with the Info.plist written in main.
const char* const feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item><title>2.0</title><sparkle:version>200</sparkle:version><sparkle:shortVersionString>2.0</sparkle:shortVersionString>
<enclosure url="https://example.com/App-2.0.zip" length="1000"/></item>
<item><title>1.0</title><sparkle:version>100</sparkle:version><sparkle:shortVersionString>1.0</sparkle:shortVersionString>
<enclosure url="https://example.com/App-1.0.zip" length="1000"/></item>
</channel></rss>)";

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

} // namespace

int main(int argc, char** argv) {
    int apps = 300;
    int delayMs = 50;
    std::string curl = "/usr/bin/curl";
    kestrane::bench::CommandLine("update_check_bench [--apps N] [--delay-ms N] [--curl PATH]")
        .number("--apps", apps, 1)
        .number("--delay-ms", delayMs, 0)
        .text("--curl", curl)
        .parse(argc, argv);

    // Every path gets the same body, and the delay travels in the response. With 300 feeds, 50 ms
    // each and six at a time, curl cannot finish in less than 300 / 6 * 0.05 = 2.5 s.
    LoopbackHttpServer server([delayMs](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{200, feed, std::nullopt, {}, std::chrono::milliseconds(delayMs)};
    });

    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kestrane-update-bench-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    std::vector<kestrane::InstalledApp> installed;
    std::ofstream curlConfig(root / "curl.conf");
    for (int index = 0; index < apps; ++index) {
        const std::string name = "App " + std::to_string(index);
        const fs::path contents = root / "Applications" / (name + ".app") / "Contents";
        fs::create_directories(contents);
        const std::string url = server.url("/feed/" + std::to_string(index) + ".xml");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the plist before the checker can read it.
        std::ofstream(contents / "Info.plist")
            << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
            << "<key>CFBundleIdentifier</key><string>com.example.app" << index << "</string>"
            << "<key>CFBundleShortVersionString</key><string>1.0</string>"
            << "<key>CFBundleVersion</key><string>100</string>"
            << "<key>SUFeedURL</key><string>" << url << "</string></dict></plist>";
        installed.push_back({contents.parent_path(), name, "com.example.app" + std::to_string(index), "1.0"});
        // curl pairs each output with a url, so every transfer needs its own line; a body without
        // one would go to standard output.
        curlConfig << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
    // curl opens this file by name in another process. Without the close, the last entries could
    // still sit in the stream's buffer and curl would fetch fewer feeds than the checker.
    curlConfig.close();

    const kestrane::UpdateChecker checker(
        std::make_shared<kestrane::CurlFetcher>(kestrane::UpdateChecker::userAgent),
        std::make_shared<kestrane::ProcessCommandRunner>(120, std::map<std::string, std::string>{}),
        std::nullopt, "14.5.0", "us", kestrane::UpdateChecker::maxConcurrentChecks);
    // The checker is built before the clock starts, so only the check itself is timed.
    auto started = Clock::now();
    const kestrane::UpdateReport report = checker.check(installed);
    const double checkerSeconds = seconds(Clock::now() - started);

    // Here the clock starts before the process is set up, so curl's figure includes launching the
    // program and reading its config.
    started = Clock::now();
    kestrane::ToolProcess process(
        kestrane::ToolCommand{curl,
                              {"--silent", "--parallel", "--parallel-immediate", "--parallel-max", "6",
                               "--config", (root / "curl.conf").string()}});
    const kestrane::ToolProcess::Result curlResult = process.run();
    const double curlSeconds = seconds(Clock::now() - started);

    // The removal waits until both runs are over, because the checker works on the bundles and
    // curl on the config in this folder.
    fs::remove_all(root);
    std::printf("apps %d, feed delay %d ms, %s\n", apps, delayMs, report.summary().c_str());
    std::printf("update checker  %.3f s (%zu updates)\n", checkerSeconds, report.available().size());
    std::printf("curl --parallel %.3f s (%s)\n", curlSeconds, curlResult.succeeded() ? "ok" : "failed");
    // Above 1 the checker was slower: 3.0 s against curl's 2.5 s gives 1.20, just within the goal.
    std::printf("ratio %.2f (goal <= 1.2)\n", checkerSeconds / curlSeconds);
    // One server answers both runs, so these figures cover the checker and curl together.
    std::printf("requests served %zu, most in flight %d\n", server.served().size(), server.mostInFlight());
    // The status reports whether the work was complete, not whether the goal was met: 299 updates
    // for 300 apps returns 1, while a ratio of 2 still returns 0.
    return report.available().size() == static_cast<std::size_t>(apps) && curlResult.succeeded() ? 0 : 1;
}
