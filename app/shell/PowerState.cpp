/*
 * Decides whether scans may run side by side: runsTogetherNow() gathers core count, power profile
 * and heat and hands them to the pure rule runsTogether(). Heat comes from the kernel's thermal
 * zones, each rated by comparing its temperature with its trip points, and the hottest rating
 * wins. Nothing is cached here, so each call reads the files again. Unreadable files come back as
 * empty optionals and lead to the normal state.
 */
#include "app/shell/PowerState.h"

#include "app/platform/PowerProfiles.h"
#include "platform/Machine.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

// The first line of a small kernel file, without its line break; nothing when unreadable.
std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The whole line has to be a number: "45000" gives 45000, while an empty line or "45000 C" gives
// nothing.
std::optional<long long> number(const fs::path& file) {
    const auto line = firstLine(file);
    if (!line || line->empty()) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(line->data(), line->data() + line->size(), value);
    if (error != std::errc() || end != line->data() + line->size()) return std::nullopt;
    return value;
}

// With temp 85000, a passive trip at 80000 and a critical one at 100000, only the passive one is
// reached and the zone is serious.
ThermalState zoneState(const fs::path& zone) {
    const auto temperature = number(zone / "temp");
    if (!temperature) return ThermalState::nominal;
    ThermalState state = ThermalState::nominal;
    std::error_code error;
    for (fs::directory_iterator it(zone, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        constexpr std::string_view prefix = "trip_point_", suffix = "_type";
        // Pairs files by name: trip_point_0_type loses its suffix to give trip_point_0, whose
        // limit stands in trip_point_0_temp.
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        const std::string base = name.substr(0, name.size() - suffix.size());
        const auto type = firstLine(it->path());
        const auto trip = number(zone / (base + "_temp"));
        // Drivers report switched-off trip points as zero or below.
        if (!type || !trip || *trip <= 0 || *temperature < *trip) continue;
        ThermalState reached = ThermalState::nominal;
        if (*type == "critical" || *type == "hot")
            reached = ThermalState::critical;
        else if (*type == "passive")
            reached = ThermalState::serious;
        else if (*type == "active")
            reached = ThermalState::fair;
        // Directory order is unspecified, so the highest state is kept; this relies on the
        // enumerators rising from nominal to critical.
        state = std::max(state, reached);
    }
    return state;
}

} // namespace

PowerState::PowerState(fs::path root, ProfileReader profile)
    : root_(std::move(root)), profile_(std::move(profile)) {}

bool PowerState::isLowPowerModeEnabled() const {
    // A service answer is final: "balanced" returns false without a look at the firmware file.
    if (profile_)
        if (const auto profile = profile_()) return *profile == "power-saver";
    const auto firmware = firstLine(root_ / "sys/firmware/acpi/platform_profile");
    return firmware && (*firmware == "low-power" || *firmware == "quiet");
}

ThermalState PowerState::thermalState() const {
    ThermalState state = ThermalState::nominal;
    std::error_code error;
    const fs::path folder = root_ / "sys/class/thermal";
    // The error_code overloads turn a missing or failing folder into the end of the loop instead
    // of an exception.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with("thermal_zone"))
            state = std::max(state, zoneState(it->path()));
    return state;
}

bool PowerState::runsTogether(int activeCores, bool lowPowerMode, ThermalState thermal) {
    return activeCores > 7 && !lowPowerMode && thermal < ThermalState::serious;
}

bool PowerState::runsTogetherNow() const {
    return runsTogether(activeProcessorCount(), isLowPowerModeEnabled(), thermalState());
}

int PowerState::activeProcessorCount() {
    return Machine::onlineProcessors();
}

std::optional<std::string> PowerState::serviceProfile() {
    return PowerProfiles::active();
}

} // namespace kestrane::ui
