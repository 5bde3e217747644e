#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrane::bench {

// One timed run of a piece of work in a child process, so its peak resident size is its own.
struct Run {
    double seconds = 0;
    long peakKilobytes = 0;
    std::string output;
};

// Runs `work` in a child and returns its time, peak size (from wait4) and what it returned.
Run inChild(const std::function<std::string()>& work);
// A tool's run: its standard output is the child's output; its standard error is dropped.
Run tool(std::vector<std::string> arguments);
bool installed(const char* name);
// The whole of a file a run wrote (empty where there is none).
std::string fileText(const std::filesystem::path& file);
// `text` as one word for sh, in single quotes.
std::string shellQuoted(const std::string& text);
// The best of `repeat` runs; a first run warms the caches and is not counted.
Run best(int repeat, const std::function<Run()>& once);
// One line: name, time, ratio to the reference, peak size and the first line of the output.
void row(const char* name, const Run& run, const Run& reference);

// The system's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string loadAverage();
// The median of the values (the mean of the middle two for an even count).
double median(std::vector<double> values);
// `count` rounds of runs side by side, after one round that warms the caches and is not counted:
// each round runs every one of `runs` once, starting with another each round, so that a machine
// slower early or late in a round weighs on all alike. result[k] holds the rounds of runs[k].
std::vector<std::vector<Run>> rounds(int count, const std::vector<std::function<Run()>>& runs);
// One line of rounds: the median time, the median of the rounds' own ratios to the reference's
// time in the same round with their least and most, the largest peak and the first output line.
void medianRow(const char* name, const std::vector<Run>& runs, const std::vector<Run>& reference);

} // namespace kestrane::bench
