#pragma once

#include "engine/maintenance/StaleExtensionProcesses.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace kestrane {

// The app's side of its widget extensions at launch: processes of an extension that an update or
// a move to the Trash left running would keep showing old data, so they are asked to end before
// the widgets are refreshed.
class WidgetBridge {
public:
    WidgetBridge() = delete;

    // The app's built-in extensions live in "PlugIns" beside its executable.
    static std::filesystem::path plugIns(const std::filesystem::path& executable);

    // Ends the stale extension processes of the plug-ins folder beside `executable` (nothing when
    // the executable is unknown or the folder absent), then calls `refresh`: a second later when a
    // process was ended, so that the widgets restart from the current extension, else at once.
    // Runs on the calling thread; answers the ids signalled.
    static std::vector<pid_t> endStaleThenRefresh(const std::optional<std::filesystem::path>& executable,
                                                  const StaleExtensionProcesses::Places& places,
                                                  const std::function<void()>& refresh);
};

} // namespace kestrane
