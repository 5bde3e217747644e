#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/maintenance/MaintenanceProbes.h"
#include "engine/maintenance/MaintenanceReading.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "engine/protection/YaraRules.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

class ScanContext;

// Maintenance and the malware rules as the screens reach them through the scan context: the
// context settles whether a task can run at all before it reaches the runner.
class MaintenanceContext {
public:
    MaintenanceContext() = delete;

    // A ready result when the task must not run now (the Mail speed-up while Mail runs).
    static std::optional<CommandResult> refusal(const ScanContext& context, const MaintenanceTask& task);

    // The task's run, or why it did not run. Never throws. `steps` are the runner's (live unless a
    // test follows the run).
    static CommandResult runMaintenance(const ScanContext& context, const MaintenanceTask& task,
                                        const MaintenanceRunner::Steps& steps = {});

    // One entry per distinct task id. Tasks that cannot run are answered alone, in order; all
    // others go to the runner as one batch afterwards. Never throws.
    static std::map<std::string, CommandResult> runMaintenance(const ScanContext& context,
                                                               const std::vector<MaintenanceTask>& tasks,
                                                               const MaintenanceRunner::Steps& steps = {});

    // The Mail speed-up for the context's home, with its reading; `probes` tell whether Mail runs.
    static MaintenanceTask mailTask(const ScanContext& context, const MaintenanceProbes& probes);
    // The same with the context's probes.
    static MaintenanceTask mailTask(const ScanContext& context);
    // What the maintenance screen reads of the machine for the context's home, through the
    // context's probes (MaintenanceNeed::readings).
    static std::map<std::string, MaintenanceReading> readings(const ScanContext& context);
    // Why each catalog task that cannot run on this system cannot, by task id (see
    // MaintenanceCatalog::unavailability); asks the context's probes.
    static std::map<std::string, std::string> unavailableCatalogTasks(const ScanContext& context);

    // The task that frees purgeable space: none without the tool, else runnable for the estimate,
    // or marked as having nothing to free (0 or less) or as unreadable (no estimate). `estimate`
    // is called at most once; without one the root volume's is read.
    static std::optional<MaintenanceTask>
    purgeableTask(const ScanContext& context, const std::optional<std::filesystem::path>& helper,
                  const std::function<std::optional<std::int64_t>()>& estimate = {});

    // The compiled rules of the newest XProtect bundle at the two places below the context's
    // system root. Throws the loading or compiling error.
    static std::shared_ptr<YaraRules> malwareRules(const ScanContext& context);
    // The same from the given bundle places (the live ones are XProtectRules::bundles()), whose
    // rule files count only when owned as XProtectRules::load() asks (the live owner: root).
    static std::shared_ptr<YaraRules> malwareRules(const std::vector<std::filesystem::path>& bundles,
                                                   const std::set<std::uint32_t>& trustedOwners = {0});

    // "Nicht ausgeführt: " + reason, exit code -1, started.
    static CommandResult notRun(const std::string& reason);
};

} // namespace kestrane
