#include "platform/PowerSupply.h"

#include "platform/KernelFiles.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

std::string attribute(const fs::path& file) {
    return KernelFiles::line(file).value_or("");
}

// The supplies by name, so "the first" means the same on every reading.
std::optional<std::vector<fs::path>> supplies(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : entries)
        found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// now ÷ full of one pair of attributes ("energy", "charge"); absent unless both read and full > 0.
std::optional<double> share(const fs::path& supply, const std::string& kind) {
    const auto now = KernelFiles::number(supply / (kind + "_now"));
    const auto full = KernelFiles::number(supply / (kind + "_full"));
    if (!now || !full || *full <= 0 || *now < 0) return std::nullopt;
    return static_cast<double>(*now) / static_cast<double>(*full);
}

} // namespace

std::optional<bool> PowerSupply::onBattery(const fs::path& folder) {
    const auto all = supplies(folder);
    if (!all) return std::nullopt;
    bool discharging = false;
    for (const fs::path& supply : *all) {
        const std::string type = attribute(supply / "type");
        if (type == "Mains" && attribute(supply / "online") == "1") return false;
        if (type == "Battery" && attribute(supply / "status") == "Discharging") discharging = true;
    }
    if (discharging) return true;
    return std::nullopt;
}

std::optional<bool> PowerSupply::onAdapter(const fs::path& folder) {
    const auto all = supplies(folder);
    if (!all || all->empty()) return std::nullopt;
    for (const fs::path& supply : *all) {
        const std::string type = attribute(supply / "type");
        if ((type == "Mains" || type == "USB") && attribute(supply / "online") == "1") return true;
    }
    return false;
}

std::optional<BatteryState> PowerSupply::battery(const fs::path& folder) {
    const auto all = supplies(folder);
    if (!all) return std::nullopt;
    for (const fs::path& supply : *all) {
        if (attribute(supply / "type") != "Battery" || attribute(supply / "scope") == "Device") continue;
        auto level = share(supply, "energy");
        if (!level) level = share(supply, "charge");
        if (!level) {
            const auto capacity = KernelFiles::number(supply / "capacity");
            if (capacity && *capacity >= 0) level = static_cast<double>(*capacity) / 100.0;
        }
        if (!level) continue; // a later battery may still tell
        return BatteryState{*level, attribute(supply / "status") == "Charging"};
    }
    return std::nullopt;
}

} // namespace kestrane
