// Times the browser-care peer check of one loopback connection among 200 candidate processes that
// hold 5,000 TCP sockets between them: the socket row by its four-tuple, then the owner among the
// candidates' descriptors with its executable read through a pidfd. Beside it, in the same run,
// `ss -tnpH` finds the owner of the same connection. Run by hand in a release build.
#include "bench/support/CommandLine.h"
#include "platform/LoopbackSockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int processes = 200;
constexpr int socketsEach = 25;

// The address's port stays 0, so bind lets the kernel pick a free one, and getsockname reads it
// back. The port handed out is in host byte order, which connectTo turns round again.
int listener(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 8192);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

// The caller owns the descriptor. The children drop it on purpose: the socket stays open until the
// process ends.
int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// The port the kernel gave this end of the connection when it connected, in host byte order.
std::uint16_t localPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// Sorts its own copy, so the caller's order stays. Needs at least one value: 15 rounds give index
// 7, the true middle, while an even count would give the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    kestrane::bench::CommandLine("peer_check_bench").parse(argc, argv);
    // This process keeps the accepted end of all 5,000 connections open, far more than the common
    // soft limit of 1,024 descriptors.
    rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::uint16_t crowdPort = 0;
    std::uint16_t doorPort = 0;
    // The crowd's port takes the filler connections. The door takes a single one, so its port
    // together with the peer's picks out the connection to look up.
    const int crowd = listener(crowdPort);
    const int door = listener(doorPort);

    // Accepted as they come: more connections than a listen queue holds.
    std::vector<int> accepted;
    // The counts must match what the children open, as accept blocks: 199 × 25 + 24 = 4,999 for
    // the crowd, then 1 for the door, which waits in its queue until then.
    std::jthread acceptor([&] {
        for (int i = 0; i < processes * socketsEach - 1; ++i)
            accepted.push_back(::accept(crowd, nullptr, nullptr));
        accepted.push_back(::accept(door, nullptr, nullptr));
    });

    // The last child also holds the connection to the door; its local port comes back by a pipe.
    int report[2];
    if (::pipe(report) != 0) return 1;
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Only its own sockets: none of the parent's accepted ones, which keep coming meanwhile.
            const unsigned keep = static_cast<unsigned>(report[1]);
            ::close_range(3, keep - 1, 0);
            ::close_range(keep + 1, ~0u, 0);
            // The last child opens 24 here and its 25th to the door, so each child holds the same
            // number.
            for (int s = 0; s < socketsEach - (i == processes - 1 ? 1 : 0); ++s)
                connectTo(crowdPort);
            if (i == processes - 1) {
                // Sent only after connecting, so once the parent has read the port, the connection
                // exists.
                const std::uint16_t port = localPort(connectTo(doorPort));
                if (::write(report[1], &port, sizeof port) != sizeof port) _exit(1);
            }
            ::pause();
            _exit(0);
        }
        // Kept in fork order: back() is the child with the door connection, the owner both
        // searches are expected to name.
        children.push_back(child);
    }
    std::uint16_t peerPort = 0;
    if (::read(report[0], &peerPort, sizeof peerPort) != sizeof peerPort) return 1;
    // The other children may still be connecting when the port arrives. Waiting for the last
    // accept keeps that work out of the timings.
    acceptor.join();

    const LoopbackSockets sockets;
    std::vector<double> ours;
    std::vector<double> rows;
    std::vector<double> theirs;
    pid_t foundOurs = 0;
    pid_t foundTheirs = 0;
    for (int round = 0; round < 15; ++round) {
        auto start = Clock::now();
        // Ports as the child's end sees them, its own first. The accepted end in this process has
        // them the other way round.
        const auto row = sockets.connection(peerPort, doorPort);
        rows.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        const auto owner = row ? LoopbackSockets::owner(row->inode, children) : std::nullopt;
        // The clock still runs from before the row lookup, so this figure includes the one in
        // rows.
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        foundOurs = owner ? owner->pid : 0;

        start = Clock::now();
        FILE* ss = ::popen("ss -tnpH", "r");
        // The closing space keeps a port from matching a longer one: 4312 would otherwise be found
        // in 43125.
        const std::string tuple = "127.0.0.1:" + std::to_string(peerPort) + " ";
        const std::string remote = "127.0.0.1:" + std::to_string(doorPort) + " ";
        char line[4096];
        foundTheirs = 0;
        while (ss != nullptr && std::fgets(line, sizeof line, ss) != nullptr) {
            const std::string text = line;
            const auto at = text.find(tuple);
            // The door's address must follow the peer's, which passes over the accepted end's
            // line, where the door comes first.
            if (at == std::string::npos || text.find(remote, at) == std::string::npos) continue;
            const auto pid = text.find("pid=");
            // stoi stops at the first character that is no digit, so "pid=812,fd=5" gives 812.
            if (pid != std::string::npos) foundTheirs = std::stoi(text.substr(pid + 4));
        }
        if (ss != nullptr) ::pclose(ss);
        theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("peer check among %d processes holding %d sockets\n", processes, processes * socketsEach);
    std::printf("  LoopbackSockets: median %.2f ms, owner pid %d\n", median(ours), foundOurs);
    std::printf("    of which the socket row: median %.2f ms\n", median(rows));
    std::printf("  ss -tnpH:        median %.2f ms, owner pid %d\n", median(theirs), foundTheirs);
    std::printf("  same owner: %s (expected pid %d)\n", foundOurs == foundTheirs ? "yes" : "no",
                children.back());

    for (pid_t child : children)
        ::kill(child, SIGTERM);
    for (pid_t child : children)
        ::waitpid(child, nullptr, 0);
    // Comparing with the expected pid as well keeps two failed searches, both 0, from passing as
    // agreement. The pids are those of the last round.
    return foundOurs == children.back() && foundOurs == foundTheirs ? 0 : 1;
}
