/*
 * Ends stale extension processes belonging to the app's plug-in folder, then triggers a refresh,
 * which runs even if nothing was ended.
 */
#include "app/core/WidgetBridge.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace kestrane {

namespace fs = std::filesystem;

fs::path WidgetBridge::plugIns(const fs::path& executable) {
    return executable.parent_path() / "PlugIns";
}

std::vector<pid_t> WidgetBridge::endStaleThenRefresh(const std::optional<fs::path>& executable,
                                                     const StaleExtensionProcesses::Places& places,
                                                     const std::function<void()>& refresh) {
    std::vector<pid_t> ended;
    std::error_code error;
    // The error_code overload reports a missing or unreadable folder as false instead of throwing.
    if (executable && fs::is_directory(plugIns(*executable), error))
        ended = StaleExtensionProcesses::end(plugIns(*executable), places);
    // Blocks the calling thread for one second, but just when a process was ended.
    if (!ended.empty()) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (refresh) refresh();
    return ended;
}

} // namespace kestrane
