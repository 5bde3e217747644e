/*
 * Stands in for the system's power functions with a fixed list of apps and a hold that is merely
 * remembered.
 */
#include "app/core/keepawake/KeepAwakePower.h"

#include <algorithm>

namespace kestrane {

const std::vector<KeepAwakeApp>& DemoKeepAwakePower::apps() {
    static const std::vector<KeepAwakeApp> list{
        {"com.apple.dt.Xcode", "Xcode"}, {"com.apple.Keynote", "Keynote"}, {"com.apple.Safari", "Safari"}};
    return list;
}

bool DemoKeepAwakePower::hold(bool display) {
    heldDisplay = display;
    return true;
}

bool DemoKeepAwakePower::isRunning(const std::string& bundleID, std::optional<pid_t>) {
    // The process to exclude is ignored, so a listed app counts as running even after one instance
    // ended.
    return std::ranges::any_of(apps(), [&](const KeepAwakeApp& app) { return app.bundleID == bundleID; });
}

} // namespace kestrane
