/*
 * Decides whether a maintenance task may run before MaintenanceRunner sees it, and builds the
 * tasks, readings and malware rules from the scan context's home, probes and system root. A task
 * passes three gates in turn: its own unavailable reason, an empty command, and the live refusal
 * for the Mail speed-up. The list version sorts tasks by the same gates, so that the runner gets
 * the passing ones as a single batch. Nothing is kept between calls; the probes are fetched from
 * the context anew.
 */
#include "engine/cleanup/MaintenanceContext.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/CommandResult.h"
#include "engine/maintenance/MailSpeedUp.h"
#include "engine/maintenance/MaintenanceCatalog.h"
#include "engine/maintenance/MaintenanceNeed.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "engine/maintenance/PurgeableSpace.h"

namespace kestrane {

CommandResult MaintenanceContext::notRun(const std::string& reason) {
    return CommandResult(-1, "Nicht ausgeführt: " + reason);
}

std::optional<CommandResult> MaintenanceContext::refusal(const ScanContext& context,
                                                         const MaintenanceTask& task) {
    // Only the Mail speed-up has a live refusal; other tasks return before the probes are fetched.
    if (task.id != MailSpeedUp::taskID) return std::nullopt;
    const auto probes = context.maintenanceProbes();
    // A probe that cannot tell lets the task run: the task itself checks again.
    if (probes.mailRuns && probes.mailRuns() == true) return MailSpeedUp::mailRunningRefusal();
    return std::nullopt;
}

CommandResult MaintenanceContext::runMaintenance(const ScanContext& context, const MaintenanceTask& task,
                                                 const MaintenanceRunner::Steps& steps) {
    // The fixed reasons come first, so the probe is asked only for a task that could otherwise
    // run.
    if (task.unavailableReason) return notRun(*task.unavailableReason);
    if (task.command.empty()) return notRun("kein Befehl.");
    if (auto refused = refusal(context, task)) return std::move(*refused);
    return MaintenanceRunner::run(task, steps);
}

std::map<std::string, CommandResult>
MaintenanceContext::runMaintenance(const ScanContext& context, const std::vector<MaintenanceTask>& tasks,
                                   const MaintenanceRunner::Steps& steps) {
    std::map<std::string, CommandResult> results;
    std::vector<MaintenanceTask> batch;
    for (const auto& task : tasks) {
        if (task.unavailableReason || task.command.empty() || refusal(context, task)) {
            // The single version goes through the gates again to word the answer. If Mail has quit
            // since the test above, the task runs right here, outside the batch.
            results.insert_or_assign(task.id, runMaintenance(context, task, steps));
            continue;
        }
        batch.push_back(task);
    }
    if (batch.empty()) return results;
    // The batch is written last, so its result replaces an earlier answer under the same id.
    for (auto& [id, result] : MaintenanceRunner::run(batch, steps))
        results.insert_or_assign(id, std::move(result));
    return results;
}

MaintenanceTask MaintenanceContext::mailTask(const ScanContext& context, const MaintenanceProbes& probes) {
    // A missing probe is passed on as unknown, not as "Mail is not running".
    return MailSpeedUp::task(MailSpeedUp::lookup(context.home),
                             probes.mailRuns ? probes.mailRuns() : std::nullopt);
}

MaintenanceTask MaintenanceContext::mailTask(const ScanContext& context) {
    return mailTask(context, context.maintenanceProbes());
}

std::map<std::string, MaintenanceReading> MaintenanceContext::readings(const ScanContext& context) {
    return MaintenanceNeed::readings(context.home, context.maintenanceProbes());
}

std::map<std::string, std::string> MaintenanceContext::unavailableCatalogTasks(const ScanContext& context) {
    const MaintenanceProbes probes = context.maintenanceProbes();
    std::map<std::string, std::string> reasons;
    // Tasks without a reason are left out, so an empty map means that no catalog task is known to
    // be unavailable.
    for (const MaintenanceTask& task : MaintenanceCatalog::tasks())
        if (auto reason = MaintenanceCatalog::unavailability(task.id, probes))
            reasons.emplace(task.id, std::move(*reason));
    return reasons;
}

std::optional<MaintenanceTask>
MaintenanceContext::purgeableTask(const ScanContext&, const std::optional<std::filesystem::path>& helper,
                                  const std::function<std::optional<std::int64_t>()>& estimate) {
    // Settled first, so that without the tool no estimate is made.
    if (!helper) return std::nullopt;
    const auto bytes = estimate ? estimate() : PurgeableSpace::estimate("/");
    // Nothing and zero are different answers: no estimate gives the unreadable task, 0 or -5 the
    // one with nothing to free, and 1 already a runnable one.
    if (!bytes) return PurgeableSpace::unreadable();
    if (*bytes <= 0) return PurgeableSpace::nothingPurgeable();
    return PurgeableSpace::task(*helper, *bytes);
}

std::shared_ptr<YaraRules> MaintenanceContext::malwareRules(const std::vector<std::filesystem::path>& bundles,
                                                            const std::set<std::uint32_t>& trustedOwners) {
    auto loaded = XProtectRules::load(bundles, trustedOwners);
    // Sources and version come from the same load, so the version describes the rules held here.
    // Each call loads and builds anew, so a caller that needs the rules often should hold on to
    // the pointer.
    return std::make_shared<YaraRules>(loaded.sources, std::move(loaded.version), YaraRules::defaultTimeout);
}

std::shared_ptr<YaraRules> MaintenanceContext::malwareRules(const ScanContext& context) {
    return malwareRules(XProtectRules::bundles(context.systemRoot));
}

} // namespace kestrane
