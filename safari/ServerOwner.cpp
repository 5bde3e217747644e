#include "safari/ServerOwner.h"

#include "platform/LoopbackSockets.h"
#include "platform/Processes.h"

#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace kestrane::safari {

ServerOwner::ServerOwner(fs::path app) : app_(std::move(app)) {}

fs::path ServerOwner::besideRelay() {
    const auto own = Processes::ownExecutable();
    if (!own) return {};
    return own->parent_path() / "Kestrane";
}

bool ServerOwner::isApp(std::uint16_t serverPort, std::uint16_t ownPort) const {
    if (app_.empty()) return false;
    std::error_code error;
    const fs::path expected = fs::canonical(app_, error);
    if (error) return false;
    const uid_t user = ::getuid();

    // The server's side of the connection: its local end is the door, its remote end our port.
    const auto row = LoopbackSockets().connection(serverPort, ownPort);
    if (!row || row->uid != user) return false;

    const Processes table = Processes::live();
    const auto pids = table.pids();
    if (!pids) return false;
    std::vector<pid_t> candidates;
    for (const std::int32_t pid : *pids) {
        if (table.owner(pid) != user) continue;
        const auto program = table.executable(pid);
        if (program.error == 0 && fs::path(program.target) == expected) candidates.push_back(pid);
    }
    // Read again while the owner is pinned: the process may have run another program meanwhile.
    const auto owner = LoopbackSockets::owner(row->inode, candidates);
    return owner && owner->executable == expected;
}

} // namespace kestrane::safari
