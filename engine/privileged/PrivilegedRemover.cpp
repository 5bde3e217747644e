#include "engine/privileged/PrivilegedRemover.h"

#include "engine/foundation/FileID.h"
#include "engine/foundation/PrivilegedRequest.h"
#include "engine/foundation/RemovalReport.h"
#include "engine/foundation/ShellQuoting.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "engine/privileged/MaintenanceRunner.h"
#include "platform/RootedFolder.h"

#include <exception>
#include <vector>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// The path as the request names it: a folder's trailing separators carry no meaning.
std::string pathText(const fs::path& url) {
    std::string text = url.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

enum class OnDisk { nothing, something, unknown };

// Without following any link, on the way or at the end, so a link left behind, even a dangling
// one, is something, and a folder on the way that has become a link hides what lies behind it.
OnDisk lookAt(const std::string& path) {
    std::string parentPath;
    std::string name;
    if (!RootedFolder::split(path, parentPath, name)) return OnDisk::unknown;
    const RootedFolder parent = RootedFolder::reach(parentPath);
    if (parent.status() == RootedFolder::Status::missing) return OnDisk::nothing;
    if (!parent.held()) return OnDisk::unknown;
    switch (parent.entry(name).kind) {
    case RootedFolder::Entry::Kind::missing:
        return OnDisk::nothing;
    case RootedFolder::Entry::Kind::unreadable:
        return OnDisk::unknown;
    default:
        return OnDisk::something;
    }
}

} // namespace

PrivilegedRemover::PrivilegedRemover(SystemSafetyPolicy policy)
    : PrivilegedRemover(std::move(policy), nullptr) {}

PrivilegedRemover::PrivilegedRemover(SystemSafetyPolicy policy, RunStep run)
    : policy_(std::move(policy)), run_(std::move(run)) {
    if (!run_)
        run_ = [](const MaintenanceTask& task, std::stop_token stop) {
            return MaintenanceRunner::run(task, stop);
        };
}

std::string PrivilegedRemover::quoted(std::string_view text) {
    return ShellQuoting::quoted(text);
}

std::string PrivilegedRemover::shellWord(std::string_view word) {
    return ShellQuoting::shellWord(word);
}

std::optional<PrivilegedRemover::Plan>
PrivilegedRemover::command(const std::vector<ScanItem>& items,
                           const std::map<fs::path, std::string>& followUps) const {
    Plan plan;
    for (const auto& item : items)
        (policy_.canRemove(item.url()) ? plan.allowed : plan.refused).push_back(item);
    if (plan.allowed.empty()) return std::nullopt;

    std::string removal = "/bin/rm -rf --";
    std::vector<std::string> followUpLines;
    std::vector<ScanItem> named;
    for (const auto& item : plan.allowed) {
        const auto path = SystemSafetyPolicy::removalPath(item.url());
        // An item that cannot be named safely (any more) is not part of the command.
        if (!path) {
            plan.refused.push_back(item);
            continue;
        }
        named.push_back(item);
        plan.paths.push_back(*path);
        const std::string word = quoted(*path);
        removal += " " + word;
        std::string followUpText;
        if (const auto followUp = followUps.find(item.url()); followUp != followUps.end()) {
            followUpText = followUp->second;
            followUpLines.push_back("if [ ! -e " + word + " ] && [ ! -L " + word + " ]; then " +
                                    followUpText + " >/dev/null 2>&1; fi");
        }
        plan.followUps.push_back(std::move(followUpText));
    }
    plan.allowed = std::move(named);
    if (plan.allowed.empty()) return std::nullopt;
    if (followUpLines.empty()) {
        plan.command = removal;
    } else {
        // The status stays rm's: a follow-up runs only once its item is gone and never counts.
        plan.command = removal + "; rc=$?";
        for (const auto& line : followUpLines)
            plan.command += "; " + line;
        plan.command += "; exit $rc";
    }
    return plan;
}

CleanupResult PrivilegedRemover::remove(const Plan& plan, const std::map<fs::path, SystemChange>& stops,
                                        std::stop_token stop) const {
    CleanupResult result;
    result.refused = plan.refused;

    // The path the command names for each item, as it was confirmed.
    const auto pathOf = [&](std::size_t index) -> std::optional<std::string> {
        if (index < plan.paths.size()) return plan.paths[index];
        return SystemSafetyPolicy::removalPath(plan.allowed[index].url());
    };
    std::vector<bool> missingBefore(plan.allowed.size(), false);
    for (std::size_t i = 0; i < plan.allowed.size(); ++i) {
        const auto path = pathOf(i);
        missingBefore[i] = path && lookAt(*path) == OnDisk::nothing;
    }

    MaintenanceTask task;
    task.id = std::string(taskID);
    task.command = plan.command;
    task.needsAdmin = true;
    if (const auto kind = policy_.kind()) {
        std::vector<std::string> paths;
        // The entry each item is: the one its walk met, else the one at its path as the removal
        // starts (none where nothing is there), so the helper takes nothing put in its place.
        std::vector<std::optional<FileID>> identities;
        for (const auto& item : plan.allowed) {
            paths.push_back(pathText(item.url()));
            identities.push_back(item.identity() ? std::optional(item.identity()->item)
                                                 : FileID::withBirth(paths.back()));
        }
        std::map<std::string, SystemChange> requestStops;
        for (const auto& [plist, change] : stops)
            requestStops.emplace(pathText(plist), change); // the first of equal paths stays
        task.privileged = PrivilegedRequest::removal(*kind, std::move(paths), std::move(identities),
                                                     std::move(requestStops));
    }

    CommandResult ran;
    try {
        ran = run_(task, stop);
    } catch (const std::exception& error) {
        ran = CommandResult(-1, error.what());
    }

    const std::optional<RemovalReport> report =
        task.privileged ? RemovalReport::read(ran, plan.allowed.size()) : std::nullopt;
    for (std::size_t i = 0; i < plan.allowed.size(); ++i) {
        const ScanItem& item = plan.allowed[i];
        const auto path = pathOf(i);
        if (report) {
            const RemovalReport::Item& told = report->items[i];
            if (told.outcome == RemovalReport::Outcome::alreadyGone) {
                result.alreadyGone.push_back(item);
            } else if (told.outcome == RemovalReport::Outcome::failed) {
                result.failed.push_back({item, told.reason});
            } else if (!path || lookAt(*path) == OnDisk::something) {
                // The helper removed the entry in the folder it held; something at the name now
                // means the item is there again, and a removal that leaves it is none.
                result.failed.push_back({item, "Nicht entfernt."});
            } else {
                result.deleted.push_back(item);
            }
            continue;
        }
        if (missingBefore[i]) {
            result.alreadyGone.push_back(item);
            continue;
        }
        // Deleted only when nothing at all is left at the path: a link left behind, or an entry
        // that cannot be examined, is not a removal. A run that was refused, never started or never
        // answered removed nothing that it could vouch for, whatever the path shows now.
        if (ran.exitCode != -1 && path && lookAt(*path) == OnDisk::nothing) {
            result.deleted.push_back(item);
            continue;
        }
        result.failed.push_back({item, ran.exitCode != 0 ? ran.output : std::string("Nicht entfernt.")});
    }
    return result;
}

} // namespace kestrane
