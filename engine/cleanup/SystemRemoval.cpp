/*
 * Turns system items and the launch jobs tied to them into one privileged shell command, and runs
 * that command only if it still reads as the user confirmed it. systemRemoval() is the shared
 * core: it checks the promised stops, folds the accepted ones into the script and touches nothing.
 * The confirmation functions pass on parts of that plan, while removeSystemItems() builds the plan
 * afresh, compares the command text, runs it and then looks for jobs that survived. A removal must
 * therefore get the same items, policy and stops as the confirmation, or the texts differ and
 * nothing runs.
 */
#include "engine/cleanup/SystemRemoval.h"

#include "engine/cleanup/LaunchJobStops.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/JobExpectation.h"
#include "engine/foundation/SystemChange.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/maintenance/MaintenanceTask.h"

#include <exception>
#include <map>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// The expectation ties the stop to the plist path launchd reported during the check, not to the
// label alone.
SystemChange stopChange(const LaunchItem& item, const std::string& path) {
    return SystemChange::stopJob(item.label, LaunchJobStops::domain(item), JobExpectation::loadedFrom(path));
}

// Every item refused; used when nothing at all may run.
CleanupResult allRefused(const std::vector<ScanItem>& items) {
    CleanupResult result;
    result.refused = items;
    return result;
}

} // namespace

const std::string& SystemRemoval::refusedText() {
    static const std::string text =
        "Nicht ausgeführt: Seit der Bestätigung hat sich etwas geändert, etwa ein Systemobjekt ist in "
        "Benutzung, und der Befehl wäre ein anderer. Bitte neu auswählen und bestätigen.";
    return text;
}

SystemRemoval SystemRemoval::systemRemoval(const ScanContext& context, const std::vector<ScanItem>& items,
                                           const SystemSafetyPolicy& policy,
                                           const std::vector<PromisedStop>& stopping) {
    SystemRemoval plan;
    for (const PromisedStop& stop : stopping) {
        const StopOutcome::Check check = LaunchJobStops::check(context, stop);
        switch (check.kind) {
        case StopOutcome::Check::Kind::proceed:
            // The meaning of check.text depends on the kind: here it is the plist path, in the
            // refused case the message for the user.
            plan.stops.emplace_back(stop.item, check.text);
            break;
        case StopOutcome::Check::Kind::refused:
            plan.notStopped.push_back(check.text);
            break;
        // A job that is not loaded needs neither a stop nor a message.
        case StopOutcome::Check::Kind::notLoaded:
            break;
        }
    }
    // Keyed by plist, because the script attaches a stop command to the item with that path. If
    // two jobs share one plist, emplace keeps the first and ignores the second.
    std::map<fs::path, std::string> followUps;
    for (const auto& [item, path] : plan.stops)
        followUps.emplace(item.url, LaunchJobStops::stopCommand(context, item, path)); // the first wins
    try {
        plan.script = PrivilegedRemover(policy).command(items, followUps);
    } catch (const std::exception&) {
        // A name no shell text can carry: nothing may run for this selection.
        plan.script.reset();
    }
    return plan;
}

std::optional<std::string>
SystemRemoval::systemRemovalCommand(const ScanContext& context, const std::vector<ScanItem>& items,
                                    const std::optional<SystemSafetyPolicy>& policy,
                                    const std::vector<PromisedStop>& stopping) {
    const SystemRemoval plan =
        systemRemoval(context, items, policy ? *policy : context.systemPolicy(), stopping);
    if (!plan.script) return std::nullopt;
    return plan.script->command;
}

SystemRemoval::Promise SystemRemoval::systemRemovalPlan(const ScanContext& context,
                                                        const std::vector<ScanItem>& items,
                                                        const SystemSafetyPolicy& policy,
                                                        const std::vector<PromisedStop>& stopping) {
    Promise promise;
    if (items.empty()) return promise;
    const SystemRemoval plan = systemRemoval(context, items, policy, stopping);
    if (plan.script) promise.command = plan.script->command;
    // Walks the promised stops, not the planned ones, so the result keeps the caller's order and
    // paths. A promised stop that was refused or is not loaded finds no match and drops out.
    for (const PromisedStop& stop : stopping) {
        for (const auto& [item, path] : plan.stops) {
            if (item == stop.item) {
                promise.stops.push_back(stop);
                break;
            }
        }
    }
    return promise;
}

std::vector<ShownStop> SystemRemoval::shownStops(const ScanContext& context,
                                                 const std::vector<PromisedStop>& stopping) {
    std::vector<ShownStop> shown;
    for (const PromisedStop& stop : stopping) {
        const StopOutcome::Check check = LaunchJobStops::check(context, stop);
        if (check.kind != StopOutcome::Check::Kind::proceed) continue;
        // The returned promise carries the path launchd reports now, so a later check works with
        // the path the user was shown.
        shown.push_back({PromisedStop{stop.item, check.text},
                         LaunchJobStops::stopCommand(context, stop.item, check.text)});
    }
    return shown;
}

CleanupResult SystemRemoval::removeSystemItems(const ScanContext& context, const std::vector<ScanItem>& items,
                                               const SystemSafetyPolicy& policy,
                                               const std::vector<PromisedStop>& stopping,
                                               const std::optional<std::string>& confirmed) {
    // Rebuilt from the current state, so whatever changed since the confirmation shows up as a
    // different command text.
    const SystemRemoval plan = systemRemoval(context, items, policy, stopping);

    if (!plan.script) {
        CleanupResult result = allRefused(items);
        // The user confirmed a command that can no longer be built: that part did not happen, and
        // the screen must not show the removal as a success.
        if (confirmed) result.notStopped.push_back(refusedText());
        return result;
    }

    // A missing confirmation counts as a mismatch. If the user confirmed a command for two items
    // and the policy now refuses one, the texts differ and the other item is not removed either.
    if (!confirmed || *confirmed != plan.script->command) {
        CleanupResult result;
        // Items the policy refused stay refused; only those it would have allowed are reported as
        // failed.
        result.refused = plan.script->refused;
        for (const ScanItem& item : plan.script->allowed)
            result.failed.push_back({item, refusedText()});
        result.notStopped = plan.notStopped;
        return result;
    }

    // Must follow the same first-wins rule as the follow-ups in systemRemoval(), so that the
    // changes handed over describe the stops in the confirmed text.
    std::map<fs::path, SystemChange> stops;
    for (const auto& [item, path] : plan.stops)
        stops.emplace(item.url, stopChange(item, path)); // the first for a plist wins

    CleanupResult result = PrivilegedRemover(policy, context.privilegedRun).remove(*plan.script, stops);

    // Asked only after the removal has run, since earlier each of these jobs would still count as
    // loaded.
    std::vector<std::string> stillRunning;
    for (const auto& [item, path] : plan.stops)
        if (auto message = LaunchJobStops::stillRunning(context, item, path))
            stillRunning.push_back(std::move(*message));
    result.notStopped.insert(result.notStopped.end(), plan.notStopped.begin(), plan.notStopped.end());
    result.notStopped.insert(result.notStopped.end(), stillRunning.begin(), stillRunning.end());
    return result;
}

} // namespace kestrane
