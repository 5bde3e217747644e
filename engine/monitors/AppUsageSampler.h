#pragma once

#include "engine/monitors/AppUsage.h"
#include "engine/monitors/DesktopApps.h"
#include "platform/Processes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// Processor time, memory and (where the system counts it) energy of every app: the counters of
// all processes summed per app bundle, and the differences between two samples turned into a
// processor share and a power. Used by one owner; remembers only the previous sample.
class AppUsageSampler {
public:
    // The counters of one process at one moment.
    struct Reading {
        std::int32_t pid = 0;
        std::string program; // the executable's path
        // The program responsible for one outside any app bundle; the system names none here.
        std::optional<std::string> responsibleProgram;
        std::uint64_t cpuNanos = 0;  // user and system time since the process started
        std::uint64_t footprint = 0; // bytes of memory only it holds
        // Energy used since the start; absent where the system keeps no count per process.
        std::optional<std::uint64_t> energyNanojoules;
        // The desktop app a process outside every bundle belongs to: its entry file and name.
        std::optional<std::filesystem::path> desktopEntry;
        std::string desktopName;
        bool operator==(const Reading&) const = default;
    };

    // `cores`: the active processors a full share is divided by; at least 1.
    explicit AppUsageSampler(int cores);

    // The readings of every process in an app bundle or of a desktop app whose program and
    // counters can be read, in process order; absent when the process table cannot be listed.
    static std::optional<std::vector<Reading>> live();
    static std::optional<std::vector<Reading>> read(const Processes& table, const DesktopApps& apps = {});

    // One row per app bundle or desktop app (in no particular order). With readings they become the baseline
    // of the next sample; the share and power need a previous sample and time passed (`nanos` from a
    // monotonic clock). Without readings the baseline is forgotten and nothing is returned.
    std::optional<std::vector<AppUsage>> sample(const std::optional<std::vector<Reading>>& readings,
                                                std::uint64_t nanos);

    // Whether the last sample had one before it to compare with: the shares are known, even
    // when no app had any.
    bool compared() const { return compared_; }

    // The outermost app bundle a program lies in: the path up to its first ".app/" (letter case
    // ignored), the extension kept as written; absent when there is none.
    static std::optional<std::string> appBundle(const std::string& program);

private:
    struct Baseline {
        std::uint64_t nanos = 0;
        std::map<std::int32_t, Reading> readings;
    };

    int cores_;
    std::optional<Baseline> last_;
    bool compared_ = false;
};

} // namespace kestrane
