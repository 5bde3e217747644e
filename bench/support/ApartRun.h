#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::bench {

// A program's run in a process of its own, measured as the kernel accounts for that process alone.
// A child forked from the benchmark would start with the benchmark's resident pages and carry
// them into its peak even after exec, so the measured program is forked by apart_launcher (built
// beside the benchmark from bench/sides, a small program of its own), which reads the program's
// own wait4 figures: its peak resident size and its user and system time.
struct ApartRun {
    double seconds = 0;
    double cpuSeconds = 0; // user + system of the program and its threads
    long peakKilobytes = 0;
    bool exited = false; // with status 0
};

// Runs `argv` (looked up on PATH) with its standard output written to `output` and its standard
// error dropped, pinned to the first processor when `oneCore`.
ApartRun runApart(const std::vector<std::string>& argv, const std::filesystem::path& output,
                  bool oneCore = false);
// A program built beside the running benchmark (from bench/sides).
std::string besideThisProgram(const std::string& name);

} // namespace kestrane::bench
