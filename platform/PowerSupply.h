#pragma once

#include <filesystem>
#include <optional>

namespace kestrane {

// Where the machine draws its power from, read from the kernel's power-supply class.
class PowerSupply {
public:
    PowerSupply() = delete;

    // False when a mains supply is online, true when a battery discharges, absent otherwise (no
    // supplies reported, or nothing that tells). `folder` is laid out like /sys/class/power_supply.
    static std::optional<bool> onBattery(const std::filesystem::path& folder = "/sys/class/power_supply");
};

} // namespace kestrane
