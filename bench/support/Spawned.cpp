/*
 * Starts helper programs with fork and exec, waits for the line a server announces, samples a
 * process's CPU time and stops children. A started pid belongs to the caller, who passes it to
 * stop, which also reaps it.
 */
#include "bench/support/Spawned.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrane::bench {

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

} // namespace

using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            int outFd, int targetFd, bool quiet) {
    const pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        // Set after the fork, so the benchmark's own environment stays as it was.
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        // When both are the same descriptor, as spawnAnnouncing passes them, it is already in
        // place, and closing it would take it from the program.
        if (outFd >= 0 && outFd != targetFd) {
            dup2(outFd, targetFd);
            close(outFd);
        }
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            // Standard output is spared when it is the descriptor just redirected.
            if (targetFd != STDOUT_FILENO) dup2(null, STDOUT_FILENO);
        }
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when exec fails. _exit skips the exit handlers and buffered output copied
        // from the benchmark.
        _exit(127);
    }
    return pid;
}

void addRenderer(std::vector<std::pair<std::string, std::string>>& env, const std::string& renderer) {
    if (renderer == "software") {
        env.emplace_back("QT_QUICK_BACKEND", "software");
    } else {
        env.emplace_back("LIBGL_ALWAYS_SOFTWARE", "1");
        if (renderer == "opengl") env.emplace_back("QSG_RHI_BACKEND", "opengl");
    }
}

std::string readLine(int fd) {
    std::string line;
    char c = 0;
    // One byte at a time, so nothing after the newline is taken from the pipe. End of file or an
    // error also ends the line, perhaps empty.
    while (read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

Announced spawnAnnouncing(std::vector<std::string> argv) {
    int ends[2];
    if (pipe(ends) != 0) fail("pipe failed");
    const std::string fd = std::to_string(ends[1]);
    for (auto& argument : argv)
        for (auto at = argument.find("{fd}"); at != std::string::npos; at = argument.find("{fd}"))
            argument.replace(at, 4, fd);
    Announced announced{spawn(argv, {}, ends[1], ends[1]), {}};
    // Closed before reading: while this process held a write end, a child that died silently would
    // leave readLine waiting forever.
    close(ends[1]);
    announced.line = readLine(ends[0]);
    close(ends[0]);
    if (announced.line.empty()) fail(argv.front() + " did not start");
    return announced;
}

double cpuSeconds(pid_t pid) {
    // The process's CPU clock counts in nanoseconds, threads that ended included; the clock ticks
    // of "stat" are 10 ms steps, too coarse for a process that is nearly idle.
    clockid_t clock{};
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &used) == 0)
        return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may hold spaces or parentheses itself, so
    // counting starts after the last one; two characters on is the state, field 3.
    const auto close = text.rfind(')');
    if (close == std::string::npos) fail("cannot read /proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // After the command: state is field 3; utime and stime are fields 14 and 15.
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) stime = std::stoull(field);
    }
    // At 100 ticks a second, a utime of 250 and a stime of 50 give 3.0 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool alive(pid_t pid) {
    int status = 0;
    // Works for this process's own children only. 0 means still running; the call that finds the
    // child ended also reaps it, and later calls get -1, so both read as not alive.
    return waitpid(pid, &status, WNOHANG) == 0;
}

void stop(pid_t pid) {
    // kill with 0 or a negative pid would signal whole groups of processes.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Fifty waits of 100 ms make the five seconds; a child that ends sooner is reaped by alive and
    // never gets SIGKILL.
    for (int i = 0; i < 50 && alive(pid); ++i)
        std::this_thread::sleep_for(100ms);
    if (alive(pid)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace kestrane::bench
