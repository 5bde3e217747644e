/*
 * Plays the helper's side of the socket: a background thread takes one connection at a time, reads
 * a frame, records it and lets the handler answer. It has to be constructed before the client
 * calls. The test reads the results from its own thread, so the list is locked and the connection
 * count atomic.
 */
#include "tests/app/core/FakeHelper.h"

#include <chrono>
#include <stdexcept>
#include <sys/socket.h>
#include <utility>

namespace kestrane::testing {

// thread_ is declared last, so the thread starts only once the lock, list and counter it uses
// exist.
FakeHelper::FakeHelper(std::filesystem::path socket, Handler handler, std::set<int> closedUnread)
    : listener_(PrivilegedChannel::Listener::bind(socket)), handler_(std::move(handler)),
      closedUnread_(std::move(closedUnread)), thread_([this](std::stop_token stop) { serve(stop); }) {}

FakeHelper::~FakeHelper() {
    thread_.request_stop();
    thread_.join();
}

std::vector<nlohmann::json> FakeHelper::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

void FakeHelper::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // The 20 ms limit lets the loop notice a stop request while no client connects.
        auto channel = listener_.accept(std::chrono::milliseconds(20));
        if (!channel) continue;
        if (closedUnread_.contains(connections_++)) continue;
        try {
            const auto call = channel->readFrame();
            if (!call) continue;
            {
                // Recorded before the handler runs, so a client that has its answer finds the call
                // in calls().
                std::lock_guard guard(lock_);
                calls_.push_back(*call);
            }
            handler_(*channel, *call);
        } catch (const PrivilegedChannel::Failure&) {
            // The client went away; the next connection is served all the same.
        }
    }
}

FakeHelper::Handler FakeHelper::answering(std::string version,
                                          std::function<void(PrivilegedChannel&)> onJob) {
    return [version = std::move(version), onJob = std::move(onJob)](PrivilegedChannel& channel,
                                                                    const nlohmann::json& call) {
        if (call.value("call", "") == "version")
            channel.writeFrame({{"version", version}});
        else if (call.value("call", "") == "perform")
            onJob(channel);
    };
}

void FakeHelper::writeRaw(PrivilegedChannel& channel, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a departed client into an error return instead of a SIGPIPE.
        const ssize_t n = ::send(channel.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("raw write failed");
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace kestrane::testing
