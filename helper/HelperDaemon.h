#pragma once

#include "helper/IdleExit.h"
#include "helper/PeerCheck.h"
#include "platform/PrivilegedChannel.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kestrane {

// The privileged helper: listens on its socket, admits only the trusted client of an
// administrator, answers "version" and runs verified jobs, and ends once it has been idle for
// 30 seconds. Every connection is served on a thread of its own, so jobs may run side by side.
class HelperDaemon {
public:
    static constexpr int notRootStatus = 64;
    static constexpr int noClientStatus = 65;
    static constexpr int usageStatus = 2;
    static constexpr int socketStatus = 1;

    static const std::string& notRootMessage();
    static const std::string& noClientMessage();

    // The whole program after its name: the root check (64), the command line, the trusted client
    // (65), the socket (handed over by systemd, else --socket), then serving until idle (0).
    static int main(const std::vector<std::string>& arguments, std::ostream& errors);

    HelperDaemon(PrivilegedChannel::Listener listener, PeerCheck check, std::filesystem::path systemRoot);

    // Accepts and serves until the idle check passes; answers the exit status, 0. Threads still
    // serving an admitted but silent connection keep their own share of the state.
    int serve();

private:
    struct State {
        State(PeerCheck peerCheck, std::filesystem::path root)
            : check(std::move(peerCheck)), systemRoot(std::move(root)) {}
        PeerCheck check;
        std::filesystem::path systemRoot;
        IdleExit idle;
        // Connections being served, each on its thread.
        std::atomic<std::size_t> connections{0};
    };

    // A connection holds its socket and, while its peer is judged, a pidfd and a file of /proc;
    // the connections served at once take at most a quarter of the process's descriptors, and the
    // rest stays for the removals they ask for.
    static constexpr std::size_t descriptorsPerConnection = 12;
    static std::size_t connectionLimit();

    static void serveConnection(const std::shared_ptr<State>& state, PrivilegedChannel channel);

    PrivilegedChannel::Listener listener_;
    std::shared_ptr<State> state_;
};

} // namespace kestrane
