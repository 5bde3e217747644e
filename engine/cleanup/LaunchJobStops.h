#pragma once

#include "engine/foundation/LaunchDomain.h"
#include "engine/startup/LaunchItem.h"
#include "engine/startup/PromisedStop.h"
#include "engine/startup/StopOutcome.h"

#include <optional>
#include <string>

namespace kestrane {

class ScanContext;

// The checks that keep a promised stop of a launch job honest between the confirmation and the
// removal. launchd is reached only through the context's extension system; every call blocks
// while it answers, and nothing is kept between calls (the protected labels are read anew).
class LaunchJobStops {
public:
    LaunchJobStops() = delete;

    // `system` for a daemon, the GUI domain of the process's real user id otherwise.
    static LaunchDomain domain(const LaunchItem& item);

    // The plist path launchd runs the item's own job from, when it is this very file
    // (canonically) and the item may be handed to launchctl at all.
    static std::optional<std::string> ownJob(const ScanContext& context, const LaunchItem& item);

    // Just before a removal: carry out the stop (proceed with launchd's path), refuse it with a
    // German message, or nothing to stop here (notLoaded).
    static StopOutcome::Check check(const ScanContext& context, const PromisedStop& stop);

    // The command text that stops the job while launchd still loads it from `path`.
    static std::string stopCommand(const ScanContext& context, const LaunchItem& item,
                                   const std::string& path);

    // After a removal: a German message when launchd still runs the job from `path` or cannot
    // say; nothing when the job is gone.
    static std::optional<std::string> stillRunning(const ScanContext& context, const LaunchItem& item,
                                                   const std::string& path);
};

} // namespace kestrane
