/*
 * Turns kernel tables, sysconf values and volume space into plain load figures. Input that is
 * unreadable or implausible yields an absent result, or zero or an empty map where the return type
 * has no absent state. Processor load takes two cpuTicks readings, handed oldest first to
 * CPUTicks::usage, because the kernel counts ticks since boot. The network reading builds on
 * interfaceCounters and then matches the default route's index against the interfaces found there.
 * The probe keeps just its two folders and the route reader, so no call depends on an earlier one.
 */
#include "platform/SystemProbe.h"

#include "platform/EntryName.h"
#include "platform/KernelFiles.h"
#include "platform/Mounts.h"
#include "platform/TextSplit.h"

#include <charconv>
#include <limits>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t interfaceUp = 0x1;
constexpr std::int64_t interfaceLoopback = 0x8;

// Up to `count` decimal numbers separated by blanks; fewer when the text holds fewer.
std::vector<std::uint64_t> numbers(std::string_view text, std::size_t count) {
    std::vector<std::uint64_t> found;
    const char* cursor = text.data();
    const char* const end = text.data() + text.size();
    while (found.size() < count) {
        // Newlines are not skipped, so the numbers have to stand on one line.
        while (cursor < end && (*cursor == ' ' || *cursor == '\t'))
            ++cursor;
        std::uint64_t value = 0;
        const auto [stop, error] = std::from_chars(cursor, end, value);
        // The end of the text, a non-digit and a number too large for 64 bits all end the scan
        // here, keeping what was found before: "12 x 3" gives just 12. Callers therefore check the
        // count before they index.
        if (error != std::errc{} || stop == cursor) break;
        found.push_back(value);
        cursor = stop;
    }
    return found;
}

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
    // Compares against the room left above `a`, since a + b itself could wrap and look small.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

} // namespace

double CPUTicks::usage(const CPUTicks& from, const CPUTicks& to) {
    // The differences are unsigned, so a counter that went back would wrap to a huge value instead
    // of turning negative.
    if (to.busy < from.busy || to.idle < from.idle) return 0.0;
    const std::uint64_t busy = to.busy - from.busy;
    const std::uint64_t idle = to.idle - from.idle;
    if (busy + idle == 0) return 0.0;
    // From busy 150, idle 850 to busy 200, idle 1000 the differences are 50 and 150, which gives
    // 0.25.
    return static_cast<double>(busy) / (static_cast<double>(busy) + static_cast<double>(idle));
}

std::optional<std::uint64_t> MemoryUsage::usedBytes(std::uint64_t total, std::uint64_t pageSize,
                                                    std::uint64_t freePages, std::uint64_t fileBackedPages) {
    if (pageSize == 0) return std::nullopt;
    const std::uint64_t pages = total / pageSize;
    // Two steps instead of comparing a sum: freePages + fileBackedPages could wrap, and pages -
    // freePages is only valid once the first test has passed. The same tests keep the subtraction
    // below from going under zero.
    if (freePages > pages || fileBackedPages > pages - freePages) return std::nullopt;
    return pageSize * (pages - freePages - fileBackedPages);
}

SystemProbe::SystemProbe(fs::path proc, fs::path sys, RouteReader routes)
    : proc_(std::move(proc)), sys_(std::move(sys)), routes_(std::move(routes)) {}

std::optional<CPUTicks> SystemProbe::cpuTicks() const {
    const auto stat = KernelFiles::text(proc_ / "stat", std::size_t{4} << 20);
    // The blank after "cpu" picks the line summed over all processors; "cpu0" and its like do not
    // match.
    if (!stat || !stat->starts_with("cpu ")) return std::nullopt;
    const std::string_view line = std::string_view(*stat).substr(4, stat->find('\n') - 4);
    // user nice system idle iowait irq softirq steal (guest time is already in user and nice).
    const auto ticks = numbers(line, 8);
    // The first four fields, up to idle, are required. Later ones may be missing and then count as
    // 0 through `at`.
    if (ticks.size() < 4) return std::nullopt;
    const auto at = [&](std::size_t index) { return index < ticks.size() ? ticks[index] : 0; };
    CPUTicks sum;
    for (const std::size_t busy : {0, 1, 2, 5, 6, 7})
        sum.busy = saturatingSum(sum.busy, at(busy));
    // Waiting for i/o counts as idle. The fields "100 0 50 800 50 0 0 0" give busy 150 and idle
    // 850.
    sum.idle = saturatingSum(at(3), at(4));
    return sum;
}

std::optional<MemoryUsage> SystemProbe::memory() const {
    const auto meminfo = KernelFiles::text(proc_ / "meminfo");
    if (!meminfo) return std::nullopt;
    const auto total = KernelFiles::keyedNumber(*meminfo, "MemTotal");
    const auto free = KernelFiles::keyedNumber(*meminfo, "MemFree");
    const auto active = KernelFiles::keyedNumber(*meminfo, "Active(file)");
    const auto inactive = KernelFiles::keyedNumber(*meminfo, "Inactive(file)");
    if (!total || !free || !active || !inactive) return std::nullopt;
    // meminfo counts in KiB: taken as pages of 1024 bytes, nothing is rounded away.
    constexpr std::uint64_t kib = 1024;
    // Checked before the multiplication by 1024, which would otherwise wrap for an absurd
    // MemTotal.
    if (*total > std::numeric_limits<std::uint64_t>::max() / kib) return std::nullopt;
    // With 8000 KiB in total, 1000 free and 3000 of file pages, 4000 KiB count as used. A
    // file-page sum that saturates exceeds the total, so usedBytes rejects it rather than
    // computing with a wrapped value.
    const auto used = MemoryUsage::usedBytes(*total * kib, kib, *free, saturatingSum(*active, *inactive));
    if (!used) return std::nullopt;
    return MemoryUsage{*total * kib, *used};
}

std::map<std::string, NetworkCounters::Interface> SystemProbe::interfaceCounters() const {
    std::map<std::string, NetworkCounters::Interface> found;
    const auto table = KernelFiles::text(proc_ / "net" / "dev", std::size_t{4} << 20);
    if (!table) return found;
    for (const std::string_view line : TextSplit::lines(*table)) {
        const std::size_t colon = line.find(':');
        // The two heading lines of the table hold no colon and drop out here.
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        // Names are padded with blanks on the left. For a name of blanks alone find_first_not_of
        // returns npos, and the min limits the cut to the name's length.
        name.remove_prefix(std::min(name.size(), name.find_first_not_of(' ')));
        // The name becomes a path component under /sys below, so it has to pass as a single entry
        // name first.
        if (!EntryName::isSingle(name)) continue;
        // Receive: bytes packets errs drop fifo frame compressed multicast; then transmit alike.
        const auto counts = numbers(line.substr(colon + 1), 10);
        if (counts.size() < 10) continue;
        const fs::path device = sys_ / "class" / "net" / std::string(name);
        const auto flags = KernelFiles::number(device / "flags");
        const auto index = KernelFiles::number(device / "ifindex");
        // The index is stored in 16 bits; without the upper bound 65537 would be cut to 1 and
        // could be taken for another interface.
        if (!flags || !index || *index <= 0 || *index > 0xFFFF) continue;
        if ((*flags & interfaceUp) == 0 || (*flags & interfaceLoopback) != 0) continue;
        // The designed counters are 32 bits wide: the kernel's 64-bit ones are cut to them, so
        // the wrap rule of the traffic holds for both.
        const auto cut = [](std::uint64_t value) { return static_cast<std::uint32_t>(value); };
        // Positions 0 and 1 are received bytes and packets, 8 and 9 the transmitted ones, hence
        // the ten numbers required above.
        found[std::string(name)] = {static_cast<std::uint16_t>(*index),
                                    {cut(counts[0]), cut(counts[1])},
                                    {cut(counts[8]), cut(counts[9])}};
    }
    return found;
}

NetworkCounters SystemProbe::network() const {
    NetworkCounters reading{interfaceCounters(), std::nullopt};
    std::optional<std::uint16_t> index;
    for (const std::int32_t family : {DefaultRoute::ipv4, DefaultRoute::ipv6}) {
        // An empty route reader or an unreadable table counts as a table without routes, so the
        // next family is tried.
        const auto table = routes_ ? routes_(family) : std::nullopt;
        index = DefaultRoute::primaryIndex(table.value_or(std::vector<DefaultRoute::Route>{}));
        if (index) break;
    }
    // The counters are returned even when no default route is known.
    if (!index) return reading;
    for (const auto& [name, counters] : reading.interfaces) {
        // If the route's interface was filtered out, being down for example, `primary` stays
        // absent; IPv6 is not consulted again.
        if (counters.index == *index) {
            reading.primary = name;
            break;
        }
    }
    return reading;
}

std::optional<DiskUsage> SystemProbe::disk(const fs::path& at) {
    const auto space = Mounts::space(at);
    if (!space) return std::nullopt;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const auto bytes = [&](std::uint64_t blocks) {
        // Dividing first detects the overflow without causing it; a volume too large for the
        // signed result reads as the largest value. The zero test guards the division.
        if (space->blockSize != 0 && blocks > largest / space->blockSize)
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(blocks * space->blockSize);
    };
    return DiskUsage{bytes(space->blocks), bytes(space->availableBlocks)};
}

std::uint64_t SystemProbe::physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which the casts below would turn into an enormous size.
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

} // namespace kestrane
