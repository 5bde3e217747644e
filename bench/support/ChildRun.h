#pragma once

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
// `text` as one word for sh, in single quotes.
std::string shellQuoted(const std::string& text);
// The best of `repeat` runs; a first run warms the caches and is not counted.
Run best(int repeat, const std::function<Run()>& once);
// One line: name, time, ratio to the reference, peak size and the first line of the output.
void row(const char* name, const Run& run, const Run& reference);

} // namespace kestrane::bench
