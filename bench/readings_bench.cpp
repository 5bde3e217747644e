// Measures, in one run, three readings of the system monitors against the system's tools, with
// 2,000 extra processes running (each a `sleep` whose working folder lies in the bench folder):
//  - ExternalVolumes::users over the bench folder's volume beside `fuser -m` (same pids expected;
//    goal: no slower),
//  - one pass of the performance diagnosis beside `ps -e -o pid,times,rss` (goal: no slower),
//  - one per-app usage sample (the processor time and footprint of every process in an app bundle,
//    summed per app; every process's program is read to find them; the extra processes run from
//    20 app bundles of the bench folder)
//    beside `ps -eo pid,time,rss,comm` (goal: no slower; run with --processes 500 for the usage
//    figure of 500 processes),
//  - a 256 MiB disk speed test in the bench folder beside `fio --direct=1` writing and reading the
//    same amount in 8 MiB blocks (goal: rates within 20 %).
//
//   readings_bench [--folder DIR] [--processes N] [--repeat N]
//
// Run it in a release build, on a folder that lies on a disk.
#include "bench/support/CommandLine.h"
#include "engine/monitors/AppUsageSampler.h"
#include "engine/monitors/ExternalVolumes.h"
#include "engine/monitors/MacHealth.h"
#include "engine/monitors/PerformanceDiagnosis.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

std::set<std::int32_t> numbers(const std::string& text) {
    std::set<std::int32_t> found;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        word.erase(std::remove_if(word.begin(), word.end(), [](char c) { return c < '0' || c > '9'; }),
                   word.end());
        if (!word.empty()) found.insert(std::stoi(word));
    }
    return found;
}

// fio's bandwidth in bytes per second from its terse output (field 7 read, 48 write, in KiB/s).
double fioRate(const std::string& folder, const char* direction) {
    const std::string text = output("fio --name=bench --directory='" + folder + "' --rw=" + direction +
                                    " --bs=8M --size=256M --direct=1 --ioengine=psync --output-format=terse "
                                    "--end_fsync=1 2>/dev/null");
    std::vector<std::string> fields;
    std::stringstream line(text);
    std::string field;
    while (std::getline(line, field, ';'))
        fields.push_back(field);
    const std::size_t at = std::string(direction) == "read" ? 6 : 47;
    return fields.size() > at ? std::atof(fields[at].c_str()) * 1024.0 : 0.0;
}

} // namespace

int main(int argc, char** argv) {
    fs::path folder = fs::temp_directory_path() / "kestrane-readings-bench";
    int processes = 2000;
    int repeat = 3;
    kestrane::bench::CommandLine("readings_bench [--folder DIR] [--processes N] [--repeat N]")
        .path("--folder", folder)
        .number("--processes", processes, 0)
        .number("--repeat", repeat, 1)
        .parse(argc, argv);
    fs::create_directories(folder);

    // The extra processes run from app bundles of the bench folder, so the usage sample has apps
    // to sum (a copy of sleep as each bundle's program).
    constexpr int bundles = 20;
    std::vector<std::string> programs;
    for (int i = 0; i < bundles; ++i) {
        const fs::path program = folder / ("Fixture " + std::to_string(i) + ".app/Contents/MacOS/Fixture");
        fs::create_directories(program.parent_path());
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        programs.push_back(program.string());
    }
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const std::string& program = programs[static_cast<std::size_t>(i % bundles)];
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            ::execl(program.c_str(), "Fixture", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (child > 0) children.push_back(child);
    }
    ::sleep(1);
    std::printf("%zu extra processes\n", children.size());

    double ours = 1e9, theirs = 1e9;
    std::size_t ourCount = 0, theirCount = 0, onlyOurs = 0, onlyTheirs = 0;
    for (int round = 0; round < repeat; ++round) {
        auto start = Clock::now();
        const auto users = kestrane::ExternalVolumes::users(folder);
        ours = std::min(ours, seconds(start));
        start = Clock::now();
        const auto fuser = numbers(output("fuser -m '" + folder.string() + "' 2>/dev/null"));
        theirs = std::min(theirs, seconds(start));
        const std::set<std::int32_t> found =
            users ? std::set<std::int32_t>(users->begin(), users->end()) : std::set<std::int32_t>{};
        ourCount = found.size();
        theirCount = fuser.size();
        // fuser's own shell runs on the volume too, and only while fuser runs.
        onlyOurs = static_cast<std::size_t>(std::count_if(
            found.begin(), found.end(), [&](std::int32_t pid) { return !fuser.contains(pid); }));
        onlyTheirs = static_cast<std::size_t>(std::count_if(
            fuser.begin(), fuser.end(), [&](std::int32_t pid) { return !found.contains(pid); }));
    }
    std::printf("users(of:)    %8.3f s  %zu pids | fuser -m %8.3f s  %zu pids | %.2fx  only ours %zu, only "
                "fuser's %zu\n",
                ours, ourCount, theirs, theirCount, ours / theirs, onlyOurs, onlyTheirs);

    ours = theirs = 1e9;
    int read = 0;
    for (int round = 0; round < repeat; ++round) {
        auto start = Clock::now();
        const auto diagnosis = kestrane::PerformanceDiagnosis::read([](double) {});
        ours = std::min(ours, seconds(start));
        read = diagnosis ? diagnosis->processesRead : 0;
        start = Clock::now();
        output("ps -e -o pid,times,rss");
        theirs = std::min(theirs, seconds(start));
    }
    std::printf("diagnosis     %8.3f s  %d read  | ps        %8.3f s          | %.2fx\n", ours, read, theirs,
                ours / theirs);

    ours = theirs = 1e9;
    std::size_t sampled = 0;
    kestrane::AppUsageSampler sampler(1);
    for (int round = 0; round < repeat; ++round) {
        auto start = Clock::now();
        const auto readings = kestrane::AppUsageSampler::live();
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch());
        sampler.sample(readings, static_cast<std::uint64_t>(nanos.count()));
        ours = std::min(ours, seconds(start));
        sampled = readings ? readings->size() : 0;
        start = Clock::now();
        output("ps -eo pid,time,rss,comm");
        theirs = std::min(theirs, seconds(start));
    }
    std::printf("usage sample  %8.3f s  %zu apps' processes read | ps %8.3f s | %.2fx\n", ours, sampled,
                theirs, ours / theirs);

    for (const pid_t child : children)
        ::kill(child, SIGKILL);
    for (const pid_t child : children)
        ::waitpid(child, nullptr, 0);
    for (const auto& program : programs)
        fs::remove_all(fs::path(program).parent_path().parent_path().parent_path());

    try {
        const auto result =
            kestrane::MacHealth::speedTest(folder, 256 << 20, 0, kestrane::MacHealth::speedTestBlock);
        const double fioWrite = fioRate(folder.string(), "write");
        const double fioRead = fioRate(folder.string(), "read");
        fs::remove(folder / "bench.0.0");
        std::printf("speed test    write %8.1f MB/s read %8.1f MB/s | fio write %8.1f MB/s read %8.1f MB/s\n",
                    result.writeBytesPerSecond / 1e6, result.readBytesPerSecond / 1e6, fioWrite / 1e6,
                    fioRead / 1e6);
    } catch (const kestrane::SpeedTestError& error) {
        std::printf("speed test    %s\n", error.what());
    }
    return 0;
}
