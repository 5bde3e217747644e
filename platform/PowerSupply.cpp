/*
 * Answers questions about mains power and the internal battery by reading small attribute files,
 * one folder per supply. Each public method lists the supplies afresh in name order and keeps
 * nothing between calls. battery and batteryWear both go through internalBattery, so they choose
 * by the same rule, while onBattery and onAdapter scan the whole list. An absent result means the
 * files do not settle the question, which callers must keep apart from false.
 */
#include "platform/PowerSupply.h"

#include "platform/KernelFiles.h"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// A file that yields no line becomes an empty string, so comparing it with an expected word simply
// fails and callers need no separate error path.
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

// part ÷ whole of two attributes; absent unless both read, the whole is > 0 and the part is not
// negative.
std::optional<double> ratio(const fs::path& supply, const std::string& part, const std::string& whole) {
    const auto numerator = KernelFiles::number(supply / part);
    const auto denominator = KernelFiles::number(supply / whole);
    if (!numerator || !denominator || *denominator <= 0 || *numerator < 0) return std::nullopt;
    // Both values are converted before dividing, since integer division would drop the fraction:
    // 30000000 of 40000000 gives 0.75.
    return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

// now ÷ full of one pair of attributes ("energy", "charge").
std::optional<double> share(const fs::path& supply, const std::string& kind) {
    return ratio(supply, kind + "_now", kind + "_full");
}

// full ÷ full_design of one pair of attributes.
std::optional<double> designShare(const fs::path& supply, const std::string& kind) {
    return ratio(supply, kind + "_full", kind + "_full_design");
}

// The internal battery's folder and level: the first supply (by name) of type "Battery" outside
// a device whose level can be read.
std::optional<std::pair<fs::path, double>> internalBattery(const fs::path& folder) {
    const auto all = supplies(folder);
    if (!all) return std::nullopt;
    for (const fs::path& supply : *all) {
        // A supply without a scope file reads as "" and passes; only an explicit "Device" excludes
        // a battery.
        if (attribute(supply / "type") != "Battery" || attribute(supply / "scope") == "Device") continue;
        // Now and full always come from the same pair, because energy and charge are different
        // units and cannot be mixed in one ratio.
        auto level = share(supply, "energy");
        if (!level) level = share(supply, "charge");
        if (!level) {
            const auto capacity = KernelFiles::number(supply / "capacity");
            // The capacity attribute is a percentage, so 87 becomes 0.87, on the same scale as the
            // ratios above.
            if (capacity && *capacity >= 0) level = static_cast<double>(*capacity) / 100.0;
        }
        if (!level) continue; // a later battery may still tell
        return std::pair(supply, *level);
    }
    return std::nullopt;
}

} // namespace

std::optional<bool> PowerSupply::onBattery(const fs::path& folder) {
    const auto all = supplies(folder);
    if (!all) return std::nullopt;
    bool discharging = false;
    for (const fs::path& supply : *all) {
        const std::string type = attribute(supply / "type");
        // An online mains supply settles the answer at once, whereas a discharging battery is only
        // remembered, because a mains supply may still follow in name order.
        if (type == "Mains" && attribute(supply / "online") == "1") return false;
        if (type == "Battery" && attribute(supply / "status") == "Discharging") discharging = true;
    }
    if (discharging) return true;
    // Neither sign was seen, for example a battery that reads "Full" with no mains supply online.
    // That is reported as unknown, not as false.
    return std::nullopt;
}

std::optional<bool> PowerSupply::onAdapter(const fs::path& folder) {
    const auto all = supplies(folder);
    if (!all || all->empty()) return std::nullopt;
    for (const fs::path& supply : *all) {
        const std::string type = attribute(supply / "type");
        // USB counts here, while onBattery lets only "Mains" answer false. A machine fed over USB
        // can thus be true here and absent there.
        if ((type == "Mains" || type == "USB") && attribute(supply / "online") == "1") return true;
    }
    return false;
}

std::optional<BatteryState> PowerSupply::battery(const fs::path& folder) {
    const auto found = internalBattery(folder);
    if (!found) return std::nullopt;
    // Only the exact word "Charging" counts, so a battery that is "Full" or "Not charging" gives
    // false.
    return BatteryState{found->second, attribute(found->first / "status") == "Charging"};
}

std::optional<BatteryWear> PowerSupply::batteryWear(const fs::path& folder) {
    const auto found = internalBattery(folder);
    if (!found) return std::nullopt;
    const fs::path& supply = found->first;
    BatteryWear wear;
    const auto cycles = KernelFiles::number(supply / "cycle_count");
    // The range check precedes the narrowing to int; a count outside it leaves cycles absent and
    // the other figures are still read.
    if (cycles && *cycles >= 0 && *cycles <= std::numeric_limits<int>::max())
        wear.cycles = static_cast<int>(*cycles);
    // Full over design capacity, so 40000000 of 50000000 gives 0.8. This tries energy first on its
    // own, whichever attribute supplied the level.
    wear.capacityShare = designShare(supply, "energy");
    if (!wear.capacityShare) wear.capacityShare = designShare(supply, "charge");
    wear.health = attribute(supply / "health");
    return wear;
}

} // namespace kestrane
