#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace kestrane {

// One reading of the link counters of every interface and of the interface that carries the
// default route. The counters are kept in 32 bits, as the kernel's interface statistics were
// designed, so a wrap and a reset of an interface can be told apart the same way everywhere.
struct NetworkCounters {
    struct Counter {
        std::uint32_t bytes = 0;
        std::uint32_t packets = 0;
        bool operator==(const Counter&) const = default;
    };

    struct Interface {
        std::uint16_t index = 0;
        Counter received;
        Counter sent;
        bool operator==(const Interface&) const = default;
    };

    std::map<std::string, Interface> interfaces;
    std::optional<std::string> primary;

    bool operator==(const NetworkCounters&) const = default;

    // Bytes received and sent over the named interfaces between two readings. An interface
    // missing from either reading, or re-created under another index, adds nothing.
    static std::pair<std::uint64_t, std::uint64_t>
    traffic(const NetworkCounters& older, const NetworkCounters& newer, const std::set<std::string>& through);
    // Bytes per second in and out on the newer reading's primary interface; 0 when the seconds
    // are not positive or there is no primary interface.
    static std::pair<double, double> rates(const NetworkCounters& older, const NetworkCounters& newer,
                                           double seconds);
    // The bytes that passed between two readings of one direction's counters: a wrap of the
    // byte counter counts only when the packets that passed could have carried it, else the
    // interface was reset and its new count is what passed.
    static std::uint64_t delta(Counter older, Counter newer);
};

} // namespace kestrane
