/*
 * Computes traffic and rates from two readings of 32-bit link counters. rates picks the newer
 * reading's primary interface and hands it to traffic, which pairs interfaces by name and index
 * and calls delta once per direction. The older reading must come first, since a swapped pair
 * looks like a wrap or a reset.
 */
#include "platform/NetworkCounters.h"

namespace kestrane {

std::uint64_t NetworkCounters::delta(Counter older, Counter newer) {
    // Unsigned 32-bit subtraction is the difference modulo 2^32.
    const std::uint64_t bytes = static_cast<std::uint32_t>(newer.bytes - older.bytes);
    const std::uint64_t packets = static_cast<std::uint32_t>(newer.packets - older.packets);
    const bool bytesGrew = newer.bytes >= older.bytes;
    const bool packetsGrew = newer.packets >= older.packets;
    if (bytesGrew && packetsGrew) return bytes;
    // Only the packet counter fell. If it wrapped, the bytes should roughly cover the packets; far
    // fewer bytes than packets means a reset. From 500 packets to 20 the difference is 4294966816,
    // so 1000 to 3000 bytes counts as a reset and gives 3000.
    if (bytesGrew) return bytes + 1024 < packets ? newer.bytes : bytes;
    if (!packetsGrew) return newer.bytes;
    // The largest frame a packet can carry bounds how far the byte counter can have wrapped.
    constexpr std::uint64_t largestPacket = 65 * 1024;
    // With 3 packets passed the bound is 4 * 66560 = 266240. Bytes going from 4294967000 to 500
    // differ by 796, a plausible wrap; from 1000000 to 2000 they differ by 4293969296, so 2000 is
    // returned.
    return bytes <= (packets + 1) * largestPacket ? bytes : newer.bytes;
}

std::pair<std::uint64_t, std::uint64_t> NetworkCounters::traffic(const NetworkCounters& older,
                                                                 const NetworkCounters& newer,
                                                                 const std::set<std::string>& through) {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    for (const std::string& name : through) {
        const auto before = older.interfaces.find(name);
        const auto after = newer.interfaces.find(name);
        if (before == older.interfaces.end() || after == newer.interfaces.end()) continue;
        if (before->second.index != after->second.index) continue;
        received += delta(before->second.received, after->second.received);
        sent += delta(before->second.sent, after->second.sent);
    }
    return {received, sent};
}

std::pair<double, double> NetworkCounters::rates(const NetworkCounters& older, const NetworkCounters& newer,
                                                 double seconds) {
    // Written as a negation so that NaN is turned away as well as zero and negative times.
    if (!(seconds > 0) || !newer.primary) return {0.0, 0.0};
    const auto [received, sent] = traffic(older, newer, {*newer.primary});
    return {static_cast<double>(received) / seconds, static_cast<double>(sent) / seconds};
}

} // namespace kestrane
