#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace kestrane {

// Who holds the other end of a TCP connection on the IPv4 loopback address, from the kernel's
// socket tables of this network namespace (/proc/net/tcp, and tcp6 for a v4-mapped socket).
class LoopbackSockets {
public:
    // The socket's owning user and its inode.
    struct Row {
        uid_t uid = 0;
        std::uint64_t inode = 0;
        bool operator==(const Row&) const = default;
    };

    // A process that holds a socket, its executable read while a pidfd pinned the process.
    struct Owner {
        pid_t pid = 0;
        std::filesystem::path executable;
        bool operator==(const Owner&) const = default;
    };

    explicit LoopbackSockets(std::filesystem::path netFolder = "/proc/self/net");

    // The socket that runs from 127.0.0.1:`localPort` to 127.0.0.1:`remotePort`, as its own
    // process sees it: both addresses and both ports must match (a row with a live inode only).
    // Absent when there is none or the tables cannot be read.
    std::optional<Row> connection(std::uint16_t localPort, std::uint16_t remotePort) const;

    // The first of `candidates` (in order) that holds the socket `inode` among its descriptors;
    // absent when none does, or when the one that does ended before its executable was confirmed.
    static std::optional<Owner> owner(std::uint64_t inode, const std::vector<pid_t>& candidates);

    // The two ends of an accepted IPv4 TCP socket: the local port and the remote address and port
    // (the address in host byte order). Absent for any other socket.
    struct Endpoints {
        std::uint16_t localPort = 0;
        std::uint32_t remoteAddress = 0;
        std::uint16_t remotePort = 0;
    };
    static std::optional<Endpoints> endpoints(int socket);
    static bool isLoopback(std::uint32_t address) { return address == 0x7f000001u; }
    // Closes an accepted socket that is turned away unanswered.
    static void refuse(int socket);

private:
    std::filesystem::path netFolder_;
};

} // namespace kestrane
