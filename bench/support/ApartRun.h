#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::bench {

// A program's run in a process of its own, measured as the kernel accounts for that process alone.
// A child forked from the benchmark would start with the benchmark's resident pages and carry
// them into its peak even after exec, so the measured program is forked by a fresh launcher (the
// benchmark itself, started anew, which holds next to nothing), and the launcher reads the
// program's own wait4 figures: its peak resident size and its user and system time.
struct ApartRun {
    double seconds = 0;
    double cpuSeconds = 0; // user + system of the program and its threads
    long peakKilobytes = 0;
    bool exited = false; // with status 0
};

// Runs `argv` (looked up on PATH) with its standard output written to `output` and its standard
// error dropped, pinned to the first processor when `oneCore`. The benchmark's main must call
// `launchIfAsked` first.
ApartRun runApart(const std::vector<std::string>& argv, const std::filesystem::path& output,
                  bool oneCore = false);
// The launcher's part: when this process was started as a launcher, runs the program and returns
// the exit status for main; nothing otherwise.
std::optional<int> launchIfAsked(int argc, char** argv);

} // namespace kestrane::bench
