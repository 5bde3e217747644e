#pragma once

#include "platform/PrivilegedChannel.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::testing {

// A stand-in for the helper daemon inside the test process: a thread serving the socket as the
// test's (root) user, so the client's peer check sees root and this test binary. Each connection
// gets one frame read and handed to the handler; the connection closes when the handler returns.
class FakeHelper {
public:
    using Handler = std::function<void(PrivilegedChannel& channel, const nlohmann::json& call)>;

    // The connections numbered in `closedUnread` (from 0, in order of accept) are closed at once,
    // nothing read, as the helper closes a connection at accept when its slots are taken.
    FakeHelper(std::filesystem::path socket, Handler handler, std::set<int> closedUnread = {});
    ~FakeHelper();
    FakeHelper(const FakeHelper&) = delete;
    FakeHelper& operator=(const FakeHelper&) = delete;

    // Every frame read, in order of arrival.
    std::vector<nlohmann::json> calls() const;
    int connections() const { return connections_; }

    // Answers "version" with `version` and "perform" through `onJob`.
    static Handler answering(std::string version, std::function<void(PrivilegedChannel&)> onJob);
    // Writes raw bytes, bypassing the frame encoder.
    static void writeRaw(PrivilegedChannel& channel, const std::string& bytes);

private:
    void serve(std::stop_token stop);

    PrivilegedChannel::Listener listener_;
    Handler handler_;
    const std::set<int> closedUnread_;
    mutable std::mutex lock_;
    std::vector<nlohmann::json> calls_;
    std::atomic<int> connections_{0};
    std::jthread thread_;
};

} // namespace kestrane::testing
