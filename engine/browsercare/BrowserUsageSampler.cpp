/*
 * Measures a browser's load by comparing processor counters between two calls. The factories bind
 * a way of finding the browser's processes as the read function, and each sample() runs it,
 * reduces the readings to one counter per pid and compares them with those kept from the call
 * before. The summed growth becomes a share of the machine, and memory comes from the current
 * readings alone. A usage therefore needs two successful samples with a growing clock, taken on
 * the same object.
 */
#include "engine/browsercare/BrowserUsageSampler.h"

#include "engine/uninstaller/BundleProcesses.h"
#include "platform/Machine.h"
#include "platform/Processes.h"
#include "platform/SystemProbe.h"

#include <algorithm>
#include <set>
#include <utility>

namespace kestrane {

namespace {

// Looks all pids up in one process table taken at the start, and keeps their order.
std::vector<BrowserUsageSampler::Reading> readingsOf(const std::vector<std::int32_t>& pids) {
    const Processes table = Processes::live();
    std::vector<BrowserUsageSampler::Reading> readings;
    for (std::int32_t pid : pids) {
        const auto cpu = table.cpuTime(pid);
        const auto footprint = table.footprint(pid);
        if (!cpu || !footprint) continue; // ended meanwhile
        readings.push_back({pid, *cpu, *footprint});
    }
    return readings;
}

} // namespace

// At least one core is kept because sample() divides by this number.
BrowserUsageSampler::BrowserUsageSampler(int cores, std::uint64_t physicalMemory, Read read)
    : read_(std::move(read)), cores_(std::max(cores, 1)), physicalMemory_(physicalMemory) {}

// The path is captured by copy, since the stored function runs long after this call has returned.
BrowserUsageSampler BrowserUsageSampler::chrome(const std::filesystem::path& app) {
    return {Machine::onlineProcessors(), SystemProbe::physicalMemory(), [app] { return readings(app); }};
}

BrowserUsageSampler BrowserUsageSampler::safari(const std::filesystem::path& app) {
    return {Machine::onlineProcessors(), SystemProbe::physicalMemory(),
            [app] { return readingsOfSafari(app); }};
}

BrowserUsageReading BrowserUsageSampler::usage(double cpuPercent, const std::vector<Reading>& readings,
                                               int cores, std::uint64_t physicalMemoryBytes) {
    BrowserUsageReading usage{cpuPercent, 0, 0, cores, physicalMemoryBytes};
    for (const Reading& reading : readings) {
        usage.memoryBytes += reading.footprint;
        usage.largestProcessBytes = std::max(usage.largestProcessBytes, reading.footprint);
    }
    return usage;
}

std::optional<std::vector<BrowserUsageSampler::Reading>>
BrowserUsageSampler::readings(const std::filesystem::path& bundle) {
    const auto listed = BundleProcesses::listed(bundle);
    if (!listed) return std::nullopt;
    std::vector<std::int32_t> pids;
    for (const auto& process : *listed)
        pids.push_back(process.pid);
    return readingsOf(pids);
}

std::optional<std::vector<BrowserUsageSampler::Reading>>
BrowserUsageSampler::readingsOfSafari(const std::filesystem::path& app) {
    const auto listed = BundleProcesses::listed(app);
    if (!listed) return std::nullopt;
    std::set<std::int32_t> own;
    for (const auto& process : *listed)
        own.insert(process.pid);
    const auto related = BundleProcesses::listed(own, Responsibility::pid);
    if (!related) return std::nullopt;
    std::vector<std::int32_t> kept;
    // Safari's own processes stay whatever their executable is called; a related process must also
    // have a known program with a family name.
    for (std::int32_t pid : *related) {
        if (own.contains(pid)) {
            kept.push_back(pid);
            continue;
        }
        const auto program = BundleProcesses::program(pid);
        if (program && isSafariFamily(*program)) kept.push_back(pid);
    }
    return readingsOf(kept);
}

bool BrowserUsageSampler::isSafariFamily(const std::string& executable) {
    // Only the last path component counts, so a matching folder name higher up does not admit a
    // process.
    const std::string name = std::filesystem::path(executable).filename().string();
    return name.starts_with("com.apple.WebKit.") || name.starts_with("com.apple.Safari.");
}

std::optional<BrowserUsageReading> BrowserUsageSampler::sample(std::uint64_t nanos) {
    const auto readings = read_();
    if (!readings) {
        // The next successful call then counts as a first sample and returns nothing.
        last_.reset();
        return std::nullopt;
    }
    std::map<std::int32_t, std::uint64_t> current;
    for (const Reading& reading : *readings) {
        auto [at, inserted] = current.emplace(reading.pid, reading.cpuNanos);
        // If a pid is listed twice, its larger counter stands.
        if (!inserted) at->second = std::max(at->second, reading.cpuNanos);
    }
    std::optional<BrowserUsageReading> result;
    // The strict comparison keeps the unsigned subtraction from wrapping and the divisor above
    // zero.
    if (last_ && last_->nanos < nanos) {
        const std::uint64_t elapsed = nanos - last_->nanos;
        std::uint64_t delta = 0;
        for (const auto& [pid, cpu] : current) {
            const auto before = last_->cpu.find(pid);
            // A process new since the last sample, or whose counter went back, adds nothing.
            if (before != last_->cpu.end() && before->second <= cpu) delta += cpu - before->second;
        }
        // For example, 6 s of processor time over 3 s on 8 cores gives 6 / 3 / 8 * 100 = 25
        // percent.
        const double share = static_cast<double>(delta) / static_cast<double>(elapsed) / cores_ * 100.0;
        result = usage(std::min(share, 100.0), *readings, cores_, physicalMemory_);
    }
    // Stored even when no result came out, so a clock that went back sets a new baseline. It must
    // follow the loop, which still needs the old counters.
    last_ = Last{nanos, std::move(current)};
    return result;
}

} // namespace kestrane
