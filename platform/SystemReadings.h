#pragma once

#include "platform/PowerSupply.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrane {

// The kernel's memory-pressure level, by the designed raw values.
enum class MemoryPressure : std::int32_t { normal = 1, warning = 2, critical = 4 };

// 1, 2 and 4 name a level; every other value none.
std::optional<MemoryPressure> memoryPressure(std::int32_t raw);

struct SwapUsage {
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    bool operator==(const SwapUsage&) const = default;
};

// When a long uptime makes a restart advisable.
struct Uptime {
    static constexpr std::chrono::seconds restartAdvice{604800}; // 7 days
    static bool recommendsRestart(std::chrono::system_clock::time_point bootedAt,
                                  std::chrono::system_clock::time_point now);
};

// Stateless readers of values several deliverables show: memory pressure (PSI), swap, the boot
// time and the battery. The folders stand for /proc and /sys. What cannot be read is absent.
class SystemReadings {
public:
    explicit SystemReadings(std::filesystem::path proc = "/proc", std::filesystem::path sys = "/sys");

    // /proc/pressure/memory: "full avg10" of 10 or more is critical, "some avg10" of 10 or more a
    // warning, else normal; absent without PSI.
    std::optional<MemoryPressure> memoryPressure() const;
    // SwapTotal and SwapTotal less SwapFree of /proc/meminfo.
    std::optional<SwapUsage> swap() const;
    // "btime" of /proc/stat; absent unless it is after 1970.
    std::optional<std::chrono::system_clock::time_point> bootTime() const;
    // The first battery of the machine itself among the power supplies (a mouse's is not).
    std::optional<BatteryState> battery() const;
    // Whether a mains or USB supply is online; absent when no supply is reported at all.
    std::optional<bool> onAdapter() const;

private:
    std::filesystem::path proc_;
    std::filesystem::path powerSupplies_;
};

} // namespace kestrane
