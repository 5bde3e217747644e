// Starts one program measured on its own for a benchmark (see bench/support/ApartRun.h): forks it
// from this small process, so that it starts with next to none of the benchmark's pages, waits for
// it and writes its wall time, its own user + system time and peak resident size from wait4.
// Links nothing of the product: what a fork of it carries sets the least peak a program can show.
//
//   apart_launcher OUTPUT FIGURES ONE-CORE PROGRAM [ARGUMENT...]
//
// OUTPUT takes the program's standard output (its standard error goes to /dev/null); ONE-CORE "1"
// pins it to the first processor, as `taskset -c 0` does; FIGURES gets one line:
// "<wall s> <cpu s> <peak kB> <1 when it exited with status 0, else 0>".
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double secondsOf(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: apart_launcher OUTPUT FIGURES ONE-CORE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const char* output = argv[1];
    const char* figures = argv[2];
    const bool oneCore = std::strcmp(argv[3], "1") == 0;
    char** program = argv + 4;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (out < 0 || null < 0 || ::dup2(out, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(126);
        if (oneCore) {
            // The first processor of those this bench may use, not processor 0: a bench pinned
            // to other processors (taskset) keeps its sides there.
            cpu_set_t given;
            CPU_ZERO(&given);
            if (::sched_getaffinity(0, sizeof given, &given) != 0) ::_exit(126);
            int chosen = -1;
            for (int cpu = 0; cpu < CPU_SETSIZE && chosen < 0; ++cpu)
                if (CPU_ISSET(cpu, &given)) chosen = cpu;
            if (chosen < 0) ::_exit(126);
            cpu_set_t first;
            CPU_ZERO(&first);
            CPU_SET(chosen, &first);
            if (::sched_setaffinity(0, sizeof first, &first) != 0) ::_exit(126);
        }
        ::execvp(program[0], program);
        ::_exit(127);
    }
    if (child < 0) return 1;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    FILE* out = std::fopen(figures, "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "%.6f %.6f %ld %d\n", seconds, secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime),
                 usage.ru_maxrss, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0);
    return std::fclose(out) == 0 ? 0 : 1;
}
