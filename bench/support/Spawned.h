#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kestrane::bench {

// Programs a benchmark starts beside itself (an X server, a bus, the program it measures) and the
// CPU time they use. Failures end the benchmark with a message.

// Starts `argv` with `env` added to this process's environment; `outFd`, when given, becomes the
// child's `targetFd`. A quiet child's other output goes to /dev/null.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            int outFd = -1, int targetFd = -1, bool quiet = true);
// What the app under measure is told of how to draw: "software", Qt's software renderer; "opengl",
// OpenGL forced on Mesa's llvmpipe; "auto", the app's own choice on a display whose OpenGL is llvmpipe.
void addRenderer(std::vector<std::pair<std::string, std::string>>& env, const std::string& renderer);
// A server that tells one line (its display number, its bus address) on a descriptor named on its
// command line: every "{fd}" in `argv` becomes that descriptor. Ends the benchmark when it tells
// nothing.
struct Announced {
    pid_t pid = -1;
    std::string line;
};
Announced spawnAnnouncing(std::vector<std::string> argv);
// The first line a child writes to the pipe's read end.
std::string readLine(int fd);
// User plus system CPU time of `pid` in seconds.
double cpuSeconds(pid_t pid);
bool alive(pid_t pid);
// SIGTERM, then SIGKILL after five seconds; reaps the child.
void stop(pid_t pid);

} // namespace kestrane::bench
