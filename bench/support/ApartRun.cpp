#include "bench/support/ApartRun.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrane::bench {

namespace {

constexpr const char* launcherWord = "--kestrane-launch-apart";

double secondsOf(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

} // namespace

ApartRun runApart(const std::vector<std::string>& argv, const std::filesystem::path& output, bool oneCore) {
    const std::filesystem::path figures = output.string() + ".figures";
    std::vector<std::string> words = {"/proc/self/exe", launcherWord, output.string(), figures.string(),
                                      oneCore ? "1" : "0"};
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    std::remove(figures.c_str());
    pid_t launcher = -1;
    ApartRun run;
    if (::posix_spawn(&launcher, "/proc/self/exe", nullptr, nullptr, pointers.data(), environ) != 0)
        return run;
    int status = 0;
    ::waitpid(launcher, &status, 0);
    int exitedWell = 0;
    std::ifstream(figures) >> run.seconds >> run.cpuSeconds >> run.peakKilobytes >> exitedWell;
    run.exited = exitedWell == 1;
    std::remove(figures.c_str());
    return run;
}

std::optional<int> launchIfAsked(int argc, char** argv) {
    if (argc < 6 || std::strcmp(argv[1], launcherWord) != 0) return std::nullopt;
    const char* output = argv[2];
    const char* figures = argv[3];
    const bool oneCore = std::strcmp(argv[4], "1") == 0;
    char** program = argv + 5;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (out < 0 || null < 0 || ::dup2(out, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(126);
        if (oneCore) {
            cpu_set_t first;
            CPU_ZERO(&first);
            CPU_SET(0, &first);
            if (::sched_setaffinity(0, sizeof first, &first) != 0) ::_exit(126);
        }
        ::execvp(program[0], program);
        ::_exit(127);
    }
    if (child < 0) return 1;
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::ofstream(figures) << seconds << ' ' << secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime) << ' '
                           << usage.ru_maxrss << ' ' << (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                           << '\n';
    return 0;
}

} // namespace kestrane::bench
