#include "helper/HelperDaemon.h"

#include "helper/HelperOptions.h"
#include "helper/HelperService.h"

#include <algorithm>
#include <systemd/sd-daemon.h>
#include <thread>
#include <unistd.h>

namespace kestrane {

namespace {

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

    HelperDaemon daemon(std::move(*listener), PeerCheck(*client), options.systemRoot);
    return daemon.serve();
}

HelperDaemon::HelperDaemon(PrivilegedChannel::Listener listener, PeerCheck check,
                           std::filesystem::path systemRoot)
    : listener_(std::move(listener)),
      state_(std::make_shared<State>(std::move(check), std::move(systemRoot))) {}

int HelperDaemon::serve() {
    // A helper that gets no request at all still ends, 30 seconds after its start.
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
        std::optional<PrivilegedChannel> channel = listener_.accept(wait);
        if (!channel) continue;
        try {
            std::thread(serveConnection, state_, std::move(*channel)).detach();
        } catch (const std::system_error&) {
            // No thread for it: the connection is dropped unanswered, the client reads its end.
        }
    }
}

void HelperDaemon::serveConnection(const std::shared_ptr<State>& state, PrivilegedChannel channel) {
    // The peer is judged before a single byte is read from it.
    const std::optional<std::uint32_t> caller = state->check.admit(channel);
    if (!caller) return;
    HelperService service(*caller, state->systemRoot, state->idle);
    for (;;) {
        std::optional<nlohmann::json> call;
        try {
            call = channel.readFrame();
        } catch (const PrivilegedChannel::Failure&) {
            return; // a malformed or broken frame ends the connection
        }
        if (!call) return;
        const std::optional<nlohmann::json> reply = service.answer(*call);
        if (!reply) return;
        try {
            channel.writeFrame(*reply);
        } catch (const PrivilegedChannel::Failure&) {
            return;
        }
    }
}

} // namespace kestrane
