#pragma once

#include "engine/browsercare/BrowserUsageReading.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// Samples the processor time and memory of one browser's processes between calls and turns the
// growth of processor time into a share of the whole machine. Not shared between threads.
class BrowserUsageSampler {
public:
    // One process at one sample.
    struct Reading {
        std::int32_t pid = 0;
        std::uint64_t cpuNanos = 0; // user + system time since it started
        std::uint64_t footprint = 0;
        bool operator==(const Reading&) const = default;
    };
    // Absent when the process list cannot be read.
    using Read = std::function<std::optional<std::vector<Reading>>()>;

    BrowserUsageSampler(int cores, std::uint64_t physicalMemory, Read read);
    // The processes running from inside Chrome's bundle, on this machine's processors and memory.
    static BrowserUsageSampler chrome(const std::filesystem::path& app);
    // Safari's own processes and its WebKit and Safari helpers.
    static BrowserUsageSampler safari(const std::filesystem::path& app);

    // A summary of readings: footprints summed and their largest, the rest as given.
    static BrowserUsageReading usage(double cpuPercent, const std::vector<Reading>& readings, int cores,
                                     std::uint64_t physicalMemoryBytes);
    // The current user's processes inside the bundle, those that ended meanwhile left out.
    static std::optional<std::vector<Reading>> readings(const std::filesystem::path& bundle);
    static std::optional<std::vector<Reading>> readingsOfSafari(const std::filesystem::path& app);
    // The executable's file name begins with "com.apple.WebKit." or "com.apple.Safari.".
    static bool isSafariFamily(const std::string& executable);

    // The usage since the previous sample at `nanos` (a clock that only grows); absent for the
    // first sample, for a clock that did not grow and when the readings cannot be taken (which
    // also forgets the previous sample).
    std::optional<BrowserUsageReading> sample(std::uint64_t nanos);

    int cores() const { return cores_; }
    std::uint64_t physicalMemory() const { return physicalMemory_; }

private:
    struct Last {
        std::uint64_t nanos = 0;
        std::map<std::int32_t, std::uint64_t> cpu;
    };

    Read read_;
    int cores_;
    std::uint64_t physicalMemory_;
    std::optional<Last> last_;
};

} // namespace kestrane
