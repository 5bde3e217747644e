#pragma once

#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/ScanItem.h"
#include "engine/foundation/SystemChange.h"
#include "engine/foundation/SystemSafetyPolicy.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

struct MaintenanceTask;

// Removes items in system folders for good, with administrator rights: turns the items into
// exactly one /bin/sh command under a system-side policy, runs it as one privileged task and then
// looks at every item on disk. The command text is the contract of the privileged path (the user
// confirms it and the helper rebuilds it), so building it is a pure function of the items, the
// policy and the follow-ups.
class PrivilegedRemover {
public:
    // The command and how the policy split the items, each list in the given order. For each
    // allowed item, `paths` holds the path exactly as the command names it and `followUps` its
    // follow-up line (empty for none), so whoever carries the command out works from the very
    // values the text was built from.
    struct Plan {
        std::string command;
        std::vector<ScanItem> allowed;
        std::vector<ScanItem> refused;
        std::vector<std::string> paths;
        std::vector<std::string> followUps;
        bool operator==(const Plan&) const = default;
    };

    // Runs one task with administrator rights; never throws, every problem is a result.
    using RunStep = std::function<CommandResult(const MaintenanceTask&, std::stop_token)>;

    // The run step is the maintenance runner's (also when `run` is empty).
    explicit PrivilegedRemover(SystemSafetyPolicy policy);
    PrivilegedRemover(SystemSafetyPolicy policy, RunStep run);

    const SystemSafetyPolicy& policy() const { return policy_; }
    const RunStep& run() const { return run_; }

    // The plan for `items`; `followUps` maps an item's URL to one line of shell text that runs only
    // when that item is really gone. Nothing when the policy allows no item. Reads the file system
    // only through the policy.
    std::optional<Plan> command(const std::vector<ScanItem>& items,
                                const std::map<std::filesystem::path, std::string>& followUps = {}) const;

    // Runs the plan's command once and reports every allowed item as deleted, failed or already
    // gone; `stops` (plist URL -> stop) travel in the privileged request. Never throws. The helper's
    // per-item report (RemovalReport) decides; an item it names as deleted still counts as failed
    // when something is found at its name. Without such a report (another route ran the text) the
    // items are judged on disk. Every look on disk goes from "/" without following a link on the
    // way, so a folder that has become a link is never looked through.
    CleanupResult remove(const Plan& plan, const std::map<std::filesystem::path, SystemChange>& stops = {},
                         std::stop_token stop = {}) const;

    // The suite's one quoting of shell words (ShellQuoting), kept here for the removal's callers.
    static std::string shellWord(std::string_view word);
    static std::string quoted(std::string_view text);

    // The id of the task a removal runs as.
    static constexpr std::string_view taskID = "privilegedRemove";

private:
    SystemSafetyPolicy policy_;
    RunStep run_;
};

} // namespace kestrane
