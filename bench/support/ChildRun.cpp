/*
 * Forks a piece of work into a child, brings its text back through a pipe and takes its peak size
 * from wait4. The best-of and round-by-round repeats call such runs through functions, and the row
 * printers set the results against a reference. A shell command goes the same way, run inside the
 * forked child.
 */
#include "bench/support/ChildRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane::bench {

using Clock = std::chrono::steady_clock;

Run inChild(const std::function<std::string()>& work) {
    int channel[2];
    if (::pipe(channel) != 0) std::exit(1);
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::string out = work();
        (void)::write(channel[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    Run run;
    char buffer[4096];
    // The pipe is drained before the wait: a child with more output than the pipe holds would
    // block in its write, and wait4 would never return. The loop ends at end of file, which comes
    // only because the parent has closed its own write end.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // On Linux this is in kilobytes and is the largest single process among the child and the
    // descendants it waited for, not their sum.
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

Run tool(std::vector<std::string> arguments) {
    // pclose waits for the shell inside the child, so the command's memory reaches the figures
    // that inChild reads from wait4.
    return inChild([&] {
        std::string command;
        for (const auto& argument : arguments)
            command += "'" + argument + "' ";
        command += "2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                out.append(buffer, got);
            ::pclose(pipe);
        }
        return out;
    });
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool installed(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

Run best(int repeat, const std::function<Run()>& once) {
    once();
    Run fastest;
    for (int i = 0; i < repeat; ++i) {
        Run run = once();
        // The first counted run is taken whatever its time, since the empty `fastest` starts at 0
        // seconds and nothing would beat it.
        if (i == 0 || run.seconds < fastest.seconds) fastest = run;
    }
    return fastest;
}

void row(const char* name, const Run& run, const Run& reference) {
    std::printf("%-34s %8.3f s  %6.2fx  peak %8ld kB  %s\n", name, run.seconds,
                run.seconds / reference.seconds, run.peakKilobytes,
                run.output.substr(0, run.output.find('\n')).c_str());
}

std::string loadAverage() {
    std::string text;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        char buffer[128] = {};
        if (std::fgets(buffer, sizeof buffer, file)) text = buffer;
        std::fclose(file);
    }
    // The three averages only, not the run queue and the last process id.
    std::size_t end = 0;
    // Steps from space to space: in "0.52 0.58 0.59 1/467 1234" `end` becomes 4, 9, then 14, and
    // the cut leaves "0.52 0.58 0.59". Empty text gives npos at once and returns empty.
    for (int field = 0; field < 3 && end != std::string::npos; ++field)
        end = text.find(' ', end + (field > 0 ? 1 : 0));
    return text.substr(0, end);
}

// Sorts its own copy, so the caller's order, which pairs the rounds, is kept: 3, 1, 10, 2 gives (2
// + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<std::vector<Run>> rounds(int count, const std::vector<std::function<Run()>>& runs) {
    for (const auto& run : runs)
        run();
    std::vector<std::vector<Run>> out(runs.size());
    for (int round = 0; round < count; ++round)
        for (std::size_t k = 0; k < runs.size(); ++k) {
            // With three runs the order is 0 1 2, then 1 2 0, then 2 0 1. Each run still gets one
            // entry a round, so the same index in two results means the same round.
            const std::size_t which = (k + static_cast<std::size_t>(round)) % runs.size();
            out[which].push_back(runs[which]());
        }
    return out;
}

void medianRow(const char* name, const std::vector<Run>& runs, const std::vector<Run>& reference) {
    std::vector<double> seconds, ratios;
    long peak = 0;
    // Ratios are taken within a round before the median, so a slow spell that hits both sides of a
    // round largely cancels out. Rounds that only one side has are left out.
    for (std::size_t i = 0; i < runs.size() && i < reference.size(); ++i) {
        seconds.push_back(runs[i].seconds);
        ratios.push_back(runs[i].seconds / reference[i].seconds);
        peak = std::max(peak, runs[i].peakKilobytes);
    }
    // Without a pair there is no first output and no least or greatest ratio to dereference.
    if (ratios.empty()) return;
    const std::string& output = runs.front().output;
    std::printf("%-34s %8.3f s  %6.2fx [%5.2f - %5.2f]  peak %8ld kB  %s\n", name, median(seconds),
                median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), peak,
                output.substr(0, output.find('\n')).c_str());
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    // A quote inside the text closes the word, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace kestrane::bench
