/*
 * Reads memory stalls, swap and boot time from the proc folder, giving an absent result when a
 * needed field is missing or out of range. The battery and adapter questions go to PowerSupply
 * with a folder fixed at construction. The free memoryPressure maps raw numbers to the same enum
 * that the member of that name derives from stall percentages.
 */
#include "platform/SystemReadings.h"

#include "platform/KernelFiles.h"
#include "platform/TextSplit.h"

#include <charconv>
#include <string_view>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// "avg10" of the PSI line that starts with `kind` ("some" or "full"); absent when there is none.
std::optional<double> average10(std::string_view text, std::string_view kind) {
    for (const std::string_view line : TextSplit::lines(text)) {
        // The size test keeps the index in range, and the blank stops a longer word that merely
        // begins with `kind` from matching.
        if (!line.starts_with(kind) || line.size() == kind.size() || line[kind.size()] != ' ') continue;
        const std::size_t field = line.find(" avg10=");
        if (field == std::string_view::npos) return std::nullopt;
        // Skips the 7 characters of " avg10=". In "some avg10=12.50 avg60=3.00" the parse starts
        // at "12.50" and stops at the next blank.
        const char* first = line.data() + field + 7;
        double value = 0;
        const auto [stop, error] = std::from_chars(first, line.data() + line.size(), value);
        if (error != std::errc{} || stop == first) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<MemoryPressure> memoryPressure(std::int32_t raw) {
    switch (raw) {
    case 1:
        return MemoryPressure::normal;
    case 2:
        return MemoryPressure::warning;
    case 4:
        return MemoryPressure::critical;
    default:
        return std::nullopt;
    }
}

bool Uptime::recommendsRestart(std::chrono::system_clock::time_point bootedAt,
                               std::chrono::system_clock::time_point now) {
    // Exactly seven days already count. A boot time later than `now` gives a negative span and no
    // advice.
    return now - bootedAt >= restartAdvice;
}

SystemReadings::SystemReadings(fs::path proc, fs::path sys)
    : proc_(std::move(proc)), powerSupplies_(std::move(sys) / "class" / "power_supply") {}

std::optional<MemoryPressure> SystemReadings::memoryPressure() const {
    const auto text = KernelFiles::text(proc_ / "pressure" / "memory", 64 * 1024);
    if (!text) return std::nullopt;
    const auto some = average10(*text, "some");
    const auto full = average10(*text, "full");
    if (!some && !full) return std::nullopt;
    constexpr double stalled = 10.0; // percent of the last 10 seconds
    // The graver level is tested first: full 12 with some 30 is critical, full 3 with some 30 a
    // warning.
    if (full && *full >= stalled) return MemoryPressure::critical;
    if (some && *some >= stalled) return MemoryPressure::warning;
    return MemoryPressure::normal;
}

std::optional<SwapUsage> SystemReadings::swap() const {
    const auto meminfo = KernelFiles::text(proc_ / "meminfo");
    if (!meminfo) return std::nullopt;
    const auto total = KernelFiles::keyedNumber(*meminfo, "SwapTotal");
    const auto free = KernelFiles::keyedNumber(*meminfo, "SwapFree");
    constexpr std::uint64_t kib = 1024;
    // Free above total would wrap the subtraction below, and the last test keeps the conversion to
    // bytes from overflowing.
    if (!total || !free || *free > *total || *total > UINT64_MAX / kib) return std::nullopt;
    return SwapUsage{*total * kib, (*total - *free) * kib};
}

std::optional<std::chrono::system_clock::time_point> SystemReadings::bootTime() const {
    const auto stat = KernelFiles::text(proc_ / "stat", std::size_t{4} << 20);
    if (!stat) return std::nullopt;
    // The leading newline anchors the key to the start of a line; the key with it and the blank is
    // 7 characters, skipped below.
    const std::size_t at = stat->find("\nbtime ");
    if (at == std::string::npos) return std::nullopt;
    const auto seconds = KernelFiles::leadingNumber(std::string_view(*stat).substr(at + 7));
    // The upper bound is about 8.59 billion seconds. A clock counting nanoseconds in 64 signed
    // bits holds about 9.22 billion, so the conversion below stays in range.
    if (!seconds || *seconds == 0 || *seconds > static_cast<std::uint64_t>(INT32_MAX) * 4)
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(*seconds));
}

std::optional<BatteryState> SystemReadings::battery() const {
    return PowerSupply::battery(powerSupplies_);
}

std::optional<bool> SystemReadings::onAdapter() const {
    return PowerSupply::onAdapter(powerSupplies_);
}

} // namespace kestrane
