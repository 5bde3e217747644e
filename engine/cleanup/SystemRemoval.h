#pragma once

#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/ScanItem.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/privileged/PrivilegedRemover.h"
#include "engine/startup/LaunchItem.h"
#include "engine/startup/PromisedStop.h"
#include "engine/startup/ShownStop.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane {

class ScanContext;

// Removal of items in system folders through the privileged helper. The items and the launch jobs
// to stop with them become exactly one shell command; the confirmation shows it, and at removal
// time the command is built again from the Mac's current state and runs only when it is the very
// text the user confirmed. Reads launchd through the stop checks; holds no state.
class SystemRemoval {
public:
    // The command for the allowed items (stops folded in) and how the policy split the items;
    // absent when no item may be removed.
    std::optional<PrivilegedRemover::Plan> script;
    // The jobs that will be stopped, each with the plist path launchd reports for it now.
    std::vector<std::pair<LaunchItem, std::string>> stops;
    // One German message per promised stop that will not be carried out.
    std::vector<std::string> notStopped;

    // What the uninstaller's confirmation shows: the command and the promised stops it really
    // carries out (each keeping its own launchd path).
    struct Promise {
        std::optional<std::string> command;
        std::vector<PromisedStop> stops;
    };

    // The plan for `items`; changes nothing.
    static SystemRemoval systemRemoval(const ScanContext& context, const std::vector<ScanItem>& items,
                                       const SystemSafetyPolicy& policy,
                                       const std::vector<PromisedStop>& stopping);

    // The exact command a confirmation shows; an absent policy means the context's junk policy.
    static std::optional<std::string> systemRemovalCommand(const ScanContext& context,
                                                           const std::vector<ScanItem>& items,
                                                           const std::optional<SystemSafetyPolicy>& policy,
                                                           const std::vector<PromisedStop>& stopping);

    // With no items: no command and no stops, and launchd is not asked.
    static Promise systemRemovalPlan(const ScanContext& context, const std::vector<ScanItem>& items,
                                     const SystemSafetyPolicy& policy,
                                     const std::vector<PromisedStop>& stopping);

    // The stops a confirmation lists, each with its command line.
    static std::vector<ShownStop> shownStops(const ScanContext& context,
                                             const std::vector<PromisedStop>& stopping);

    // Runs the removal only when the rebuilt command equals `confirmed`; otherwise every allowed
    // item fails with refusedText() and nothing runs. Never throws.
    static CleanupResult removeSystemItems(const ScanContext& context, const std::vector<ScanItem>& items,
                                           const SystemSafetyPolicy& policy,
                                           const std::vector<PromisedStop>& stopping,
                                           const std::optional<std::string>& confirmed);

    // "Nicht ausgeführt: Seit der Bestätigung hat sich etwas geändert, …"
    static const std::string& refusedText();
};

} // namespace kestrane
