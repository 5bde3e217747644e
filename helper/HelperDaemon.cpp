#include "helper/HelperDaemon.h"

#include "engine/privileged/AdminGroup.h"
#include "helper/HelperOptions.h"
#include "helper/HelperRegistration.h"
#include "helper/HelperService.h"
#include "platform/DedicatedThread.h"
#include "platform/Processes.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <systemd/sd-daemon.h>
#include <thread>
#include <unistd.h>

namespace kestrane {

namespace {

constexpr std::chrono::milliseconds failurePause{100};

// The listening socket systemd handed over, if any. -1 when there is none, -2 when what was
// handed over is not exactly one listening Unix stream socket.
int activatedSocket() {
    const int count = sd_listen_fds(1);
    if (count <= 0) return -1;
    if (count != 1 || sd_is_socket_unix(SD_LISTEN_FDS_START, SOCK_STREAM, 1, nullptr, 0) <= 0) return -2;
    return SD_LISTEN_FDS_START;
}

} // namespace

const std::string& HelperDaemon::notRootMessage() {
    static const std::string text = "KestraneHelper runs only as root, started by launchd\n";
    return text;
}

const std::string& HelperDaemon::noClientMessage() {
    static const std::string text = "KestraneHelper is not signed with a certificate; it accepts no client\n";
    return text;
}

int HelperDaemon::main(const std::vector<std::string>& arguments, std::ostream& errors) {
    if (const auto change = HelperRegistration::requested(arguments))
        return HelperRegistration::run(*change, errors);
    if (::getuid() != 0) {
        errors << notRootMessage() << std::flush;
        return notRootStatus;
    }

    HelperOptions options;
    try {
        options = HelperOptions::parse(arguments);
    } catch (const HelperOptions::UsageError& error) {
        errors << "KestraneHelper: " << error.what() << "\n" << HelperOptions::usage() << std::flush;
        return usageStatus;
    }

    const std::optional<std::filesystem::path> client =
        options.client ? PeerCheck::trustedClient(*options.client) : std::nullopt;
    if (!client) {
        errors << noClientMessage() << std::flush;
        return noClientStatus;
    }

    std::optional<PrivilegedChannel::Listener> listener;
    try {
        const int activated = activatedSocket();
        if (activated == -2) {
            errors << "KestraneHelper: systemd handed over something other than one listening socket\n";
            return socketStatus;
        }
        if (activated >= 0) {
            listener = PrivilegedChannel::Listener::adopt(activated);
        } else if (options.socket) {
            listener = PrivilegedChannel::Listener::bind(*options.socket);
        } else {
            errors << "KestraneHelper: no socket; start it through its socket unit or pass --socket PATH\n"
                   << HelperOptions::usage() << std::flush;
            return usageStatus;
        }
    } catch (const PrivilegedChannel::Failure& failure) {
        errors << "KestraneHelper: " << failure.what() << "\n" << std::flush;
        return socketStatus;
    }

    Limits limits;
    limits.idleExit = options.idleExit;
    HelperDaemon daemon(std::move(*listener), PeerCheck(*client), options.systemRoot, limits);
    return daemon.serve();
}

HelperDaemon::HelperDaemon(PrivilegedChannel::Listener listener, PeerCheck check,
                           std::filesystem::path systemRoot)
    : HelperDaemon(std::move(listener), std::move(check), std::move(systemRoot), Limits{}) {}

HelperDaemon::HelperDaemon(PrivilegedChannel::Listener listener, PeerCheck check,
                           std::filesystem::path systemRoot, Limits limits)
    : listener_(std::move(listener)),
      state_(std::make_shared<State>(std::move(check), std::move(systemRoot), limits)) {}

bool HelperDaemon::State::take(uid_t uid) {
    std::lock_guard guard(lock_);
    std::size_t& mine = perUser_[uid];
    if (total_ >= limits.total.value_or(connectionLimit()) || mine >= limits.perUser) {
        if (mine == 0) perUser_.erase(uid);
        return false;
    }
    ++mine;
    ++total_;
    return true;
}

void HelperDaemon::State::give(uid_t uid) {
    std::lock_guard guard(lock_);
    const auto found = perUser_.find(uid);
    if (found == perUser_.end()) return;
    if (--found->second == 0) perUser_.erase(found);
    --total_;
}

bool HelperDaemon::State::takeChecked() {
    std::lock_guard guard(lock_);
    if (checked_ >= limits.checkedReserve) return false;
    ++checked_;
    return true;
}

void HelperDaemon::State::giveChecked() {
    std::lock_guard guard(lock_);
    if (checked_ > 0) --checked_;
}

void HelperDaemon::State::give(const Admission& admission) {
    if (admission.caller)
        giveChecked();
    else
        give(admission.uid);
}

bool HelperDaemon::mayBeAdmitted(uid_t uid) {
    const auto now = std::chrono::steady_clock::now();
    const auto known = adminTests_.find(uid);
    if (known != adminTests_.end() && now < known->second.second) return known->second.first;
    // Forgotten entries go as others are made, so a flood of uids cannot grow the memory.
    std::erase_if(adminTests_, [&](const auto& entry) { return entry.second.second <= now; });
    const bool admin = AdminGroup::contains(static_cast<std::uint32_t>(uid));
    adminTests_[uid] = {admin, now + state_->limits.adminTestLife};
    return admin;
}

int HelperDaemon::serve() {
    // A helper that gets no request at all still ends, its idle time after its start.
    state_->idle.schedule(0);
    for (;;) {
        const auto now = IdleExit::Clock::now();
        if (state_->idle.isDue(now)) return 0;
        // Wake for the pending check, and at least once a second in case none is pending while a
        // request runs (its end schedules one).
        auto wait = std::chrono::milliseconds(1000);
        if (const auto check = state_->idle.nextCheck())
            wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*check - now),
                              std::chrono::milliseconds(0), wait);
        // Nothing the listening socket reports may end the helper while a job runs: after a
        // failure it waits a moment and listens on, and the idle check still ends it.
        std::optional<PrivilegedChannel> channel;
        try {
            channel = listener_.accept(wait);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(failurePause);
        }
        if (!channel) continue;
        const std::optional<Admission> admission = admit(*channel);
        if (!admission) continue;
        try {
            DedicatedThread::detached(
                DedicatedThread::Why::helperConnection,
                [state = state_, channel = std::move(*channel), admission = *admission]() mutable {
                    serveConnection(state, std::move(channel), admission);
                });
        } catch (const std::system_error&) {
            // No thread for it: the connection is dropped unanswered, the client reads its end.
            state_->give(*admission);
        }
    }
}

std::optional<HelperDaemon::Admission> HelperDaemon::admit(const PrivilegedChannel& channel) {
    // Judged by its uid alone before anything else is spent on it: a user who is no
    // administrator is closed unanswered here; so is one past its share, and any connection past
    // the helper's share of descriptors, which a running removal needs, unless its peer passes the
    // whole check now and a kept slot is free. The client reads the end and may ask again.
    const std::optional<uid_t> uid = channel.peerUid();
    if (!uid || !mayBeAdmitted(*uid)) return std::nullopt;
    if (state_->take(*uid)) return Admission{*uid, std::nullopt};
    // Only here, with the shares full, is the check made in the accept loop: it reads the peer's
    // files and never waits for the peer.
    const std::optional<std::uint32_t> caller = state_->check.admit(channel);
    if (!caller || !state_->takeChecked()) return std::nullopt;
    return Admission{*uid, caller};
}

std::size_t HelperDaemon::connectionLimit() {
    return std::max<std::size_t>(1, Processes::descriptorLimit() / descriptorsPerConnection);
}

void HelperDaemon::serveConnection(const std::shared_ptr<State>& state, PrivilegedChannel channel,
                                   Admission admission) {
    struct Counted {
        State& state;
        Admission admission;
        ~Counted() { state.give(admission); }
    } counted{*state, admission};
    // An exception left to end a thread would end the whole helper, and with it every removal in
    // flight; it ends this connection alone.
    try {
        // The peer is judged before a single byte is read from it.
        const std::optional<std::uint32_t> caller =
            admission.caller ? admission.caller : state->check.admit(channel);
        if (!caller) return;
        HelperService service(*caller, state->systemRoot, state->idle);
        for (;;) {
            // A malformed or broken frame ends the connection, and so does one that is not
            // there in time: a silent connection gives its slot back.
            const std::optional<nlohmann::json> call = channel.readFrame(state->limits.readDeadline);
            if (!call) return;
            const std::optional<nlohmann::json> reply = service.answer(*call);
            if (!reply) return;
            channel.writeFrame(*reply);
        }
    } catch (const std::exception&) {
    }
}

} // namespace kestrane
