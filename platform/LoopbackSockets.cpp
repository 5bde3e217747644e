/*
 * Finds the process at the other end of a loopback connection by comparing text with the kernel's
 * socket tables. endpoints() gives the ports of an accepted socket; connection() renders two ports
 * as the kernel prints them, finds the row and takes its uid and inode; owner() then looks for
 * that inode among the descriptors of candidate processes. The peer's row has the ports the other
 * way round: for an accepted socket on 8080 with remote port 50000, it is connection(50000, 8080).
 */
#include "platform/LoopbackSockets.h"

#include "platform/KernelFiles.h"
#include "platform/ProcessHandle.h"

#include <arpa/inet.h>
#include <cstdio>
#include <dirent.h>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

// The socket tables grow with the machine's connections; far more than any real machine holds.
constexpr std::size_t largestTable = std::size_t{256} << 20;

// The kernel prints each 32-bit word of an address as the hexadecimal of its value in memory.
std::string word(std::uint32_t raw) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", raw);
    return text;
}

// The port is printed from its host-order value, so 8080 becomes ":1F90".
std::string endpoint(const std::string& address, std::uint16_t port) {
    char text[6];
    std::snprintf(text, sizeof text, ":%04X", port);
    return address + text;
}

// On a little-endian machine the bytes 7F 00 00 01 read as the value 0x0100007F, so the text is
// "0100007F".
std::string ipv4Loopback() {
    return word(htonl(INADDR_LOOPBACK));
}

// ::ffff:127.0.0.1
std::string mappedLoopback() {
    in6_addr mapped{};
    mapped.s6_addr[10] = 0xff;
    mapped.s6_addr[11] = 0xff;
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    __builtin_memcpy(&mapped.s6_addr[12], &loopback, 4);
    std::string text;
    // Four words in memory order; on a little-endian machine the third holds the ff ff bytes and
    // prints as "FFFF0000".
    for (int i = 0; i < 4; ++i) {
        std::uint32_t part = 0;
        __builtin_memcpy(&part, &mapped.s6_addr[4 * i], 4);
        text += word(part);
    }
    return text;
}

// The row whose local and remote endpoints are exactly `pair`, with a live inode.
std::optional<LoopbackSockets::Row> find(const std::string& table, const std::string& pair) {
    const std::string needle = " " + pair + " ";
    for (std::size_t at = table.find(needle); at != std::string::npos; at = table.find(needle, at + 1)) {
        // The endpoints are the second and third fields: "  sl: local remote st …".
        const std::size_t newline = table.rfind('\n', at);
        const std::size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
        const std::size_t colon = table.find(':', lineStart);
        // The blank that opens the match must directly follow the colon of the slot number, as in
        // "0: 0100007F:1F90"; a match further along the line is passed over.
        if (colon == std::string::npos || colon + 1 != at) continue;
        std::size_t lineEnd = table.find('\n', at);
        if (lineEnd == std::string::npos) lineEnd = table.size();
        // After the endpoints: st tx:rx tr:when retrnsmt uid timeout inode.
        std::string_view rest(table.data() + at + needle.size(), lineEnd - at - needle.size());
        std::vector<std::string_view> fields;
        // Seven fields reach the inode: index 4 is the uid and index 6 the inode, and the columns
        // after them are not split.
        while (!rest.empty() && fields.size() < 7) {
            const std::size_t start = rest.find_first_not_of(' ');
            if (start == std::string_view::npos) break;
            rest.remove_prefix(start);
            const std::size_t end = rest.find(' ');
            fields.push_back(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        }
        if (fields.size() < 7) continue;
        const auto uid = KernelFiles::leadingNumber(fields[4]);
        const auto inode = KernelFiles::leadingNumber(fields[6]);
        // 4294967295, the largest 32-bit value, has ten digits, so a longer uid field is skipped
        // before the cast. The search goes on after a skipped row, since a live one for the same
        // ports may follow.
        if (!uid || !inode || *inode == 0 || fields[4].size() > 10) continue; // a closing socket has none
        return LoopbackSockets::Row{static_cast<uid_t>(*uid), *inode};
    }
    return std::nullopt;
}

// Whether one of the process's descriptors is the socket.
bool holdsSocket(pid_t pid, std::uint64_t inode) {
    const fs::path folder = fs::path("/proc") / std::to_string(pid) / "fd";
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return false;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    char target[64];
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        // readlinkat() adds no ending null, so the length is compared first. The longest name
        // looked for, with a 20-digit inode, has 29 characters, so a target cut at 64 bytes cannot
        // match.
        const ssize_t length = ::readlinkat(::dirfd(listing), entry->d_name, target, sizeof target);
        if (length == static_cast<ssize_t>(wanted.size()) &&
            wanted.compare(0, wanted.size(), target, length) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

} // namespace

std::optional<LoopbackSockets::Endpoints> LoopbackSockets::endpoints(int socket) {
    sockaddr_in local{};
    sockaddr_in remote{};
    socklen_t localSize = sizeof local;
    socklen_t remoteSize = sizeof remote;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0)
        return std::nullopt;
    // Another family's longer address is cut to fit sockaddr_in, but the family field still
    // arrives, and this check turns it away.
    if (local.sin_family != AF_INET || remote.sin_family != AF_INET) return std::nullopt;
    return Endpoints{ntohs(local.sin_port), ntohl(remote.sin_addr.s_addr), ntohs(remote.sin_port)};
}

void LoopbackSockets::refuse(int socket) {
    ::close(socket);
}

LoopbackSockets::LoopbackSockets(fs::path netFolder) : netFolder_(std::move(netFolder)) {}

std::optional<LoopbackSockets::Row> LoopbackSockets::connection(std::uint16_t localPort,
                                                                std::uint16_t remotePort) const {
    // An IPv6 socket that carries IPv4 traffic is listed in tcp6 with mapped addresses, hence the
    // second pass; a table that cannot be read is passed over.
    for (const auto& [table, address] :
         {std::pair{"tcp", ipv4Loopback()}, std::pair{"tcp6", mappedLoopback()}}) {
        const auto text = KernelFiles::text(netFolder_ / table, largestTable);
        if (!text) continue;
        if (auto row = find(*text, endpoint(address, localPort) + " " + endpoint(address, remotePort)))
            return row;
    }
    return std::nullopt;
}

std::optional<LoopbackSockets::Owner> LoopbackSockets::owner(std::uint64_t inode,
                                                             const std::vector<pid_t>& candidates) {
    for (pid_t pid : candidates) {
        // Pinned first: the descriptors and the executable read below then belong to this very
        // process, or the final check finds it gone.
        const auto handle = ProcessHandle::open(pid);
        if (!handle || !holdsSocket(pid, inode)) continue;
        std::error_code error;
        fs::path executable = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error);
        // Once a holder is found the search ends, even without an answer: a later candidate
        // sharing the socket is not named in its place.
        if (error || !handle->isRunning()) return std::nullopt;
        return Owner{pid, std::move(executable)};
    }
    return std::nullopt;
}

} // namespace kestrane
