#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrane {

// The internal battery: current over full capacity (1.0 is full, not clamped), and whether it
// charges.
struct BatteryState {
    double level = 0;
    bool isCharging = false;
    bool operator==(const BatteryState&) const = default;
};

// How worn the internal battery is, as the kernel reports it: its charge cycles, its full
// capacity over its design capacity (energy, else charge), and the kernel's health word ("Good",
// "Dead", …; empty when not reported).
struct BatteryWear {
    std::optional<int> cycles;
    std::optional<double> capacityShare;
    std::string health;
    bool operator==(const BatteryWear&) const = default;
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
    // The wear of that same battery, each figure absent where the supply does not report it.
    // Absent when there is no such battery.
    static std::optional<BatteryWear>
    batteryWear(const std::filesystem::path& folder = "/sys/class/power_supply");
};

} // namespace kestrane
