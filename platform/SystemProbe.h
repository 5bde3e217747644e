#pragma once

#include "platform/DefaultRoute.h"
#include "platform/NetworkCounters.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// Busy and idle processor ticks since boot, summed over all processors.
struct CPUTicks {
    std::uint64_t busy = 0;
    std::uint64_t idle = 0;
    bool operator==(const CPUTicks&) const = default;

    // The busy share between two readings; 0 when a counter went back or no tick passed.
    static double usage(const CPUTicks& from, const CPUTicks& to);
};

// Physical memory and the part of it counted as used.
struct MemoryUsage {
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    bool operator==(const MemoryUsage&) const = default;

    double usedShare() const {
        return total == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(total);
    }
    // The bytes of the pages neither free nor holding file contents; absent for a page size of 0
    // or when free and file pages exceed all pages.
    static std::optional<std::uint64_t> usedBytes(std::uint64_t total, std::uint64_t pageSize,
                                                  std::uint64_t freePages, std::uint64_t fileBackedPages);
};

// Capacity of a volume in bytes.
struct DiskUsage {
    std::int64_t total = 0;
    std::int64_t available = 0; // what an unprivileged user may still write
    bool operator==(const DiskUsage&) const = default;
};

// Stateless readers of the machine's load: processors and memory from /proc, network counters
// from /proc/net/dev and /sys/class/net, the space of a volume from statvfs. The folders stand
// for /proc and /sys (fixtures in tests). Callable from any thread.
class SystemProbe {
public:
    // Reads a family's routing table (DefaultRoute::routes on the running system).
    using RouteReader = std::function<std::optional<std::vector<DefaultRoute::Route>>(std::int32_t family)>;

    explicit SystemProbe(std::filesystem::path proc = "/proc", std::filesystem::path sys = "/sys",
                         RouteReader routes = &DefaultRoute::routes);

    // "cpu" of /proc/stat: busy = user, nice, system, irq, softirq, steal; idle = idle, iowait.
    std::optional<CPUTicks> cpuTicks() const;
    // /proc/meminfo: all but the free pages and the file pages (active and inactive).
    std::optional<MemoryUsage> memory() const;
    // The counters of every interface that is up and no loopback, by name.
    std::map<std::string, NetworkCounters::Interface> interfaceCounters() const;
    // The counters and the interface of the primary default route (IPv4, else IPv6).
    NetworkCounters network() const;

    // The volume holding `at`: f_blocks and f_bavail in f_frsize units.
    static std::optional<DiskUsage> disk(const std::filesystem::path& at);
    // The installed memory as the kernel counts it (sysconf); 0 when it cannot be read.
    static std::uint64_t physicalMemory();

private:
    std::filesystem::path proc_;
    std::filesystem::path sys_;
    RouteReader routes_;
};

} // namespace kestrane
