#pragma once

#include "helper/IdleExit.h"
#include "helper/PeerCheck.h"
#include "platform/PrivilegedChannel.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kestrane {

// The privileged helper: listens on its socket, admits only the trusted client of an
// administrator, answers "version" and runs verified jobs, and ends once it has been idle for
// 30 seconds. Every connection is served on a thread of its own, so jobs may run side by side.
//
// A flood must not keep an administrator out. Each connection is counted by its peer's uid at
// accept, before a thread is made: a user who is no administrator is closed there at once (the
// peer check would drop it anyway) and so never takes a slot that administrators need, no uid
// holds more than its share of the slots, and an admitted connection that does not send its call
// in time is dropped. Past the shares, a connection whose peer passes the whole check right at
// accept takes one of a few slots kept for it: silent connections of the client's own user never
// keep the client itself out.
class HelperDaemon {
public:
    // How many connections the helper serves at once, and for how long it waits on one.
    struct Limits {
        // Live connections of one uid at once; more are closed at accept, unanswered.
        std::size_t perUser = 64;
        // Live connections of all uids at once; none: a quarter of the descriptors the process may
        // hold at that moment (see descriptorsPerConnection).
        std::optional<std::size_t> total;
        // Connections past both shares whose peer passed the whole check at accept, at once.
        std::size_t checkedReserve = 8;
        // The time an admitted connection has for each whole call, from its admission or from
        // the last reply on; a connection that has not sent it by then is closed.
        std::chrono::milliseconds readDeadline{2000};
        // How long an uid's administrator test at accept is taken as known. It only decides who
        // may reach the peer check, which tests again in full.
        std::chrono::milliseconds adminTestLife{1000};
        // How long the helper serves on after its start or its last reply before it ends.
        std::chrono::milliseconds idleExit{IdleExit::helperIdle};
    };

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
    HelperDaemon(PrivilegedChannel::Listener listener, PeerCheck check, std::filesystem::path systemRoot,
                 Limits limits);

    // Accepts and serves until the idle check passes; answers the exit status, 0. Threads still
    // serving an admitted but silent connection keep their own share of the state.
    int serve();

private:
    // Where a connection's slot came from, and the caller once its peer was judged.
    struct Admission {
        uid_t uid = 0;
        // Known when the peer was checked at accept (then the slot is a kept one).
        std::optional<std::uint32_t> caller;
    };

    struct State {
        State(PeerCheck peerCheck, std::filesystem::path root, Limits connectionLimits)
            : check(std::move(peerCheck)), systemRoot(std::move(root)), limits(connectionLimits),
              idle(connectionLimits.idleExit) {}
        PeerCheck check;
        std::filesystem::path systemRoot;
        const Limits limits;
        IdleExit idle;

        // A slot for a connection of `uid`, when the limits leave one; give() hands it back.
        bool take(uid_t uid);
        void give(uid_t uid);
        // One of the slots kept for checked peers, when one is free; giveChecked() hands it back.
        bool takeChecked();
        void giveChecked();
        // Hands back the slot `admission` took, whichever of the two kinds it is.
        void give(const Admission& admission);

    private:
        std::mutex lock_;
        // Connections being served, each on its thread, by peer uid and in all.
        std::map<uid_t, std::size_t> perUser_;
        std::size_t total_ = 0;
        std::size_t checked_ = 0; // in the kept slots
    };

    // A connection holds its socket and, while its peer is judged, a pidfd and a file of /proc;
    // the connections served at once take at most a quarter of the process's descriptors, and the
    // rest stays for the removals they ask for.
    static constexpr std::size_t descriptorsPerConnection = 12;
    static std::size_t connectionLimit();

    // Whether `uid` is an administrator, from the accept loop's short-lived memory or asked anew.
    bool mayBeAdmitted(uid_t uid);

    // Judged by its uid alone, and past the shares by the whole peer check: how it is admitted, or
    // none when it is to be closed unanswered.
    std::optional<Admission> admit(const PrivilegedChannel& channel);

    static void serveConnection(const std::shared_ptr<State>& state, PrivilegedChannel channel,
                                Admission admission);

    PrivilegedChannel::Listener listener_;
    std::shared_ptr<State> state_;
    // The accept loop's own: uid -> (administrator, until when that is taken as known).
    std::map<uid_t, std::pair<bool, std::chrono::steady_clock::time_point>> adminTests_;
};

} // namespace kestrane
