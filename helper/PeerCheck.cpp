#include "helper/PeerCheck.h"

#include "engine/privileged/OwnSignature.h"

#include <system_error>

namespace kestrane {

std::optional<std::uint32_t> PeerCheck::admit(const PrivilegedChannel& channel) const {
    const std::optional<PrivilegedChannel::Peer> peer = channel.peer();
    if (!peer) return std::nullopt;
    if (!OwnSignature::acceptsClient(peer->uid, peer->executable, trustedClient_)) return std::nullopt;
    return peer->uid;
}

std::optional<std::filesystem::path> PeerCheck::trustedClient(const std::filesystem::path& program) {
    // The kernel names a process's executable with every link resolved, so that is the form to
    // compare with; the resolved file itself must pass the ownership check.
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(program, error);
    if (error || !isRootControlledProgram(resolved)) return std::nullopt;
    return resolved;
}

} // namespace kestrane
