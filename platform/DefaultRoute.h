#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The kernel's routing table (an rtnetlink dump of every table), each route in the form the
// callers judge default routes by.
class DefaultRoute {
public:
    DefaultRoute() = delete;

    // Address families as the callers name them.
    static constexpr std::int32_t ipv4 = 2;
    static constexpr std::int32_t ipv6 = 30;

    // Route flags.
    static constexpr std::int32_t up = 0x1;             // a unicast route
    static constexpr std::int32_t host = 0x4;           // the prefix covers the whole address
    static constexpr std::int32_t ifScoped = 0x1000000; // a route outside the main table

    struct Route {
        // The first four bytes of the destination, most significant first (0 for a default route).
        std::uint32_t destination = 0;
        std::int64_t prefixLength = 0;
        std::int32_t flags = 0;
        // The outgoing interface; 0 when the route names none (a multipath route).
        std::uint16_t index = 0;
        bool operator==(const Route&) const = default;
    };

    // The routes of one family in the order of the dump; absent when the table cannot be read.
    static std::optional<std::vector<Route>> routes(std::int32_t family);

    // The routes of one family in a raw dump (netlink messages back to back). Messages of other
    // kinds or families are skipped; a truncated or malformed message ends the parse.
    static std::vector<Route> parse(std::string_view dump, std::int32_t family);

    // The interface of the primary default route: among the up routes of the main table with a
    // prefix of 0 or 1 bits, the longest prefix, the first in table order among equals. A default
    // split into two halves (as VPN clients install) so wins over the ordinary one.
    static std::optional<std::uint16_t> primaryIndex(const std::vector<Route>& routes);

    // The interface's name, absent when no interface has the index.
    static std::optional<std::string> interfaceName(std::uint32_t index);
};

} // namespace kestrane
