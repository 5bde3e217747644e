#pragma once

#include <filesystem>
#include <optional>

namespace kestrane {

// The internal battery: current over full capacity (1.0 is full, not clamped), and whether it
// charges.
struct BatteryState {
    double level = 0;
    bool isCharging = false;
    bool operator==(const BatteryState&) const = default;
};

// Where the machine draws its power from, read from the kernel's power-supply class. `folder` is
// laid out like /sys/class/power_supply.
class PowerSupply {
public:
    PowerSupply() = delete;

    // False when a mains supply is online, true when a battery discharges, absent otherwise (no
    // supplies reported, or nothing that tells).
    static std::optional<bool> onBattery(const std::filesystem::path& folder = "/sys/class/power_supply");
    // True when a mains or USB supply is online, false when none is; absent when the folder lists
    // no supply at all.
    static std::optional<bool> onAdapter(const std::filesystem::path& folder = "/sys/class/power_supply");
    // The first supply (by name) of type "Battery" that does not belong to a device such as a
    // mouse and whose level can be read: from energy, else charge, else the capacity percentage.
    // Absent when there is none.
    static std::optional<BatteryState>
    battery(const std::filesystem::path& folder = "/sys/class/power_supply");
};

} // namespace kestrane
