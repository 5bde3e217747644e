/*
 * Asks the kernel for its routes over a netlink socket and turns the answer into plain route
 * records. routes() gathers the datagrams into one string until the end marker and hands it to
 * parse(), which walks messages and, inside each, attributes. primaryIndex() then picks one record
 * from such a list, and interfaceName() turns its index into a name. No state outlives a call.
 */
#include "platform/DefaultRoute.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrane {

namespace {

// Maps the callers' family numbers to this system's. The -1 for an unknown family makes routes()
// fail, while parse() finds nothing, since rtm_family is unsigned and never equals it.
int kernelFamily(std::int32_t family) {
    if (family == DefaultRoute::ipv4) return AF_INET;
    if (family == DefaultRoute::ipv6) return AF_INET6;
    return -1;
}

// Reads a plain value from bytes that carry no alignment promise.
template <typename T> T load(const char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

class Socket {
public:
    Socket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::vector<DefaultRoute::Route> DefaultRoute::parse(std::string_view dump, std::int32_t family) {
    std::vector<Route> found;
    const int wanted = kernelFamily(family);
    std::size_t offset = 0;
    while (dump.size() - offset >= sizeof(nlmsghdr)) {
        const auto header = load<nlmsghdr>(dump.data() + offset);
        // The length counts the header itself, so a smaller value is malformed, and zero would
        // keep the loop in place forever.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > dump.size() - offset) break;
        const char* body = dump.data() + offset + NLMSG_HDRLEN;
        const std::size_t bodyLength =
            header.nlmsg_len - std::min<std::size_t>(header.nlmsg_len, NLMSG_HDRLEN);
        // Messages start at multiples of four: one of 30 bytes is followed by the next at 32. The
        // padding may be missing after the last one, so the step is capped at the end, which also
        // keeps the subtraction in the loop condition from wrapping.
        offset += std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), dump.size() - offset);
        if (header.nlmsg_type != RTM_NEWROUTE || bodyLength < sizeof(rtmsg)) continue;
        const auto message = load<rtmsg>(body);
        if (message.rtm_family != wanted) continue;

        Route route;
        route.prefixLength = message.rtm_dst_len;
        // This header field has only eight bits; an RTA_TABLE attribute carries the full table
        // number and replaces it below.
        std::uint32_t table = message.rtm_table;
        std::size_t at = NLMSG_ALIGN(sizeof(rtmsg));
        // The first test guards the unsigned subtraction: in a body of 17 bytes, an attribute of 5
        // at offset 12 moves `at` to 20, past the end.
        while (bodyLength >= at && bodyLength - at >= sizeof(rtattr)) {
            const auto attribute = load<rtattr>(body + at);
            if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > bodyLength - at) break;
            const char* value = body + at + RTA_LENGTH(0);
            const std::size_t valueLength = attribute.rta_len - RTA_LENGTH(0);
            if (attribute.rta_type == RTA_DST && valueLength >= 4) {
                // Network byte order: the bytes 10, 1, 2, 0 become 0x0A010200. Of an IPv6
                // destination only these first four bytes are kept.
                route.destination = static_cast<std::uint32_t>(static_cast<unsigned char>(value[0])) << 24 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(value[1])) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(value[2])) << 8 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(value[3]));
            } else if (attribute.rta_type == RTA_OIF && valueLength >= 4) {
                const auto index = load<std::uint32_t>(value);
                // An index that does not fit counts as none; cutting 65537 down to 16 bits would
                // name interface 1 instead.
                route.index = index > 0xFFFF ? 0 : static_cast<std::uint16_t>(index);
            } else if (attribute.rta_type == RTA_TABLE && valueLength >= 4) {
                table = load<std::uint32_t>(value);
            }
            at += RTA_ALIGN(attribute.rta_len);
        }
        const int fullLength = wanted == AF_INET ? 32 : 128;
        if (message.rtm_type == RTN_UNICAST) route.flags |= up;
        if (message.rtm_dst_len == fullLength) route.flags |= host;
        // Judged after all attributes are read, since RTA_TABLE may have changed the table.
        if (table != RT_TABLE_MAIN) route.flags |= ifScoped;
        found.push_back(route);
    }
    return found;
}

std::optional<std::vector<DefaultRoute::Route>> DefaultRoute::routes(std::int32_t family) {
    const int wanted = kernelFamily(family);
    if (wanted < 0) return std::nullopt;
    const Socket socket;
    if (socket.fd() < 0) return std::nullopt;

    struct Request {
        nlmsghdr header;
        rtmsg message;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.rtm_family = static_cast<unsigned char>(wanted);
    // The port id stays zero, which addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd(), &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
        return std::nullopt;
    }

    // Messages arrive in datagrams; the dump ends with NLMSG_DONE, an NLMSG_ERROR fails it.
    std::string dump;
    std::array<char, 32768> buffer{};
    for (;;) {
        const ssize_t got = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
        // An interrupted or failed receive gives up the whole dump rather than returning part of
        // the table.
        if (got <= 0) return std::nullopt;
        const std::string_view datagram(buffer.data(), static_cast<std::size_t>(got));
        std::size_t offset = 0;
        bool done = false;
        while (datagram.size() - offset >= sizeof(nlmsghdr)) {
            const auto header = load<nlmsghdr>(datagram.data() + offset);
            // Stricter than parse(), which would keep the routes before a broken message: here the
            // whole read fails.
            if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > datagram.size() - offset)
                return std::nullopt;
            if (header.nlmsg_type == NLMSG_ERROR) return std::nullopt;
            if (header.nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            offset += std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), datagram.size() - offset);
        }
        // `offset` still points at the end marker when the loop stops there, so the marker is left
        // out.
        dump.append(datagram.substr(0, offset));
        if (done) break;
    }
    return parse(dump, family);
}

std::optional<std::uint16_t> DefaultRoute::primaryIndex(const std::vector<Route>& routes) {
    const Route* chosen = nullptr;
    for (const Route& route : routes) {
        if ((route.flags & up) == 0 || (route.flags & ifScoped) != 0 || route.prefixLength >= 2) continue;
        // Strictly longer, so the first of equals stays: of the prefix lengths 0, 1, 1 the second
        // route is chosen.
        if (!chosen || route.prefixLength > chosen->prefixLength) chosen = &route;
    }
    if (!chosen) return std::nullopt;
    return chosen->index;
}

std::optional<std::string> DefaultRoute::interfaceName(std::uint32_t index) {
    std::array<char, IF_NAMESIZE + 1> name{};
    // Zero is what a route without a single interface carries, so it is turned away before asking
    // the system.
    if (index == 0 || ::if_indextoname(index, name.data()) == nullptr) return std::nullopt;
    return std::string(name.data());
}

} // namespace kestrane
