#pragma once

#include "engine/foundation/AppArea.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrane::ui {

class CleanupModel;

// What the island reads of the app's workspace at one moment: the Vezod Edav run and the system-junk
// clean-up. Without a workspace every field is empty.
struct IslandRunReading {
    bool hasWorkspace = false;
    // The areas whose step runs now, those finished in this run, and those a run covers, in order.
    std::vector<AppArea> running;
    std::vector<AppArea> completed;
    std::vector<AppArea> areas;
    // The last run's end: its serial and whether it completed.
    std::optional<std::int64_t> endSerial;
    bool endCompleted = false;
    std::optional<double> progress;
    CleanupModel* junk = nullptr;
};

// The one record of readers and change hooks through which the island reaches the app above it
// (the app model, its workspace and the way into the main window).
struct NotchIslandApp {
    std::function<IslandRunReading()> read = [] { return IslandRunReading{}; };
    // Calls `changed` on the main thread after what read() gives may have changed; the notices end
    // with the returned object.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watch = [](std::function<void()>) {
        return std::shared_ptr<void>();
    };
    // Brings the main window forward at the area (or as it is).
    std::function<void(std::optional<AppArea>)> showArea = [](std::optional<AppArea>) {};
    // The line shown while the Vezod Edav step of the area runs.
    std::function<QString(AppArea)> stepText = [](AppArea) { return QString(); };
};

} // namespace kestrane::ui
