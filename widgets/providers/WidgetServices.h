#pragma once

#include "platform/Mounts.h"
#include "platform/SystemReadings.h"
#include "shared/widgets/KeepAwakeSnapshot.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace kestrane::widgets {

// Where the providers take what they show: the widget folder with the app's two records, the
// startup volume and the system readings. Every field starts as the live source; a caller may
// point one elsewhere (another folder, recorded readings).
struct WidgetServices {
    using Clock = std::chrono::system_clock;

    // The suite's data folder, which holds keep-awake.json and widget.json; never created here.
    std::function<std::optional<std::filesystem::path>()> folder;
    std::function<std::optional<Mounts::Space>()> startupVolume;
    std::function<std::optional<Clock::time_point>()> bootTime;
    std::function<std::optional<MemoryPressure>()> memoryPressure;
    std::function<std::optional<SwapUsage>()> swap;
    std::function<std::optional<BatteryState>()> battery;
    // Whether the process that holds a keep-awake session still runs.
    std::function<bool(const KeepAwakeSnapshot::Holder&)> holderRuns;

    // The live sources: the user's data folder, "/", /proc and /sys.
    WidgetServices();
    static WidgetServices live() { return {}; }
};

} // namespace kestrane::widgets
