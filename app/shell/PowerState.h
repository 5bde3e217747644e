#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrane::ui {

// The machine's thermal pressure, from cool to throttling hard.
enum class ThermalState { nominal, fair, serious, critical };

// What the Vezod Edav run asks of the machine before it lets several scans run at once: the
// active processor cores, whether the power profile saves energy and how hot the machine runs.
// Read from the power-profile service and from the kernel's files below a root ("/" normally);
// whatever cannot be read counts as the normal state.
class PowerState {
public:
    // The active power profile's name; nothing when the service does not answer.
    using ProfileReader = std::function<std::optional<std::string>()>;

    explicit PowerState(std::filesystem::path root = "/",
                        ProfileReader profile = &PowerState::serviceProfile);

    // The service's profile "power-saver", else the firmware profile "low-power" or "quiet".
    bool isLowPowerModeEnabled() const;
    // The hottest state over the thermal zones: a zone at or above a critical or hot trip point is
    // critical, above a passive (throttling) one serious, above an active (fan) one fair.
    ThermalState thermalState() const;

    // The default rule of the run: 8 or more active cores, no power saving, thermal state below
    // serious.
    static bool runsTogether(int activeCores, bool lowPowerMode, ThermalState thermal);
    bool runsTogetherNow() const;

    static int activeProcessorCount();
    // The profile of the power-profiles daemon on the system bus.
    static std::optional<std::string> serviceProfile();

private:
    std::filesystem::path root_;
    ProfileReader profile_;
};

} // namespace kestrane::ui
