#pragma once

#include "platform/PrivilegedChannel.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrane {

// The helper's admission of a connecting process, in place of a code-signing requirement: its
// user is root or an administrator, and it runs exactly the trusted client program, which only
// root can have changed. The peer is read through a pidfd, so a pid handed on cannot pass.
class PeerCheck {
public:
    explicit PeerCheck(std::filesystem::path trustedClient) : trustedClient_(std::move(trustedClient)) {}

    // The caller's uid when the peer is admitted; none when it must be dropped unanswered.
    std::optional<std::uint32_t> admit(const PrivilegedChannel& channel) const;

    // The trusted client as the helper compares it: `program` with every link resolved, when
    // that file is root-controlled; none otherwise, and then the helper accepts no client.
    static std::optional<std::filesystem::path> trustedClient(const std::filesystem::path& program);

    const std::filesystem::path& client() const { return trustedClient_; }

private:
    std::filesystem::path trustedClient_;
};

} // namespace kestrane
